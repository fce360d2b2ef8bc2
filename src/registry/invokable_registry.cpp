/*
 * Keeps one list of interface records that registrations fill and lookups read, with each
 * registration and lookup holding the registry's lock for its whole run. An interface is found by
 * the address of its type descriptor, and its operations and parameters by name without regard to
 * letter case. RegisterInterface has to come first: the other Register calls ignore an interface
 * that is not in the list yet, and lookups fall back to defaults for it. The lookups turn these
 * records into the wire form of a call: namespace, SOAPAction, wire names of operations and
 * parameters, and the names a result may carry.
 */
#include "registry/invokable_registry.h"

#include <algorithm>

#include "base/text.h"

namespace velm {
namespace {

// GetActionURIOfInfo swaps this mark for the operation name, and only its first occurrence.
constexpr std::string_view kOperationNameMark = "%operationName%";

}  // namespace

// Matches by pointer, so two descriptors with equal content count as different interfaces. It
// takes no lock of its own because every caller already holds lock_, and locking the std::mutex
// again would deadlock.
InterfaceMapItem* TInvokableClassRegistry::Find(const TTypeInfo* info) {
  for (auto& item : interfaces_) {
    if (item.Info == info) return &item;
  }
  return nullptr;
}

// Reuses the non-const search and hands its result back as const.
const InterfaceMapItem* TInvokableClassRegistry::Find(const TTypeInfo* info) const {
  return const_cast<TInvokableClassRegistry*>(this)->Find(info);
}

// Returns the first operation whose name matches, ignoring case. Being static, it reads only the
// record it is given, under the caller's lock.
const MethodMapItem* TInvokableClassRegistry::FindMethod(const InterfaceMapItem& item, std::string_view name) {
  for (const auto& method : item.Methods) {
    if (EqualsIgnoreCase(method.Name, name)) return &method;
  }
  return nullptr;
}

// The lock makes the "already there?" check and the append a single step, so two threads that
// register the same interface leave only one record.
void TInvokableClassRegistry::RegisterInterface(const TInterfaceDescriptor& intf, std::string_view nameSpace,
                                                std::string_view wsdlEncoding, std::string_view documentation,
                                                std::string_view extName) {
  const std::lock_guard guard(lock_);
  if (Find(intf.Info) != nullptr) return;  // a second registration changes nothing
  InterfaceMapItem item;
  item.Name = intf.Name;
  item.ExtName = extName;
  item.UnitName = intf.UnitName;
  item.GUID = intf.GUID;
  item.Info = intf.Info;
  item.WSDLEncoding = wsdlEncoding;
  item.Documentation = documentation;
  item.MetaData = intf.MetaData;
  item.Creator = intf.Creator;
  // A given namespace also sets ioHasNamespace. Without one the flag stays clear and the name is
  // built: unit "Search" with interface "ISearch" gives "urn:Search-ISearch".
  if (!nameSpace.empty()) {
    item.Namespace = nameSpace;
    item.InvokeOptions.Include(ioHasNamespace);
  } else {
    // No application namespace prefix is configured in this program.
    item.Namespace = "urn:" + intf.UnitName + "-" + intf.Name;
  }
  // Appending may move every record, so a pointer from Find is good only while the lock that found
  // it is held.
  interfaces_.push_back(std::move(item));
}

// Shares the SOAPAction field with RegisterAllSOAPActions. If both are called, the later text wins
// but both flags stay set, and GetActionURIOfInfo tests this flag first.
void TInvokableClassRegistry::RegisterDefaultSOAPAction(const TTypeInfo* info, std::string_view action) {
  const std::lock_guard guard(lock_);
  if (InterfaceMapItem* item = Find(info)) {
    item->SOAPAction = action;
    item->InvokeOptions.Include(ioHasDefaultSOAPAction);
  }
}

// The first character of the text is the separator, e.g. "|urn:a|urn:b". The text is not checked
// here; GetActionURIOfInfo splits it on each lookup.
void TInvokableClassRegistry::RegisterAllSOAPActions(const TTypeInfo* info, std::string_view actions) {
  const std::lock_guard guard(lock_);
  if (InterfaceMapItem* item = Find(info)) {
    item->SOAPAction = actions;
    item->InvokeOptions.Include(ioHasAllSOAPActions);
  }
}

// GetReturnParamNames gives these names out only while this flag is set.
void TInvokableClassRegistry::RegisterReturnParamNames(const TTypeInfo* info, std::string_view names) {
  const std::lock_guard guard(lock_);
  if (InterfaceMapItem* item = Find(info)) {
    item->ReturnParamNames = names;
    item->InvokeOptions.Include(ioHasReturnParamNames);
  }
}

// Adds the operation and the parameter on first mention. A repeat with the same names, in any
// case, updates the entry already there: wire name and namespace are replaced, while options are
// ORed in, so option bits can be added but never cleared.
void TInvokableClassRegistry::RegisterParamInfo(const TTypeInfo* info, std::string_view methodName,
                                                std::string_view paramName, std::string_view extName,
                                                std::string_view nameSpace, std::uint32_t xmlOptions) {
  const std::lock_guard guard(lock_);
  InterfaceMapItem* item = Find(info);
  if (item == nullptr) return;
  auto method = std::find_if(item->Methods.begin(), item->Methods.end(),
                             [&](const MethodMapItem& m) { return EqualsIgnoreCase(m.Name, methodName); });
  if (method == item->Methods.end()) {
    item->Methods.push_back({std::string(methodName), {}, {}, 0, {}});
    // push_back may reallocate, so the find_if iterator is replaced by the element just added.
    method = std::prev(item->Methods.end());
  }
  auto param = std::find_if(method->Parameters.begin(), method->Parameters.end(),
                            [&](const ParameterMapItem& p) { return EqualsIgnoreCase(p.Name, paramName); });
  if (param == method->Parameters.end()) {
    method->Parameters.push_back({std::string(paramName), {}, {}, 0});
    param = std::prev(method->Parameters.end());
  }
  param->ExtName = extName;
  param->Namespace = nameSpace;
  param->XMLOptions |= xmlOptions;
}

// The first record with this GUID wins; an unknown GUID gives an empty string.
std::string TInvokableClassRegistry::GetNamespaceByGUID(const TGUID& guid) const {
  const std::lock_guard guard(lock_);
  for (const auto& item : interfaces_) {
    if (item.GUID == guid) return item.Namespace;
  }
  return {};
}

// When the operation has no wire name of its own, the name goes out as the caller spelled it, not
// as it is stored.
std::string TInvokableClassRegistry::GetMethExternalName(const TTypeInfo* info, std::string_view methodName) const {
  const std::lock_guard guard(lock_);
  if (const InterfaceMapItem* item = Find(info)) {
    const MethodMapItem* method = FindMethod(*item, methodName);
    if (method != nullptr && !method->ExtName.empty()) return method->ExtName;
  }
  return std::string(methodName);
}

// The defaults are written first, so every out value is set on every path. A parameter that is
// found but has an empty wire name keeps its declared name, while its namespace and options still
// come from the record.
void TInvokableClassRegistry::GetParamInfo(const TTypeInfo* info, std::string_view methodName,
                                           std::string_view paramName, std::string& extName,
                                           std::string& nameSpace, std::uint32_t& xmlOptions) const {
  const std::lock_guard guard(lock_);
  extName = paramName;
  nameSpace.clear();
  xmlOptions = 0;
  const InterfaceMapItem* item = Find(info);
  if (item == nullptr) return;
  const MethodMapItem* method = FindMethod(*item, methodName);
  if (method == nullptr) return;
  for (const auto& param : method->Parameters) {
    if (!EqualsIgnoreCase(param.Name, paramName)) continue;
    if (!param.ExtName.empty()) extName = param.ExtName;
    nameSpace = param.Namespace;
    xmlOptions = param.XMLOptions;
    return;
  }
}

// Takes no lock itself, because GetParamInfo takes it.
std::string TInvokableClassRegistry::GetParamExternalName(const TTypeInfo* info, std::string_view methodName,
                                                          std::string_view paramName) const {
  std::string extName, nameSpace;
  std::uint32_t options;
  GetParamInfo(info, methodName, paramName, extName, nameSpace, options);
  return extName;
}

// Picks the action by flag order. A default action fills its mark: "urn:svc/%operationName%" with
// "Search" gives "urn:svc/Search". Next comes a list entry chosen by index, and last
// namespace#name, e.g. "urn:Search-ISearch#Search". An unknown interface gives an empty action.
std::string TInvokableClassRegistry::GetActionURIOfInfo(const TTypeInfo* info, std::string_view methodName,
                                                        int methodIndex) const {
  const std::lock_guard guard(lock_);
  const InterfaceMapItem* item = Find(info);
  if (item == nullptr) return {};
  if (item->InvokeOptions.Contains(ioHasDefaultSOAPAction)) {
    std::string action = item->SOAPAction;
    // An empty operation name leaves the mark in the action as written.
    if (!methodName.empty()) {
      if (const auto at = action.find(kOperationNameMark); at != std::string::npos) {
        action.replace(at, kOperationNameMark.size(), methodName);
      }
    }
    return action;
  }
  if (item->InvokeOptions.Contains(ioHasAllSOAPActions)) {
    // The first character separates the entries.
    const std::string& list = item->SOAPAction;
    if (list.empty() || methodIndex < 0) return {};
    const char separator = list[0];
    std::size_t start = 1;
    // For "|a|b|c" and index 1, start is 1, the first separator is at 2, start moves to 3, and the
    // next separator at 4 gives "b". The last entry runs to the end of the text, and an index past
    // it gives an empty action.
    for (int index = 0;; ++index) {
      const std::size_t end = list.find(separator, start);
      if (index == methodIndex) return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) return {};
      start = end + 1;
    }
  }
  return item->Namespace + "#" + std::string(methodName);
}

// An unregistered interface gets the empty set, so every flag reads as off.
TIntfInvokeOptions TInvokableClassRegistry::GetIntfInvokeOptions(const TTypeInfo* info) const {
  const std::lock_guard guard(lock_);
  const InterfaceMapItem* item = Find(info);
  return item ? item->InvokeOptions : TIntfInvokeOptions{};
}

const TTypeInfo* TInvokableClassRegistry::GetInterfaceTypeInfo(const TGUID& guid) const {
  const std::lock_guard guard(lock_);
  for (const auto& item : interfaces_) {
    if (item.GUID == guid) return item.Info;
  }
  return nullptr;
}

std::string TInvokableClassRegistry::GetReturnParamNames(const TTypeInfo* info) const {
  const std::lock_guard guard(lock_);
  const InterfaceMapItem* item = Find(info);
  if (item != nullptr && item->InvokeOptions.Contains(ioHasReturnParamNames)) return item->ReturnParamNames;
  // Handed back as one string; splitting on ";" is left to the caller.
  return "Result;Return";
}

bool TInvokableClassRegistry::GetInterfaceEntry(const TTypeInfo* info, InterfaceMapItem& entry) const {
  const std::lock_guard guard(lock_);
  const InterfaceMapItem* item = Find(info);
  if (item == nullptr) return false;
  // A full copy, creator included, so the caller keeps using it after the lock is released.
  entry = *item;
  return true;
}

TInvokableClassRegistry& InvRegistry() {
  // Built on first use, so registrations that run before main() find it.
  static TInvokableClassRegistry* const registry = new TInvokableClassRegistry;
  return *registry;
}

}  // namespace velm
