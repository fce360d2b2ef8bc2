// One call of an interface operation as the SOAP layer sees it: the
// operation's metadata entry, its arguments and the result slot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "registry/intf_metadata.h"
#include "registry/types.h"

namespace velm {

// One argument: scalars by value, larger values by address; date-time
// arguments are objects passed by address, null when absent.
using TInvokeArg = std::variant<const std::string*, std::int32_t, bool, double, float, const TByteDynArray*,
                                const TXSDateTime*>;
// The result of a call; monostate for operations without one.
using TInvokeResult = std::variant<std::monostate, std::string, std::int32_t, bool, double, TByteDynArray,
                                   TXSDateTimePtr>;

struct TInvContext {
  const TIntfMethEntry* Method = nullptr;
  std::vector<TInvokeArg> Args;  // in declaration order
  TInvokeResult Result;          // starts empty (empty array, 0, false, ...)
};

// The empty value of a result type, which a call's result slot starts with.
TInvokeResult EmptyResultOf(const TTypeInfo* resultInfo);

// Base of interfaces whose operations carry run-time metadata.
class IInvokable {
 public:
  virtual ~IInvokable() = default;
};

// What carries out the calls of an interface implementation that a remote
// proxy creates: one operation, its metadata and its arguments.
class IInvokeDispatcher {
 public:
  virtual ~IInvokeDispatcher() = default;
  virtual TInvokeResult DispatchCall(const TIntfMetaData& intfMetaData, const TIntfMethEntry& method,
                                     const std::vector<TInvokeArg>& args) = 0;
};

}  // namespace velm
