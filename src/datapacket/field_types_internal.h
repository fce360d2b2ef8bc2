// The packet vocabulary: field types and how their names match, parameter
// value types, subtypes, and the kind they make together.
#pragma once

#include <cstdint>
#include <string_view>

#include "datapacket/format.h"

namespace velm::datapacket {

// What a `fieldtype` name selects.
// clang-format off
enum class FieldType : std::uint8_t {
  String, WideString,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Boolean, Float4, Float8, Float10, Fixed, FixedFMT,
  Date, Time, DateTime, SQLDateTime, SQLDateTimeOffset,
  BinHex, Nested, IntArray, UIntArray,
};
// clang-format on

// Lax matching of a type name; false for unknown names and "struct".
bool LookupFieldType(std::string_view name, FieldType& type);
// Value type of an attribute parameter, chosen by its name.
FieldType ParameterType(std::string_view name);

// clang-format off
enum class Subtype : std::uint8_t {
  None, Other,
  Text, Binary, Formatted, Ole, Graphics, dBASEOle, TypedBinary, Money, Autoinc,
  AccessOle, HMemo, HBinary, ADTNestedTable, FixedChar, Reference, BFile, ADTDate,
  Guid, WideText,
};
// clang-format on
Subtype LookupSubtype(std::string_view name);

FieldKind KindOf(FieldType type, Subtype subtype);

// Bytes kept per value of the integer kinds (1, 2, 4 or 8); 0 otherwise.
int IntegerSize(FieldKind kind);
bool IsTextKind(FieldKind kind);

}  // namespace velm::datapacket
