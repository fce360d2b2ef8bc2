/*
 * Turns the text of packet values into typed values, and the names in its metadata into enums.
 * Each value parser first runs PassesDigitTest, then reads the text with the shared helpers
 * ReadDigits, ReadDate and ReadTimeAt, filling the caller's value and returning false when it
 * rejects the text. The type, parameter and subtype lookups feed KindOf, and FormOf groups the
 * resulting kinds into the value forms the parsers serve. Text fields are decoded by resolving
 * character references through ResolveReference: DecodeAnsiText produces Windows-1252 bytes,
 * DecodeWideText produces UTF-8 and counts UTF-16 code units, and DecodeBytes reads base64.
 */
#include "datapacket/format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/base64.h"
#include "base/char_class.h"
#include "base/text.h"
#include "base/word_scan.h"

namespace velm::datapacket {
namespace {

// Digits of a decimal value beyond this many are dropped, wherever they stand.
constexpr int kMaxDecimalDigits = 64;

// Name matching for all the lookups below goes through this one comparison.
bool Is(std::string_view name, std::string_view expected) {
  return EqualsIgnoreAsciiCase(name, expected);
}

// Number of consecutive digits at text[pos], at most `limit`; value in `out`.
int ReadDigits(std::string_view text, std::size_t pos, int limit, int& out) {
  // `out` is an int, so callers keep `limit` at nine digits or fewer, because nine digits stay
  // below 2^31. With no digit at `pos`, both `out` and the count are 0.
  int count = 0;
  out = 0;
  while (count < limit && pos < text.size() && IsDigit(text[pos])) {
    out = out * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  return count;
}

// Hours at offset 0, minutes at 3, then five digits of seconds times 1000
// plus milliseconds from 6. An impossible time is midnight.
void ReadTimeAt(std::string_view text, DateTimeValue& value) {
  // Positions are fixed, so exactly one separator byte of any kind is assumed between parts. Up to
  // five digits from position 6 are read and padded on the right to five: "10:20:30" reads 30 from
  // two digits and pads it to 30000, i.e. 30 s 0 ms, while "10:20:30250" gives 30 s 250 ms.
  // Missing parts read as 0.
  int hours, minutes, fraction = 0;
  ReadDigits(text, 0, 9, hours);
  ReadDigits(text, 3, 9, minutes);
  int count = 0;
  for (std::size_t pos = 6; count < 5 && pos < text.size() && IsDigit(text[pos]); ++pos, ++count) {
    fraction = fraction * 10 + (text[pos] - '0');
  }
  for (; count < 5; ++count) fraction *= 10;
  // One part out of range resets all three, not just that part; for example, "24:10:00" becomes
  // 00:00:00.
  if (hours > 23 || minutes > 59 || fraction > 59999) hours = minutes = fraction = 0;
  value.hour = hours;
  value.minute = minutes;
  value.second = fraction / 1000;
  value.millisecond = fraction % 1000;
}

// Reads a date; `end` receives the position after the day's digits.
bool ReadDate(std::string_view text, DateTimeValue& value, std::size_t& end) {
  // Any non-digit bytes before each part are passed over, so separators may be of any kind and
  // length. The year must have four or two digits, and a two-digit year is kept as it stands (24,
  // not 2024); the month must have two digits, the day one or two. For example, "2024-03-05" gives
  // 2024, 3, 5 with `end` at 10, while "2024-3-05" is rejected.
  std::size_t pos = 0;
  auto skipOthers = [&] {
    while (pos < text.size() && !IsDigit(text[pos])) ++pos;
  };
  int year, month, day;
  skipOthers();
  const int yearDigits = ReadDigits(text, pos, 4, year);
  if (yearDigits != 4 && yearDigits != 2) return false;
  pos += static_cast<std::size_t>(yearDigits);
  skipOthers();
  const int monthDigits = ReadDigits(text, pos, 2, month);
  if (monthDigits < 2) return false;
  // The month check above guarantees exactly two digits here.
  pos += 2;
  skipOthers();
  const int dayDigits = ReadDigits(text, pos, 2, day);
  if (dayDigits == 0) return false;
  pos += static_cast<std::size_t>(dayDigits);
  // A month or day of 0 names no date either.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  value.year = year;
  value.month = month;
  value.day = day;
  // `value` is written only on success, so a rejected date leaves the caller's fields untouched.
  end = pos;
  return true;
}

// Reads `count` digits at a fixed position; false when any is missing.
bool FixedDigits(std::string_view text, std::size_t pos, int count, int& out) {
  return ReadDigits(text, pos, count, out) == count;
}

// Every path calls `emit` exactly once, passing the character and whether it came from a numeric
// reference, and returns the position after the reference, never past `end`. A named reference
// starting with 'a' is told apart by its second letter: 'p' means an apostrophe, and anything else
// an ampersand that skips five bytes, so "&amp;x" lands on 'x'.
template <typename Emit>
const char* ResolveReference(const char* p, const char* end, Emit emit) {
  // `p` stands on '&'. The letter after it decides; the standard spelling's
  // length is skipped without looking at the rest.
  const char next = p + 1 < end ? p[1] : '\0';
  std::size_t skip;
  char32_t code;
  switch (next) {
    case 'l': code = '<', skip = 4; break;
    case 'g': code = '>', skip = 4; break;
    case 'q': code = '"', skip = 6; break;
    case 'a':
      if (p + 2 < end && p[2] == 'p') {
        code = '\'', skip = 6;
      } else {
        code = '&', skip = 5;
      }
      break;
    // Numeric references are decimal, or hexadecimal after a lowercase 'x', so "&#65;" and
    // "&#x41;" both give 65. The value ends at ';' or at the end of the text, the returned
    // position is just after the ';', and with no digits the value is 0.
    case '#': {
      const char* q = p + 2;
      const bool hex = q < end && *q == 'x';
      if (hex) ++q;
      std::uint32_t number = 0;
      for (; q < end && *q != ';'; ++q) {
        const char c = *q;
        int digit;
        if (IsDigit(c)) {
          digit = c - '0';
        } else if (hex && ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'f') {
          digit = ToLowerAscii(c) - 'a' + 10;
        } else {
          // Stop counting but still run to the semicolon.
          while (q < end && *q != ';') ++q;
          break;
        }
        number = number * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
        number &= 0xFFFFFFu;  // keeps the low bits that matter, no overflow
      }
      emit(static_cast<char32_t>(number), true);
      return q < end ? q + 1 : end;
    }
    // Any other letter, or a '&' at the very end, emits a literal '&' and moves on one byte, so
    // what follows is read again as ordinary text.
    default:
      emit(U'&', false);
      return p + 1;
  }
  emit(code, false);
  // When fewer bytes than the spelling remain, the text ends here, so "&l" at the end never reads
  // past `end`.
  return static_cast<std::size_t>(end - p) < skip ? end : p + skip;
}

}  // namespace

// Any code not listed gives the generic message, so the result is never null.
const char* FailureMessage(std::uint16_t code) {
  switch (code) {
    case kErrMismatch: return "Mismatch in datapacket.";
    case kErrNoMetadata: return "Datapacket contains no meta data.";
    case kErrInvalidFieldType: return "Invalid field type.";
    case kErrInvalidParameter: return "Invalid parameter.";
    case kErrNotApplicable: return "Operation not applicable.";
    case kErrNoMemory: return "Insufficient memory for this operation.";
    default: return "Unknown error.";
  }
}

// Names beginning with 'i', 'u' or 'f' always succeed on one or two characters ("i8" is Int64,
// "ui2" is UInt16, "float" is Fixed). All others must equal a table entry in full, and on failure
// `type` is left unchanged.
bool LookupFieldType(std::string_view name, FieldType& type) {
  if (name.empty()) return false;
  switch (ToLowerAscii(name[0])) {
    case 'i':
      if (Is(name, "IntArray")) {
        type = FieldType::IntArray;
        return true;
      }
      // "i4", "int" and "i" all fall to Int32.
      switch (name.size() > 1 ? name[1] : '\0') {
        case '1': type = FieldType::Int8; break;
        case '2': type = FieldType::Int16; break;
        case '8': type = FieldType::Int64; break;
        default: type = FieldType::Int32; break;
      }
      return true;
    case 'u':
      if (Is(name, "UIntArray")) {
        type = FieldType::UIntArray;
        return true;
      }
      // The width digit follows the two-letter "ui" prefix, so "u" and "ui" alone give UInt32.
      switch (name.size() > 2 ? name[2] : '\0') {
        case '1': type = FieldType::UInt8; break;
        case '2': type = FieldType::UInt16; break;
        case '8': type = FieldType::UInt64; break;
        default: type = FieldType::UInt32; break;
      }
      return true;
    case 'f':
      type = Is(name, "fixedFMT") ? FieldType::FixedFMT : FieldType::Fixed;
      return true;
    default:
      break;
  }
  // Each entry must match in full length, so "string" and "string.uni" stay distinct despite
  // sharing a prefix.
  static constexpr struct {
    const char* name;
    FieldType type;
  } kExact[] = {
      {"string", FieldType::String},     {"string.uni", FieldType::WideString},
      {"boolean", FieldType::Boolean},   {"bin.hex", FieldType::BinHex},
      {"r4", FieldType::Float4},         {"r8", FieldType::Float8},
      {"r10", FieldType::Float10},       {"date", FieldType::Date},
      {"dateTime", FieldType::DateTime}, {"time", FieldType::Time},
      {"SQLdateTime", FieldType::SQLDateTime},
      {"SQLdateTimeOffset", FieldType::SQLDateTimeOffset},
      {"nested", FieldType::Nested},
  };
  for (const auto& entry : kExact) {
    // Only the group of the first letter is tried.
    if (ToLowerAscii(entry.name[0]) == ToLowerAscii(name[0]) && Is(name, entry.name)) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

// Unknown names, the empty one included, default to String.
FieldType ParameterType(std::string_view name) {
  static constexpr struct {
    const char* name;
    FieldType type;
  } kTable[] = {
      {"UNIQUE_KEY", FieldType::UIntArray},   {"DEFAULT_ORDER", FieldType::UIntArray},
      {"CHANGE_LOG", FieldType::UIntArray},   {"SERVER_COL", FieldType::String},
      {"DATASET_DELTA", FieldType::Boolean},  {"READONLY", FieldType::Boolean},
      {"SUBTYPE", FieldType::String},         {"DECIMALS", FieldType::Int16},
      {"WIDTH", FieldType::Int16},            {"LCID", FieldType::Int16},
      {"AUTOINCVALUE", FieldType::Int32},     {"TABLENAME", FieldType::String},
      {"TYPENAME", FieldType::String},        {"UPDATEMODE", FieldType::Int16},
      {"MD_SEMANTICS", FieldType::UIntArray}, {"CALCULATED", FieldType::Boolean},
      {"DELTA", FieldType::Boolean},          {"PRIMARY_KEY", FieldType::UIntArray},
      {"MINVALUE", FieldType::String},        {"MAXVALUE", FieldType::String},
      {"DEFVALUE", FieldType::String},        {"MD_FIELDLINKS", FieldType::IntArray},
  };
  for (const auto& entry : kTable) {
    if (Is(name, entry.name)) return entry.type;
  }
  return FieldType::String;
}

Subtype LookupSubtype(std::string_view name) {
  static constexpr struct {
    const char* name;
    Subtype subtype;
  } kTable[] = {
      {"Text", Subtype::Text},           {"Binary", Subtype::Binary},
      {"Formatted", Subtype::Formatted}, {"Ole", Subtype::Ole},
      {"Graphics", Subtype::Graphics},   {"dBASEOle", Subtype::dBASEOle},
      {"TypedBinary", Subtype::TypedBinary}, {"Money", Subtype::Money},
      {"Autoinc", Subtype::Autoinc},     {"AccessOle", Subtype::AccessOle},
      {"HMemo", Subtype::HMemo},         {"HBinary", Subtype::HBinary},
      {"ADTNestedTable", Subtype::ADTNestedTable}, {"FixedChar", Subtype::FixedChar},
      {"Reference", Subtype::Reference}, {"BFile", Subtype::BFile},
      {"ADTDate", Subtype::ADTDate},     {"Guid", Subtype::Guid},
      {"WideText", Subtype::WideText},
  };
  for (const auto& entry : kTable) {
    if (Is(name, entry.name)) return entry.subtype;
  }
  return Subtype::Other;
}

// Only String, Int32, Float8 and BinHex look at the subtype: String with FixedChar or Guid, Int32
// with Autoinc, and Float8 with Money each pick their own kind, while any other subtype keeps the
// plain kind.
FieldKind KindOf(FieldType type, Subtype subtype) {
  switch (type) {
    case FieldType::String:
      if (subtype == Subtype::FixedChar) return FieldKind::FixedChar;
      if (subtype == Subtype::Guid) return FieldKind::Guid;
      return FieldKind::String;
    case FieldType::WideString: return FieldKind::WideString;
    case FieldType::Int8: return FieldKind::Int8;
    case FieldType::Int16: return FieldKind::Int16;
    case FieldType::Int32: return subtype == Subtype::Autoinc ? FieldKind::AutoInc : FieldKind::Int32;
    case FieldType::Int64: return FieldKind::Int64;
    case FieldType::UInt8: return FieldKind::UInt8;
    case FieldType::UInt16: return FieldKind::UInt16;
    case FieldType::UInt32: return FieldKind::UInt32;
    case FieldType::UInt64: return FieldKind::UInt64;
    case FieldType::Boolean: return FieldKind::Boolean;
    case FieldType::Float4: return FieldKind::Float4;
    case FieldType::Float8: return subtype == Subtype::Money ? FieldKind::Currency : FieldKind::Float8;
    case FieldType::Float10: return FieldKind::Float10;
    case FieldType::Fixed: return FieldKind::Fixed;
    case FieldType::FixedFMT: return FieldKind::FixedFMT;
    case FieldType::Date: return FieldKind::Date;
    case FieldType::Time: return FieldKind::Time;
    case FieldType::DateTime: return FieldKind::DateTime;
    case FieldType::SQLDateTime: return FieldKind::SQLDateTime;
    case FieldType::SQLDateTimeOffset: return FieldKind::SQLDateTimeOffset;
    case FieldType::Nested: return FieldKind::Nested;
    case FieldType::IntArray: return FieldKind::IntArray;
    case FieldType::UIntArray: return FieldKind::UIntArray;
    case FieldType::BinHex:
      // With None this gives Bytes, with Text Memo, and with WideText WideMemo; Binary and seven
      // other subtypes give Blob, while Other, Money and the rest give VarBytes.
      switch (subtype) {
        case Subtype::None: return FieldKind::Bytes;
        case Subtype::Text: return FieldKind::Memo;
        case Subtype::WideText: return FieldKind::WideMemo;
        case Subtype::Binary: case Subtype::Formatted: case Subtype::Ole:
        case Subtype::Graphics: case Subtype::dBASEOle: case Subtype::TypedBinary:
        case Subtype::HMemo: case Subtype::HBinary:
          return FieldKind::Blob;
        default: return FieldKind::VarBytes;
      }
  }
  // Reached only for a `type` outside the enumerators.
  return FieldKind::String;
}

// The kind's numeric value is used as the index, so each name has to stand at its kind's position
// in FieldKind.
const char* KindName(FieldKind kind) {
  static constexpr const char* kNames[] = {
      "string", "fixedchar", "guid", "string.uni",
      "i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8", "autoinc",
      "boolean", "r4", "r8", "r10", "currency", "fixed", "fixedFMT",
      "date", "time", "dateTime", "SQLdateTime", "SQLdateTimeOffset",
      "bytes", "varbytes", "blob", "memo", "widememo", "nested", "IntArray", "UIntArray"};
  return kNames[static_cast<int>(kind)];
}

// Memo is stored as ANSI text even though its type is bin.hex, Currency counts as a float, and the
// two array kinds have no value form.
ValueForm FormOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::String: case FieldKind::FixedChar: case FieldKind::Guid: case FieldKind::Memo:
      return ValueForm::AnsiText;
    case FieldKind::WideString: case FieldKind::WideMemo:
      return ValueForm::WideText;
    case FieldKind::Int8: case FieldKind::Int16: case FieldKind::Int32: case FieldKind::Int64:
    case FieldKind::AutoInc:
      return ValueForm::Signed;
    case FieldKind::UInt8: case FieldKind::UInt16: case FieldKind::UInt32: case FieldKind::UInt64:
      return ValueForm::Unsigned;
    case FieldKind::Boolean: return ValueForm::Boolean;
    case FieldKind::Float4: case FieldKind::Float8: case FieldKind::Float10: case FieldKind::Currency:
      return ValueForm::Float;
    case FieldKind::Fixed: case FieldKind::FixedFMT: return ValueForm::Decimal;
    case FieldKind::Date: return ValueForm::Date;
    case FieldKind::Time: return ValueForm::Time;
    case FieldKind::DateTime: return ValueForm::DateTime;
    case FieldKind::SQLDateTime: return ValueForm::SqlTimestamp;
    case FieldKind::SQLDateTimeOffset: return ValueForm::SqlTimestampOffset;
    case FieldKind::Bytes: case FieldKind::VarBytes: case FieldKind::Blob: return ValueForm::Bytes;
    case FieldKind::Nested: return ValueForm::Nested;
    case FieldKind::IntArray: case FieldKind::UIntArray: return ValueForm::None;
  }
  return ValueForm::None;
}

int IntegerSize(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int8: case FieldKind::UInt8: return 1;
    case FieldKind::Int16: case FieldKind::UInt16: return 2;
    case FieldKind::Int32: case FieldKind::UInt32: case FieldKind::AutoInc: return 4;
    case FieldKind::Int64: case FieldKind::UInt64: return 8;
    default: return 0;
  }
}

bool IsTextKind(FieldKind kind) {
  const ValueForm form = FormOf(kind);
  return form == ValueForm::AnsiText || form == ValueForm::WideText;
}

std::uint64_t DateTimeValue::Pack() const {
  // Field order makes packed values sort like the moments they name.
  const auto u = [](int v, int bits) {
    return static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1);
  };
  // For example, 30 s 250 ms packs as 30250, and an offset of -60 minutes is biased by 2048 to
  // 1988, so the 12-bit field holds offsets from -2048 to 2047.
  const int ms = second * 1000 + millisecond;
  return u(year, 14) << 50 | u(month, 4) << 46 | u(day, 5) << 41 | u(hour, 5) << 36 |
         u(minute, 6) << 30 | u(ms, 17) << 13 | u(offsetMinutes + 2048, 12);
}

// Reverses Pack part by part: 30250 in the 17-bit field splits into 30 s and 250 ms, and 2048 is
// subtracted from the offset field.
DateTimeValue DateTimeValue::Unpack(std::uint64_t bits) {
  const auto part = [bits](int shift, int width) {
    return static_cast<int>(bits >> shift & ((std::uint64_t{1} << width) - 1));
  };
  DateTimeValue v;
  v.year = part(50, 14);
  v.month = part(46, 4);
  v.day = part(41, 5);
  v.hour = part(36, 5);
  v.minute = part(30, 6);
  const int ms = part(13, 17);
  v.second = ms / 1000;
  v.millisecond = ms % 1000;
  v.offsetMinutes = part(0, 12) - 2048;
  return v;
}

// Scans until the first ASCII digit or letter and passes only if a digit comes first: "-12" and
// "$5" pass, while "x1", "" and "  " fail. Every parser below except ParseBoolean calls this
// first.
bool PassesDigitTest(std::string_view text) {
  for (const char c : text) {
    if (IsDigit(c)) return true;
    if (IsAsciiLetter(c)) return false;
  }
  return false;
}

// Leading C whitespace and one sign are skipped, then digits are read up to the first non-digit
// and anything after is ignored, so "12abc" gives 12 and "--5" gives 0. The result is always true
// once the digit test passes, with out-of-range values converted as described below.
bool ParseInteger(std::string_view text, FieldKind kind, std::int64_t& value) {
  if (!PassesDigitTest(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size() && IsCharClass(text[pos], kCharCSpace)) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // magnitude * 10 + digit stays within 64 bits exactly when magnitude ≤ (UINT64_MAX - digit) /
    // 10. After an overflow the magnitude is frozen, but the remaining digits are still consumed.
    if (magnitude > (UINT64_MAX - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  const int size = IntegerSize(kind);
  const bool isUnsigned = FormOf(kind) == ValueForm::Unsigned;
  // Eight-byte kinds are converted directly from the 64-bit magnitude.
  if (size == 8) {
    if (isUnsigned) {
      // strtoull: the magnitude wraps for a minus sign, saturates on overflow.
      const std::uint64_t u = overflow ? UINT64_MAX : (negative ? 0 - magnitude : magnitude);
      // For example, "-1" for UInt64 gives all ones, seen as -1 through the int64.
      value = static_cast<std::int64_t>(u);
    } else if (negative) {
      // A magnitude of exactly 2^63 with a minus sign is INT64_MIN itself; anything larger, or an
      // overflow, clamps to it.
      value = (overflow || magnitude > std::uint64_t{1} << 63) ? INT64_MIN
                                                              : static_cast<std::int64_t>(0 - magnitude);
    } else {
      value = (overflow || magnitude > INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(magnitude);
    }
    return true;
  }
  // 32-bit conversion, then only the field's low bytes are kept.
  std::uint32_t bits;
  // The unsigned path clamps to UINT32_MAX and negates only an in-range magnitude: "-1" gives
  // 0xFFFFFFFF, while a negative value beyond 32 bits stays UINT32_MAX.
  if (isUnsigned) {
    const std::uint32_t u = (overflow || magnitude > UINT32_MAX) ? UINT32_MAX
                                                               : static_cast<std::uint32_t>(magnitude);
    bits = (negative && !(overflow || magnitude > UINT32_MAX)) ? 0 - u : u;
  } else if (negative) {
    // Signed values clamp to the 32-bit range: below -2^31 gives the bits of INT32_MIN, and above
    // INT32_MAX gives INT32_MAX.
    bits = (overflow || magnitude > 0x80000000u) ? 0x80000000u
                                                : static_cast<std::uint32_t>(0 - magnitude);
  } else {
    bits = (overflow || magnitude > INT32_MAX) ? INT32_MAX : static_cast<std::uint32_t>(magnitude);
  }
  // The 32-bit result is cut to the field's width, which wraps rather than clamps, so "200" as
  // Int8 gives -56 and "300" as UInt8 gives 44. A kind that is not an integer (size 0) is treated
  // as a signed 32-bit value.
  switch (size) {
    case 1: value = isUnsigned ? std::int64_t{static_cast<std::uint8_t>(bits)}
                               : std::int64_t{static_cast<std::int8_t>(bits)};
      break;
    case 2: value = isUnsigned ? std::int64_t{static_cast<std::uint16_t>(bits)}
                               : std::int64_t{static_cast<std::int16_t>(bits)};
      break;
    default: value = isUnsigned ? std::int64_t{bits} : std::int64_t{static_cast<std::int32_t>(bits)};
      break;
  }
  return true;
}

// Only the first character counts: "True" and "t" give true, while "1", "yes" or "F" give false.
// The function returns false only for empty text.
bool ParseBoolean(std::string_view text, bool& value) {
  if (text.empty()) return false;
  value = text[0] == 'T' || text[0] == 't';
  return true;
}

// Builds the significant digits and a decimal exponent by hand, then hands "<digits>e<exponent>"
// to std::from_chars. For example, in "0.0125" the zero before the point is skipped and the zero
// after it only lowers the exponent; then 1, 2 and 5 are kept with the exponent at -4, giving
// "125e-4".
bool ParseFloat(std::string_view text, double& value) {
  if (!PassesDigitTest(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size() && IsCharClass(text[pos], kCharCSpace)) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Mantissa: keep at most 18 significant digits, scale by the exponent.
  char digits[24];
  int kept = 0;
  long exponent = 0;
  bool seenPoint = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (IsDigit(c)) {
      if (kept == 0 && c == '0') {
        if (seenPoint) --exponent;
      } else if (kept < 18) {
        digits[kept++] = c;
        if (seenPoint) --exponent;
      } else if (!seenPoint) {
        ++exponent;
      }
    } else {
      break;
    }
  }
  // Exponent digits saturate at 100000, so `e` cannot overflow, and an 'e' with no digits after it
  // is ignored, so "5e" reads as 5.
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    std::size_t epos = pos + 1;
    bool eneg = false;
    if (epos < text.size() && (text[epos] == '+' || text[epos] == '-')) eneg = text[epos++] == '-';
    if (epos < text.size() && IsDigit(text[epos])) {
      long e = 0;
      for (; epos < text.size() && IsDigit(text[epos]); ++epos) e = std::min(e * 10 + (text[epos] - '0'), 100000L);
      exponent += eneg ? -e : e;
    }
  }
  // With no significant digit the value is zero, signed as written, so "-0.00" gives -0.0.
  if (kept == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  // The layout is up to 18 digits, an 'e' at index `kept`, then the exponent; 48 bytes leave room
  // for the longest exponent a long can print.
  char buffer[48];
  std::memcpy(buffer, digits, static_cast<std::size_t>(kept));
  // The exponent is written first, one byte past the digits, and the 'e' is filled into the gap
  // afterwards.
  const auto [end, ec] = std::to_chars(buffer + kept + 1, buffer + sizeof buffer, exponent);
  buffer[kept] = 'e';
  double parsed = 0;
  const auto result = std::from_chars(buffer, end, parsed);
  // std::from_chars leaves `parsed` untouched on a range error, so the exponent's sign decides
  // between infinity for overflow and zero for underflow.
  if (result.ec == std::errc::result_out_of_range) {
    parsed = exponent > 0 ? HUGE_VAL : 0.0;
  }
  (void)ec;
  value = negative ? -parsed : parsed;
  return true;
}

// Produces a normalised form: spaces anywhere are skipped, a '-' counts only before anything else,
// and the first byte that is not a digit, a space or the first point ends the text. For example, "
// -007.500" gives "-7.5", ".50" gives "0.5", "3." gives "3" and "-0.0" gives "0".
bool ParseDecimal(std::string_view text, std::string& canonical) {
  if (!PassesDigitTest(text)) return false;
  // Written straight into `canonical`: leading zeros of the integer part are
  // never written, trailing zeros of the fraction are cut at the end.
  canonical.clear();
  bool seenPoint = false, started = false, integerDigits = false;
  std::size_t fractionEnd = 0;  // length without the fraction's trailing zeros
  int digits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    if (c == '-' && !started) {
      canonical += '-';
      started = true;
    } else if (IsDigit(c)) {
      started = true;
      // `digits` counts every digit, skipped leading zeros included, so a long run of leading
      // zeros uses up the limit.
      if (++digits > kMaxDecimalDigits) continue;
      if (seenPoint) {
        canonical += c;
        if (c != '0') fractionEnd = canonical.size();
      } else if (c != '0' || integerDigits) {
        canonical += c;
        integerDigits = true;
      }
    } else if (c == '.' && !seenPoint) {
      started = true;
      seenPoint = true;
      // A point with no integer digits before it still gets a leading "0". `fractionEnd` set here
      // cuts the point itself away when only zeros follow it.
      if (!integerDigits) canonical += '0';
      fractionEnd = canonical.size();
      canonical += '.';
    } else {
      break;
    }
  }
  if (seenPoint) {
    canonical.resize(fractionEnd);
  } else if (!integerDigits) {
    // With no point and no nonzero integer digit the value is zero, as for "000", or for "-0"
    // before its sign is dropped.
    canonical += '0';
  }
  if (canonical == "-0") canonical.erase(0, 1);  // zero has no sign
  return true;
}

// ReadDate writes nothing on failure, and the time fields are never touched.
bool ParseDate(std::string_view text, DateTimeValue& value) {
  std::size_t end;
  return PassesDigitTest(text) && ReadDate(text, value, end);
}

// Succeeds whenever the digit test passes; an impossible time is stored as midnight, and the date
// fields keep their values.
bool ParseTime(std::string_view text, DateTimeValue& value) {
  if (!PassesDigitTest(text)) return false;
  ReadTimeAt(text, value);
  return true;
}

// A time is read only when 'T' directly follows the day's digits: "2024-03-05T10:20:30" reads both
// parts, while "2024-03-05 10:20" reads only the date and leaves the time fields as they were.
bool ParseDateTime(std::string_view text, DateTimeValue& value) {
  std::size_t end;
  if (!PassesDigitTest(text) || !ReadDate(text, value, end)) return false;
  if (end < text.size() && text[end] == 'T') ReadTimeAt(text.substr(end + 1), value);
  return true;
}

// Expects a compact layout at fixed positions: "YYYYMMDD", then 'T' at 8 with the time from 9 as
// ReadTimeAt reads it, then, with `withOffset`, a sign at 20, offset hours at 21 and minutes at
// 24. For example, an offset of "+01:30" gives 90 minutes.
bool ParseSqlTimestamp(std::string_view text, bool withOffset, DateTimeValue& value) {
  if (!PassesDigitTest(text)) return false;
  int year, month, day;
  if (!FixedDigits(text, 0, 4, year) || !FixedDigits(text, 4, 2, month) ||
      !FixedDigits(text, 6, 2, day) || month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  value.year = year;
  value.month = month;
  value.day = day;
  if (text.size() > 8 && text[8] == 'T') ReadTimeAt(text.substr(9), value);
  if (withOffset && text.size() > 20 && (text[20] == '+' || text[20] == '-')) {
    int hours = 0, minutes = 0;
    // The results of these reads are ignored, so missing digits add nothing, and the total is
    // capped at 2047 minutes to fit the packed offset field.
    FixedDigits(text, 21, 2, hours);
    FixedDigits(text, 24, 2, minutes);
    const int offset = std::min(hours * 60 + minutes, 2047);
    value.offsetMinutes = text[20] == '-' ? -offset : offset;
  }
  return true;
}

void DecodeBytes(std::string_view text, std::string& out) {
  // Unlike the service's payloads, a value's padding ends its group: "QQ=="
  // followed by "QUJD" is one byte and then three. Other bytes outside the
  // alphabet are passed over.
  std::uint32_t acc = 0;
  // Six bits per character collect in `acc`, and `count` says how many characters of the current
  // group of four it holds. Output is appended to `out`, not written over it.
  int count = 0;
  // A group cut short yields what its bits cover: two characters (12 bits) give one byte, three
  // (18 bits) give two, and a single leftover character gives none. For example, values 1 and 2
  // make `acc` 66, and 66 >> 4 gives the byte 4.
  const auto flushPartial = [&] {
    if (count == 2) {
      out += static_cast<char>(acc >> 4);
    } else if (count == 3) {
      out += static_cast<char>(acc >> 10);
      out += static_cast<char>(acc >> 2);
    }
    acc = 0;
    count = 0;
  };
  for (const char c : text) {
    const std::uint8_t value = Base64Value(c);
    if (value == kBase64NoValue) {
      // Repeated '=' bytes do nothing further, since the group is already empty.
      if (c == '=') flushPartial();
      continue;
    }
    acc = acc << 6 | value;
    if (++count == 4) {
      // The char casts keep the low eight bits of each shift.
      out += static_cast<char>(acc >> 16);
      out += static_cast<char>(acc >> 8);
      out += static_cast<char>(acc);
      acc = 0;
      count = 0;
    }
  }
  // Flushes a final group that has no padding.
  flushPartial();
}

// Gives the length of the leading run with no '&' and no byte of 0x80 or above; words holding
// neither are passed eight bytes at a time.
std::size_t PlainTextRun(std::string_view text) {
  return RunLength(
      text, [](std::uint64_t word) { return WordHasByte(word, '&') || WordHasHighByte(word); },
      [](char c) { return c == '&' || static_cast<unsigned char>(c) >= 0x80; });
}

// Appends Windows-1252 bytes: plain runs are copied, references resolved, and each UTF-8 character
// mapped to its code-page byte, so "é" as C3 A9 becomes 0xE9.
void DecodeAnsiText(std::string_view raw, std::string& out) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    const std::size_t run = PlainTextRun(std::string_view(p, static_cast<std::size_t>(end - p)));
    out.append(p, run);
    p += run;
    if (p == end) break;
    if (*p == '&') {
      // Named references give ASCII characters, while a numeric one keeps only its low byte,
      // unmapped: "&#233;" gives byte 233, and "&#321;" (0x141) gives 0x41.
      p = ResolveReference(p, end, [&out](char32_t code, bool numeric) {
        out += static_cast<char>(numeric ? (code & 0xFF) : code);
      });
      continue;
    }
    // One UTF-8 sequence by its lead byte, converted on its own.
    const auto lead = static_cast<unsigned char>(*p);
    // The lead byte sets the expected length: up to 0xDF two bytes (a stray continuation byte
    // included), up to 0xEF three, up to 0xF7 four, and otherwise one, cut to what remains of the
    // text.
    std::size_t length = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : lead <= 0xF7 ? 4 : 1;
    length = std::min(length, static_cast<std::size_t>(end - p));
    const char* const sequenceEnd = p + length;
    // DecodeUtf8 uses at least one byte but may use fewer than expected when the sequence is
    // malformed, so each piece is converted on its own until `sequenceEnd`. A character the code
    // page lacks, U+FFFD included, becomes '?'.
    while (p < sequenceEnd) {
      std::size_t used;
      out += static_cast<char>(UnicodeToCp1252(DecodeUtf8(p, static_cast<std::size_t>(sequenceEnd - p), used)));
      p += used;
    }
  }
}

// Appends UTF-8 and returns the text's length in UTF-16 code units. Numeric references may form
// surrogate pairs: "&#55357;&#56832;" (0xD83D, 0xDE00) gives U+1F600 and counts 2. A high
// surrogate not directly followed by a low one, and a lone low one, each become U+FFFD.
std::size_t DecodeWideText(std::string_view raw, std::string& out) {
  std::size_t units = 0;
  char32_t pendingHigh = 0;  // a numeric high surrogate waiting for its pair
  auto flushHigh = [&] {
    if (pendingHigh) AppendUtf8(0xFFFD, out);
    pendingHigh = 0;
  };
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    const std::size_t run = PlainTextRun(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (run > 0) {
      flushHigh();
      out.append(p, run);
      // Plain runs hold only ASCII, so each byte is one unit.
      units += run;
      p += run;
    }
    if (p == end) break;
    if (*p == '&') {
      p = ResolveReference(p, end, [&](char32_t code, bool numeric) {
        // Keeps one UTF-16 unit, so "&#65601;" (0x10041) gives 0x41.
        if (numeric) code &= 0xFFFF;
        // Each reference counts one unit, so the two halves of a pair together count two.
        ++units;
        if (code >= 0xDC00 && code <= 0xDFFF && pendingHigh) {
          AppendUtf8(0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00), out);
          pendingHigh = 0;
          return;
        }
        flushHigh();
        if (code >= 0xD800 && code <= 0xDBFF) {
          pendingHigh = code;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          AppendUtf8(0xFFFD, out);
        } else {
          AppendUtf8(code, out);
        }
      });
      continue;
    }
    flushHigh();
    std::size_t used;
    const char32_t code = DecodeUtf8(p, static_cast<std::size_t>(end - p), used);
    AppendUtf8(code, out);
    // A character beyond U+FFFF takes two UTF-16 units, while U+FFFD from a malformed sequence
    // takes one.
    units += code >= 0x10000 ? 2 : 1;
    p += used;
  }
  // A high surrogate left at the end becomes U+FFFD.
  flushHigh();
  return units;
}

}  // namespace velm::datapacket
