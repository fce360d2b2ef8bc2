/*
 * Gives a call's result slot its starting value for a result type: no type and interface results
 * get monostate, and date-time gets a null pointer.
 */
#include "registry/invoke_context.h"

namespace velm {

TInvokeResult EmptyResultOf(const TTypeInfo* resultInfo) {
  if (resultInfo == nullptr) return std::monostate{};
  switch (resultInfo->Kind) {
    case TTypeKind::String: return std::string();
    case TTypeKind::Integer: return std::int32_t{0};
    case TTypeKind::Boolean: return false;
    case TTypeKind::Double: case TTypeKind::Single: return 0.0;
    case TTypeKind::ByteArray: return TByteDynArray();
    case TTypeKind::DateTime: return TXSDateTimePtr();
    case TTypeKind::Interface: return std::monostate{};
  }
  return std::monostate{};
}

}  // namespace velm
