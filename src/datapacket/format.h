// The packet vocabulary: field types and how their names match, parameter
// value types, subtypes, failure codes, character references and the text
// form of every value kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// What a `fieldtype` name selects.
enum class FieldType : std::uint8_t {
  String, WideString,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Boolean, Float4, Float8, Float10, Fixed, FixedFMT,
  Date, Time, DateTime, SQLDateTime, SQLDateTimeOffset,
  BinHex, Nested, IntArray, UIntArray,
};

// Lax matching of a type name; false for unknown names and "struct".
bool LookupFieldType(std::string_view name, FieldType& type);
// Value type of an attribute parameter, chosen by its name.
FieldType ParameterType(std::string_view name);

enum class Subtype : std::uint8_t {
  None, Other,
  Text, Binary, Formatted, Ole, Graphics, dBASEOle, TypedBinary, Money, Autoinc,
  AccessOle, HMemo, HBinary, ADTNestedTable, FixedChar, Reference, BFile, ADTDate,
  Guid, WideText,
};
Subtype LookupSubtype(std::string_view name);

// The kind of a field: its type refined by its subtype. Decides how values
// are read, stored and shown.
enum class FieldKind : std::uint8_t {
  String, FixedChar, Guid, WideString,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, AutoInc,
  Boolean, Float4, Float8, Float10, Currency, Fixed, FixedFMT,
  Date, Time, DateTime, SQLDateTime, SQLDateTimeOffset,
  Bytes, VarBytes, Blob, Memo, WideMemo, Nested, IntArray, UIntArray,
};
FieldKind KindOf(FieldType type, Subtype subtype);
const char* KindName(FieldKind kind);

// How a kind's values are read and kept.
enum class ValueForm : std::uint8_t {
  AnsiText, WideText, Signed, Unsigned, Boolean, Float, Decimal,
  Date, Time, DateTime, SqlTimestamp, SqlTimestampOffset, Bytes, Nested, None,
};
ValueForm FormOf(FieldKind kind);
// Bytes kept per value of the integer kinds (1, 2, 4 or 8); 0 otherwise.
int IntegerSize(FieldKind kind);
bool IsTextKind(FieldKind kind);

// A calendar value; parts a kind does not use stay 0.
struct DateTimeValue {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int offsetMinutes = 0;  // SQLdateTimeOffset only

  std::uint64_t Pack() const;
  static DateTimeValue Unpack(std::uint64_t bits);
  friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

// --- value forms; each returns false where the value is null ---------------

// True when a decimal digit comes before any ASCII letter.
bool PassesDigitTest(std::string_view text);
// The C library's conversion: blanks, sign, digits up to the first other
// byte; saturates at the limits of 32 or 64 bits, unsigned wraps like strtoul.
bool ParseInteger(std::string_view text, FieldKind kind, std::int64_t& value);
bool ParseBoolean(std::string_view text, bool& value);
bool ParseFloat(std::string_view text, double& value);
// Canonical decimal text: '-'?, digits, optional '.' and digits.
bool ParseDecimal(std::string_view text, std::string& canonical);
bool ParseDate(std::string_view text, DateTimeValue& value);
bool ParseTime(std::string_view text, DateTimeValue& value);
bool ParseDateTime(std::string_view text, DateTimeValue& value);
bool ParseSqlTimestamp(std::string_view text, bool withOffset, DateTimeValue& value);
// Base64 bytes, alphabet bytes only.
void DecodeBytes(std::string_view text, std::string& out);

// --- text values -------------------------------------------------------------

// Length of the leading run of `text` that needs no decoding: ASCII bytes
// other than '&'. Looks at eight bytes at a time.
std::size_t PlainTextRun(std::string_view text);

// Resolves references and converts each UTF-8 sequence to Windows-1252,
// appending to `out`.
void DecodeAnsiText(std::string_view raw, std::string& out);
// Resolves references (numeric ones give one UTF-16 unit); appends UTF-8 to
// `out` and returns the length in UTF-16 units.
std::size_t DecodeWideText(std::string_view raw, std::string& out);

}  // namespace velm::datapacket
