// The report service contract: the ICDSReportPublicInterface interface with
// its 81 operations, its identity, its operation metadata, and a base class
// that implements every operation by handing the call to one Invoke.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "registry/for_each.h"
#include "registry/intf_metadata.h"
#include "registry/invoke_context.h"
#include "registry/invokable_registry.h"
#include "registry/types.h"

namespace velm {

// C++ types of the contract's value types, as parameters and as results.
#define VELM_PARAM_TYPE_String const std::string&
#define VELM_PARAM_TYPE_Integer std::int32_t
#define VELM_PARAM_TYPE_Boolean bool
#define VELM_PARAM_TYPE_Double double
#define VELM_PARAM_TYPE_Single float
#define VELM_PARAM_TYPE_ByteArray const TByteDynArray&
#define VELM_PARAM_TYPE_DateTime const TXSDateTime*
#define VELM_RESULT_TYPE_String std::string
#define VELM_RESULT_TYPE_Integer std::int32_t
#define VELM_RESULT_TYPE_Boolean bool
#define VELM_RESULT_TYPE_Double double
#define VELM_RESULT_TYPE_ByteArray TByteDynArray
#define VELM_RESULT_TYPE_DateTime TXSDateTimePtr
#define VELM_RESULT_TYPE_Void void

#define VELM_DECLARE_PARAM(pair) VELM_DECLARE_PARAM_ pair
#define VELM_DECLARE_PARAM_(type, name) VELM_PARAM_TYPE_##type name
#define VELM_PARAM_LIST(...) VELM_FOR_EACH_COMMA(VELM_DECLARE_PARAM, __VA_ARGS__)

// Position of each operation among the contract's operations.
enum class ReportOperation : int {
#define VELM_REPORT_OPERATION(name, result, ...) name,
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
};
inline constexpr int kReportOperationCount = 81;

namespace report_service_internal {
constexpr int CountOperationRows() {
  int rows = 0;
#define VELM_REPORT_OPERATION(name, result, ...) ++rows;
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
  return rows;
}
}  // namespace report_service_internal
static_assert(report_service_internal::CountOperationRows() == kReportOperationCount,
              "the operation table and the operation count disagree");

class ICDSReportPublicInterface : public IInvokable {
 public:
#define VELM_REPORT_OPERATION(name, result, ...) \
  virtual VELM_RESULT_TYPE_##result name(VELM_PARAM_LIST(__VA_ARGS__)) = 0;
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
};

// The contract's identity.
extern const TTypeInfo TypeInfo_ICDSReportPublicInterface;
extern const TGUID IID_ICDSReportPublicInterface;
inline constexpr const char* kReportServiceUnit = "ICDSReportPublicInterface1";
inline constexpr const char* kReportServiceNamespace = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface";
inline constexpr const char* kReportServiceSOAPAction =
    "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#%operationName%";
inline constexpr const char* kReportServiceDefaultEndpoint =
    "http://localhost:8731/vuDerEVO.EXE/soap/ICDSReportPublicInterface";
inline constexpr const char* kReportServiceWSDLEndpoint =
    "http://localhost:8731/vuDerEVO.EXE/wsdl/ICDSReportPublicInterface";

// The contract's operation metadata: the three base operations first, then
// the 81 operations in declaration order. Built once.
const TIntfMetaData& ReportServiceMetaData();

// Registers the contract with the contract registry; runs before main() and
// may run again without effect.
void RegisterReportService();

// Implements every operation of the contract by passing the operation's
// metadata entry and its arguments, in declaration order, to Invoke.
class TReportServiceInvoker : public ICDSReportPublicInterface {
 public:
  // `method` is the operation's entry in ReportServiceMetaData().MDA.
  virtual TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) = 0;

#define VELM_ARG(pair) VELM_ARG_ pair
#define VELM_ARG_(type, name) ToArg(name)
#define VELM_REPORT_OPERATION(name, result, ...)                                                \
  VELM_RESULT_TYPE_##result name(VELM_PARAM_LIST(__VA_ARGS__)) override {                       \
    return FromResult<VELM_RESULT_TYPE_##result>(                                               \
        Invoke(Entry(ReportOperation::name), {VELM_FOR_EACH_COMMA(VELM_ARG, __VA_ARGS__)}));    \
  }
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
#undef VELM_ARG_
#undef VELM_ARG

 private:
  static const TIntfMethEntry& Entry(ReportOperation operation) {
    return ReportServiceMetaData().MDA[static_cast<std::size_t>(kBaseMethodCount + static_cast<int>(operation))];
  }
  static TInvokeArg ToArg(const std::string& value) { return &value; }
  static TInvokeArg ToArg(std::int32_t value) { return value; }
  static TInvokeArg ToArg(bool value) { return value; }
  static TInvokeArg ToArg(float value) { return value; }
  static TInvokeArg ToArg(const TByteDynArray& value) { return &value; }
  static TInvokeArg ToArg(const TXSDateTime* value) { return value; }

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

class THTTPRIO;

// The report service over SOAP: a proxy bound to `Addr` (empty: the service
// description location when UseWSDL, else the default endpoint), made anew
// unless `HTTPRIO` is given. Raises EIntfCastError when the proxy cannot
// serve the contract.
std::shared_ptr<ICDSReportPublicInterface> GetReportService(bool UseWSDL = false, const std::string& Addr = "",
                                                            std::shared_ptr<THTTPRIO> HTTPRIO = nullptr);

// Makes the service for an endpoint address (empty: the default endpoint).
using TReportServiceFactory = std::function<std::shared_ptr<ICDSReportPublicInterface>(const std::string& address)>;

// The factory the harvester uses unless it is given another.
TReportServiceFactory DefaultReportServiceFactory();

}  // namespace velm
