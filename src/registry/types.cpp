/*
 * Defines the built-in type descriptors, and a registry that maps a descriptor, matched by
 * address, to an XML namespace and a type name. Entries are appended under the lock and searched
 * in order, so the first entry for a descriptor is the one InfoToURI reports.
 */
#include "registry/types.h"

namespace velm {

const TTypeInfo TypeInfo_String{TTypeKind::String, "string"};
const TTypeInfo TypeInfo_Integer{TTypeKind::Integer, "Integer"};
const TTypeInfo TypeInfo_Boolean{TTypeKind::Boolean, "Boolean"};
const TTypeInfo TypeInfo_Double{TTypeKind::Double, "Double"};
const TTypeInfo TypeInfo_Single{TTypeKind::Single, "Single"};
const TTypeInfo TypeInfo_TByteDynArray{TTypeKind::ByteArray, "TByteDynArray"};
const TTypeInfo TypeInfo_TXSDateTime{TTypeKind::DateTime, "TXSDateTime"};

void TRemotableTypeRegistry::RegisterXSInfo(const TTypeInfo* info, std::string_view uri, std::string_view name) {
  const std::lock_guard guard(lock_);
  // Duplicates are not checked: a later entry for the same descriptor is stored but never found.
  entries_.push_back({info, std::string(uri), std::string(name)});
}

// The out values are written only on a match; on false they keep what the caller put in them.
bool TRemotableTypeRegistry::InfoToURI(const TTypeInfo* info, std::string& uri, std::string& name) const {
  const std::lock_guard guard(lock_);
  for (const Entry& entry : entries_) {
    if (entry.info == info) {
      uri = entry.uri;
      name = entry.name;
      return true;
    }
  }
  return false;
}

TRemotableTypeRegistry& RemTypeRegistry() {
  // Built on first use, so it is complete before any registration that runs
  // ahead of main() reaches it.
  static TRemotableTypeRegistry* const registry = [] {
    auto* r = new TRemotableTypeRegistry;
    r->RegisterXSInfo(&TypeInfo_String, kXmlSchemaNamespace, "string");
    r->RegisterXSInfo(&TypeInfo_Integer, kXmlSchemaNamespace, "int");
    r->RegisterXSInfo(&TypeInfo_Boolean, kXmlSchemaNamespace, "boolean");
    r->RegisterXSInfo(&TypeInfo_Double, kXmlSchemaNamespace, "double");
    r->RegisterXSInfo(&TypeInfo_Single, kXmlSchemaNamespace, "float");
    r->RegisterXSInfo(&TypeInfo_TByteDynArray, kXmlSchemaNamespace, "base64Binary");
    // A second entry for the same descriptor: InfoToURI always returns base64Binary, and for the
    // date-time type dateTime wins over timeInstant in the same way.
    r->RegisterXSInfo(&TypeInfo_TByteDynArray, kSoapEncodingNamespace, "base64");
    r->RegisterXSInfo(&TypeInfo_TXSDateTime, kXmlSchemaNamespace, "dateTime");
    r->RegisterXSInfo(&TypeInfo_TXSDateTime, kXmlSchemaNamespace, "timeInstant");
    return r;
  }();
  return *registry;
}

}  // namespace velm
