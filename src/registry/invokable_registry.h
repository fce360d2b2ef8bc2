// The contract registry: how each registered interface is bound to SOAP
// (namespace, SOAPAction, wire names of operations and parameters, options).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/option_set.h"
#include "registry/intf_metadata.h"
#include "registry/invoke_context.h"

namespace velm {

// Contract invoke options; the value is the bit position in the set.
enum TIntfInvokeOption : std::uint8_t {
  ioDefault = 0,
  ioDocument = 1,
  ioLiteral = 2,
  ioHasDefaultSOAPAction = 3,
  ioHasReturnParamNames = 4,
  ioHasNamespace = 5,
  ioIsAppServerSOAP = 6,
  ioHasUDDIInfo = 7,
  ioHasAllSOAPActions = 8,
  ioSOAP12 = 9,
};

// A 16-bit set of TIntfInvokeOption.
using TIntfInvokeOptions = TOptionSet<TIntfInvokeOption, std::uint16_t>;

// Creates the implementation of an interface whose calls go to a dispatcher,
// and gives the interface's operation metadata.
using TInvokableCreator = std::function<std::unique_ptr<IInvokable>(IInvokeDispatcher&)>;
using TMetaDataSource = const TIntfMetaData& (*)();

struct ParameterMapItem {
  std::string Name;
  std::string ExtName;
  std::string Namespace;
  std::uint32_t XMLOptions = 0;
};

struct MethodMapItem {
  std::string Name;
  std::string ExtName;
  std::string ReturnName;
  std::uint32_t XMLOptions = 0;
  std::vector<ParameterMapItem> Parameters;
};

struct InterfaceMapItem {
  std::string Name;
  std::string ExtName;
  std::string UnitName;
  TGUID GUID{};
  const TTypeInfo* Info = nullptr;
  std::string Namespace;
  std::string WSDLEncoding;
  std::string Documentation;
  std::string SOAPAction;
  std::string ReturnParamNames;
  TIntfInvokeOptions InvokeOptions;
  std::vector<MethodMapItem> Methods;
  std::string UDDIOperator;
  std::string UDDIBindingKey;
  TMetaDataSource MetaData = nullptr;
  TInvokableCreator Creator;
};

// What a registered interface is: its name, identifier, module, metadata
// and how a remote proxy implements it.
struct TInterfaceDescriptor {
  const TTypeInfo* Info;
  std::string Name;
  std::string UnitName;
  TGUID GUID;
  TMetaDataSource MetaData = nullptr;
  TInvokableCreator Creator;
};

// The process-wide contract registry. Every registration and lookup holds
// the registry's lock for its duration. Lookups of unregistered interfaces,
// operations or parameters yield defaults and never raise.
// Operation and parameter names match without regard to letter case.
class TInvokableClassRegistry {
 public:
  void RegisterInterface(const TInterfaceDescriptor& intf, std::string_view nameSpace,
                         std::string_view wsdlEncoding, std::string_view documentation,
                         std::string_view extName);
  void RegisterDefaultSOAPAction(const TTypeInfo* info, std::string_view action);
  void RegisterAllSOAPActions(const TTypeInfo* info, std::string_view actions);
  void RegisterReturnParamNames(const TTypeInfo* info, std::string_view names);
  void RegisterParamInfo(const TTypeInfo* info, std::string_view methodName, std::string_view paramName,
                         std::string_view extName, std::string_view nameSpace, std::uint32_t xmlOptions);

  std::string GetNamespaceByGUID(const TGUID& guid) const;
  std::string GetMethExternalName(const TTypeInfo* info, std::string_view methodName) const;
  // Wire name, namespace and options of a parameter (defaults: the declared
  // name, empty, 0).
  void GetParamInfo(const TTypeInfo* info, std::string_view methodName, std::string_view paramName,
                    std::string& extName, std::string& nameSpace, std::uint32_t& xmlOptions) const;
  std::string GetParamExternalName(const TTypeInfo* info, std::string_view methodName,
                                   std::string_view paramName) const;
  std::string GetActionURIOfInfo(const TTypeInfo* info, std::string_view methodName, int methodIndex) const;
  TIntfInvokeOptions GetIntfInvokeOptions(const TTypeInfo* info) const;
  // The type descriptor of the interface with this identifier, or null.
  const TTypeInfo* GetInterfaceTypeInfo(const TGUID& guid) const;
  std::string GetReturnParamNames(const TTypeInfo* info) const;
  // A copy of the registration record; false when not registered.
  bool GetInterfaceEntry(const TTypeInfo* info, InterfaceMapItem& entry) const;

 private:
  mutable std::mutex lock_;
  std::vector<InterfaceMapItem> interfaces_;

  InterfaceMapItem* Find(const TTypeInfo* info);
  const InterfaceMapItem* Find(const TTypeInfo* info) const;
  static const MethodMapItem* FindMethod(const InterfaceMapItem& item, std::string_view name);
};

TInvokableClassRegistry& InvRegistry();

}  // namespace velm
