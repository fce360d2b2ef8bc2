// The packet format as users of a record set see it: the kinds of fields,
// how each kind's values are kept, calendar values and failure codes.
#pragma once

#include <cstdint>

namespace velm::datapacket {

// Failure codes of the reader; 0 is success.
enum : std::uint16_t {
  kOk = 0,
  kErrMismatch = 16389,
  kErrNoMetadata = 16387,
  kErrInvalidFieldType = 10000,
  kErrInvalidParameter = 9986,
  kErrNotApplicable = 10756,
  kErrNoMemory = 9473,
};

// The code's message, as the record set reports it.
const char* FailureMessage(std::uint16_t code);

// The kind of a field: its type refined by its subtype. Decides how values
// are read, stored and shown.
// clang-format off
enum class FieldKind : std::uint8_t {
  String, FixedChar, Guid, WideString,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, AutoInc,
  Boolean, Float4, Float8, Float10, Currency, Fixed, FixedFMT,
  Date, Time, DateTime, SQLDateTime, SQLDateTimeOffset,
  Bytes, VarBytes, Blob, Memo, WideMemo, Nested, IntArray, UIntArray,
};
// clang-format on

// How a kind's values are read and kept.
// clang-format off
enum class ValueForm : std::uint8_t {
  AnsiText, WideText, Signed, Unsigned, Boolean, Float, Decimal,
  Date, Time, DateTime, SqlTimestamp, SqlTimestampOffset, Bytes, Nested, None,
};
// clang-format on
// Inline: the record set asks for it with every value it hands out.
constexpr ValueForm FormOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Guid:
    case FieldKind::Memo: return ValueForm::AnsiText;
    case FieldKind::WideString:
    case FieldKind::WideMemo: return ValueForm::WideText;
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::AutoInc: return ValueForm::Signed;
    case FieldKind::UInt8:
    case FieldKind::UInt16:
    case FieldKind::UInt32:
    case FieldKind::UInt64: return ValueForm::Unsigned;
    case FieldKind::Boolean: return ValueForm::Boolean;
    case FieldKind::Float4:
    case FieldKind::Float8:
    case FieldKind::Float10:
    case FieldKind::Currency: return ValueForm::Float;
    case FieldKind::Fixed:
    case FieldKind::FixedFMT: return ValueForm::Decimal;
    case FieldKind::Date: return ValueForm::Date;
    case FieldKind::Time: return ValueForm::Time;
    case FieldKind::DateTime: return ValueForm::DateTime;
    case FieldKind::SQLDateTime: return ValueForm::SqlTimestamp;
    case FieldKind::SQLDateTimeOffset: return ValueForm::SqlTimestampOffset;
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob: return ValueForm::Bytes;
    case FieldKind::Nested: return ValueForm::Nested;
    case FieldKind::IntArray:
    case FieldKind::UIntArray: return ValueForm::None;
  }
  return ValueForm::None;
}

// A calendar value; parts a kind does not use stay 0.
struct DateTimeValue {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int offsetMinutes = 0;  // SQLdateTimeOffset only

  // Offsets are packed into twelve bits.
  static constexpr int kMaxOffsetMinutes = 2047;

  std::uint64_t Pack() const;
  static DateTimeValue Unpack(std::uint64_t bits);
  friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

}  // namespace velm::datapacket
