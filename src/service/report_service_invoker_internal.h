// A base class that implements every operation of the report service
// contract by handing the call to one Invoke: the remote service and the
// test doubles of the service are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "registry/for_each.h"
#include "registry/intf_metadata.h"
#include "registry/invoke_context.h"
#include "registry/types.h"
#include "service/report_service.h"

namespace velm {

// Implements every operation of the contract by passing the operation's
// metadata entry and its arguments, in declaration order, to Invoke.
class TReportServiceInvoker : public ICDSReportPublicInterface {
 public:
  // `method` is the operation's entry in ReportServiceMetaData().MDA.
  virtual TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) = 0;

#define VELM_ARG(pair) VELM_ARG_ pair
#define VELM_ARG_(type, name) ToArg(name)
#define VELM_REPORT_OPERATION(name, result, ...)                                             \
  VELM_RESULT_TYPE_##result name(VELM_PARAM_LIST(__VA_ARGS__)) override {                    \
    return FromResult<VELM_RESULT_TYPE_##result>(                                            \
        Invoke(Entry(ReportOperation::name), {VELM_FOR_EACH_COMMA(VELM_ARG, __VA_ARGS__)})); \
  }
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
#undef VELM_ARG_
#undef VELM_ARG

 private:
  static const TIntfMethEntry& Entry(ReportOperation operation) {
    return ReportServiceMetaData()
        .MDA[static_cast<std::size_t>(kBaseMethodCount + static_cast<int>(operation))];
  }
  static TInvokeArg ToArg(const std::string& value) {
    return &value;
  }
  static TInvokeArg ToArg(std::int32_t value) {
    return value;
  }
  static TInvokeArg ToArg(bool value) {
    return value;
  }
  static TInvokeArg ToArg(float value) {
    return value;
  }
  static TInvokeArg ToArg(const TByteDynArray& value) {
    return &value;
  }
  static TInvokeArg ToArg(const TXSDateTime* value) {
    return value;
  }

  template <typename T>
  static T FromResult(TInvokeResult&& result) {
    if constexpr (std::is_void_v<T>) {
      return;
    } else if (T* value = std::get_if<T>(&result)) {
      return std::move(*value);
    } else {
      return T{};
    }
  }
};

}  // namespace velm
