/*
 * Resolves the names found in packet metadata into internal enums, joins them into a field kind,
 * and packs calendar values into one 64-bit number. Field type, parameter and subtype names are
 * each looked up on their own; KindOf then combines a resolved type with a resolved subtype, and
 * IntegerSize and IsTextKind answer questions about the resulting kind. Pack and Unpack share the
 * PackedPart layout below, so changing one part's shift or width changes both directions at once.
 */
#include "datapacket/field_types_internal.h"

#include "base/text.h"

namespace velm::datapacket {
namespace {

// Every lookup in this file compares through this one function, so a change to how names match
// reaches all the tables at once.
bool Is(std::string_view name, std::string_view expected) {
  return EqualsIgnoreAsciiCase(name, expected);
}

// Where each part of a calendar value lies in its packed form. The larger
// parts come first, so packed values sort like the moments they name.
struct PackedPart {
  // Bit position of the part's lowest bit in the packed value.
  int shift;
  // Bits the part occupies; Pack masks to this width, so a value of at least 1 << width loses its
  // high bits rather than spilling into the next part.
  int width;
};
// The year takes the top bits, 50 to 63, which hold 0 to 16383.
constexpr PackedPart kPackedYear{50, 14};
constexpr PackedPart kPackedMonth{46, 4};
constexpr PackedPart kPackedDay{41, 5};
constexpr PackedPart kPackedHour{36, 5};
constexpr PackedPart kPackedMinute{30, 6};
// Seconds times 1000 plus milliseconds reach at most 59999, which fits in 17 bits (up to 131071);
// for example, 30 s 250 ms is stored as 30250.
constexpr PackedPart kPackedMilliseconds{13, 17};  // seconds and milliseconds
// The offset sits in the lowest bits, so two values at the same local moment sort by offset alone.
constexpr PackedPart kPackedOffset{0, 12};
// Offsets are kept biased: -2047 packs as 1, +2047 as 4095.
constexpr int kOffsetBias = DateTimeValue::kMaxOffsetMinutes + 1;

}  // namespace

// Any code not listed falls back to a generic message, so the result is never null.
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

// The first letter picks the path: names starting with 'i', 'u' or 'f' are decided by one or two
// characters, and every other name must equal a table entry. Names starting with 'i', 'u' or 'f'
// therefore always succeed; for example, "int" gives Int32 and "float" gives Fixed. On failure
// `type` is left as it was.
bool LookupFieldType(std::string_view name, FieldType& type) {
  if (name.empty()) return false;
  switch (ToLowerAscii(name[0])) {
    case 'i':
      if (Is(name, "IntArray")) {
        type = FieldType::IntArray;
        return true;
      }
      // The second character picks the width: "i1" gives Int8, "i2" Int16 and "i8" Int64, while
      // "i4", "i" and "int" all give Int32.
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
      // The width digit is the third character, after the "ui" prefix: "ui2" gives UInt16, while
      // "u" or "ui" give UInt32.
      switch (name.size() > 2 ? name[2] : '\0') {
        case '1': type = FieldType::UInt8; break;
        case '2': type = FieldType::UInt16; break;
        case '8': type = FieldType::UInt64; break;
        default: type = FieldType::UInt32; break;
      }
      return true;
    // Apart from "fixedFMT", any name starting with 'f' resolves to Fixed.
    case 'f': type = Is(name, "fixedFMT") ? FieldType::FixedFMT : FieldType::Fixed; return true;
    default: break;
  }
  // Only names whose first letter is none of 'i', 'u' or 'f' reach this table. Each must match an
  // entry in full length, so "string" never matches "string.uni".
  static constexpr struct {
    const char* name;
    FieldType type;
  } kExact[] = {
      {"string", FieldType::String},
      {"string.uni", FieldType::WideString},
      {"boolean", FieldType::Boolean},
      {"bin.hex", FieldType::BinHex},
      {"r4", FieldType::Float4},
      {"r8", FieldType::Float8},
      {"r10", FieldType::Float10},
      {"date", FieldType::Date},
      {"dateTime", FieldType::DateTime},
      {"time", FieldType::Time},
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
  // Reached for names such as "struct" or "xyz".
  return false;
}

// Linear scan by full name; a name absent from the table, the empty one included, is read as a
// string parameter.
FieldType ParameterType(std::string_view name) {
  static constexpr struct {
    const char* name;
    FieldType type;
  } kTable[] = {
      {"UNIQUE_KEY", FieldType::UIntArray},
      {"DEFAULT_ORDER", FieldType::UIntArray},
      {"CHANGE_LOG", FieldType::UIntArray},
      {"SERVER_COL", FieldType::String},
      {"DATASET_DELTA", FieldType::Boolean},
      {"READONLY", FieldType::Boolean},
      {"SUBTYPE", FieldType::String},
      {"DECIMALS", FieldType::Int16},
      {"WIDTH", FieldType::Int16},
      {"LCID", FieldType::Int16},
      {"AUTOINCVALUE", FieldType::Int32},
      {"TABLENAME", FieldType::String},
      {"TYPENAME", FieldType::String},
      {"UPDATEMODE", FieldType::Int16},
      {"MD_SEMANTICS", FieldType::UIntArray},
      {"CALCULATED", FieldType::Boolean},
      {"DELTA", FieldType::Boolean},
      {"PRIMARY_KEY", FieldType::UIntArray},
      {"MINVALUE", FieldType::String},
      {"MAXVALUE", FieldType::String},
      {"DEFVALUE", FieldType::String},
      {"MD_FIELDLINKS", FieldType::IntArray},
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
      {"Text", Subtype::Text},
      {"Binary", Subtype::Binary},
      {"Formatted", Subtype::Formatted},
      {"Ole", Subtype::Ole},
      {"Graphics", Subtype::Graphics},
      {"dBASEOle", Subtype::dBASEOle},
      {"TypedBinary", Subtype::TypedBinary},
      {"Money", Subtype::Money},
      {"Autoinc", Subtype::Autoinc},
      {"AccessOle", Subtype::AccessOle},
      {"HMemo", Subtype::HMemo},
      {"HBinary", Subtype::HBinary},
      {"ADTNestedTable", Subtype::ADTNestedTable},
      {"FixedChar", Subtype::FixedChar},
      {"Reference", Subtype::Reference},
      {"BFile", Subtype::BFile},
      {"ADTDate", Subtype::ADTDate},
      {"Guid", Subtype::Guid},
      {"WideText", Subtype::WideText},
  };
  for (const auto& entry : kTable) {
    if (Is(name, entry.name)) return entry.subtype;
  }
  return Subtype::Other;
}

// The subtype changes the kind only for String, Int32, Float8 and BinHex, and is ignored for every
// other type. For example, BinHex with Text gives Memo and with None gives Bytes, while with Other
// or Money it falls to the default and gives VarBytes.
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
      switch (subtype) {
        case Subtype::None: return FieldKind::Bytes;
        case Subtype::Text: return FieldKind::Memo;
        case Subtype::WideText: return FieldKind::WideMemo;
        case Subtype::Binary:
        case Subtype::Formatted:
        case Subtype::Ole:
        case Subtype::Graphics:
        case Subtype::dBASEOle:
        case Subtype::TypedBinary:
        case Subtype::HMemo:
        case Subtype::HBinary: return FieldKind::Blob;
        default: return FieldKind::VarBytes;
      }
  }
  // Reached only when `type` holds a value outside the enumerators, since every case above
  // returns.
  return FieldKind::String;
}

// AutoInc counts as a four-byte integer alongside Int32 and UInt32.
int IntegerSize(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int8:
    case FieldKind::UInt8: return 1;
    case FieldKind::Int16:
    case FieldKind::UInt16: return 2;
    case FieldKind::Int32:
    case FieldKind::UInt32:
    case FieldKind::AutoInc: return 4;
    case FieldKind::Int64:
    case FieldKind::UInt64: return 8;
    default: return 0;
  }
}

// The answer comes through FormOf, so Memo and WideMemo count as text while Bytes and Blob do not.
bool IsTextKind(FieldKind kind) {
  const ValueForm form = FormOf(kind);
  return form == ValueForm::AnsiText || form == ValueForm::WideText;
}

// Each part is masked to its width, shifted into place, and ORed with the others. For example, 30
// s 250 ms goes in as 30250, and an out-of-range month such as 17 is masked to 4 bits and packs as
// 1. The offset is biased first, so negative offsets pack as small positive numbers.
std::uint64_t DateTimeValue::Pack() const {
  const auto put = [](int value, PackedPart part) {
    return (static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << part.width) - 1)) << part.shift;
  };
  return put(year, kPackedYear) | put(month, kPackedMonth) | put(day, kPackedDay) | put(hour, kPackedHour) |
         put(minute, kPackedMinute) | put(second * 1000 + millisecond, kPackedMilliseconds) |
         put(offsetMinutes + kOffsetBias, kPackedOffset);
}

// This is the exact inverse of Pack for parts within their widths: each part is shifted down and
// masked, the 17-bit field is split by 1000 (30250 gives 30 s and 250 ms), and the bias is
// subtracted from the offset.
DateTimeValue DateTimeValue::Unpack(std::uint64_t bits) {
  const auto get = [bits](PackedPart part) {
    return static_cast<int>(bits >> part.shift & ((std::uint64_t{1} << part.width) - 1));
  };
  DateTimeValue v;
  v.year = get(kPackedYear);
  v.month = get(kPackedMonth);
  v.day = get(kPackedDay);
  v.hour = get(kPackedHour);
  v.minute = get(kPackedMinute);
  const int ms = get(kPackedMilliseconds);
  v.second = ms / 1000;
  v.millisecond = ms % 1000;
  v.offsetMinutes = get(kPackedOffset) - kOffsetBias;
  return v;
}

}  // namespace velm::datapacket
