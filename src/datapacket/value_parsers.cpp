#include "datapacket/value_parsers_internal.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/base64.h"
#include "base/char_class.h"
#include "datapacket/field_types_internal.h"

namespace velm::datapacket {
namespace {

// Digits of a decimal value beyond this many are dropped, wherever they stand.
constexpr int kMaxDecimalDigits = 64;

// Significant digits a float value is read with; later ones only scale it.
constexpr int kFloatDigits = 18;
// Up to this many digits make an integer a double holds exactly (below
// 2^53), as are the powers of ten up to 10^22.
constexpr int kExactDigits = 15;
constexpr long kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exponents are capped far beyond any double's range, so they cannot overflow.
constexpr long kExponentLimit = 100000;
// Number of consecutive digits at text[pos], at most `limit`; value in `out`.
int ReadDigits(std::string_view text, std::size_t pos, int limit, int& out) {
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
  int hours, minutes, fraction = 0;
  ReadDigits(text, 0, 9, hours);
  ReadDigits(text, 3, 9, minutes);
  int count = 0;
  for (std::size_t pos = 6; count < 5 && pos < text.size() && IsDigit(text[pos]); ++pos, ++count) {
    fraction = fraction * 10 + (text[pos] - '0');
  }
  for (; count < 5; ++count) fraction *= 10;
  if (hours > 23 || minutes > 59 || fraction > 59999) hours = minutes = fraction = 0;
  value.hour = hours;
  value.minute = minutes;
  value.second = fraction / 1000;
  value.millisecond = fraction % 1000;
}

// Reads a date; `end` receives the position after the day's digits.
bool ReadDate(std::string_view text, DateTimeValue& value, std::size_t& end) {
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
  end = pos;
  return true;
}

// Reads `count` digits at a fixed position; false when any is missing.
bool FixedDigits(std::string_view text, std::size_t pos, int count, int& out) {
  return ReadDigits(text, pos, count, out) == count;
}

}  // namespace

bool PassesDigitTest(std::string_view text) {
  for (const char c : text) {
    if (IsDigit(c)) return true;
    if (IsAsciiLetter(c)) return false;
  }
  return false;
}

namespace {

// Digits only, up to nine of them (a value below 10^9 fits every reading
// below unchanged but for the field's size): the usual integer text.
bool ReadPlainDigits(std::string_view text, std::uint32_t& number) {
  constexpr std::size_t kPlainDigits = 9;
  if (text.empty() || text.size() > kPlainDigits) return false;
  number = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

// The value of a 32-bit conversion's result in a field of `size` bytes.
std::int64_t KeepFieldBytes(std::uint32_t bits, int size, bool isUnsigned) {
  switch (size) {
    case 1:
      return isUnsigned ? std::int64_t{static_cast<std::uint8_t>(bits)}
                        : std::int64_t{static_cast<std::int8_t>(bits)};
    case 2:
      return isUnsigned ? std::int64_t{static_cast<std::uint16_t>(bits)}
                        : std::int64_t{static_cast<std::int16_t>(bits)};
    default: return isUnsigned ? std::int64_t{bits} : std::int64_t{static_cast<std::int32_t>(bits)};
  }
}

}  // namespace

bool ParseInteger(std::string_view text, FieldKind kind, std::int64_t& value) {
  if (std::uint32_t number; ReadPlainDigits(text, number)) {
    // Below 10^9: what the conversions below give, without their limits.
    value = IntegerSize(kind) == 8
                ? std::int64_t{number}
                : KeepFieldBytes(number, IntegerSize(kind), FormOf(kind) == ValueForm::Unsigned);
    return true;
  }
  if (!PassesDigitTest(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size() && IsCharClass(text[pos], kCharCSpace)) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  const int size = IntegerSize(kind);
  const bool isUnsigned = FormOf(kind) == ValueForm::Unsigned;
  if (size == 8) {
    if (isUnsigned) {
      // strtoull: the magnitude wraps for a minus sign, saturates on overflow.
      const std::uint64_t u = overflow ? UINT64_MAX : (negative ? 0 - magnitude : magnitude);
      value = static_cast<std::int64_t>(u);
    } else if (negative) {
      value = (overflow || magnitude > std::uint64_t{1} << 63) ? INT64_MIN
                                                               : static_cast<std::int64_t>(0 - magnitude);
    } else {
      value = (overflow || magnitude > INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(magnitude);
    }
    return true;
  }
  // 32-bit conversion, then only the field's low bytes are kept.
  std::uint32_t bits;
  if (isUnsigned) {
    const std::uint32_t u =
        (overflow || magnitude > UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(magnitude);
    bits = (negative && !(overflow || magnitude > UINT32_MAX)) ? 0 - u : u;
  } else if (negative) {
    bits = (overflow || magnitude > 0x80000000u) ? 0x80000000u : static_cast<std::uint32_t>(0 - magnitude);
  } else {
    bits = (overflow || magnitude > INT32_MAX) ? INT32_MAX : static_cast<std::uint32_t>(magnitude);
  }
  value = KeepFieldBytes(bits, size, isUnsigned);
  return true;
}

bool ParseBoolean(std::string_view text, bool& value) {
  if (text.empty()) return false;
  value = text[0] == 'T' || text[0] == 't';
  return true;
}

bool ParseFloat(std::string_view text, double& value) {
  if (!PassesDigitTest(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size() && IsCharClass(text[pos], kCharCSpace)) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Mantissa: keep at most kFloatDigits significant digits, scale by the exponent.
  char digits[kFloatDigits];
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
      } else if (kept < kFloatDigits) {
        digits[kept++] = c;
        if (seenPoint) --exponent;
      } else if (!seenPoint) {
        ++exponent;
      }
    } else {
      break;
    }
  }
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    std::size_t epos = pos + 1;
    bool eneg = false;
    if (epos < text.size() && (text[epos] == '+' || text[epos] == '-')) eneg = text[epos++] == '-';
    if (epos < text.size() && IsDigit(text[epos])) {
      long e = 0;
      for (; epos < text.size() && IsDigit(text[epos]); ++epos)
        e = std::min(e * 10 + (text[epos] - '0'), kExponentLimit);
      exponent += eneg ? -e : e;
    }
  }
  if (kept == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (kept <= kExactDigits && exponent >= -kExactPowers && exponent <= kExactPowers) {
    // Digits and power of ten are both exact doubles, so one division or
    // product rounds correctly, as reading the text would.
    std::uint64_t mantissa = 0;
    for (int i = 0; i < kept; ++i) mantissa = mantissa * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    const double digitsValue = static_cast<double>(mantissa);
    const double parsed =
        exponent < 0 ? digitsValue / kPowersOfTen[-exponent] : digitsValue * kPowersOfTen[exponent];
    value = negative ? -parsed : parsed;
    return true;
  }
  char buffer[48];
  std::memcpy(buffer, digits, static_cast<std::size_t>(kept));
  const auto [end, ec] = std::to_chars(buffer + kept + 1, buffer + sizeof buffer, exponent);
  buffer[kept] = 'e';
  double parsed = 0;
  const auto result = std::from_chars(buffer, end, parsed);
  if (result.ec == std::errc::result_out_of_range) {
    parsed = exponent > 0 ? HUGE_VAL : 0.0;
  }
  (void)ec;
  value = negative ? -parsed : parsed;
  return true;
}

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
    canonical += '0';
  }
  if (canonical == "-0") canonical.erase(0, 1);  // zero has no sign
  return true;
}

bool ParseDate(std::string_view text, DateTimeValue& value) {
  std::size_t end;
  return PassesDigitTest(text) && ReadDate(text, value, end);
}

bool ParseTime(std::string_view text, DateTimeValue& value) {
  if (!PassesDigitTest(text)) return false;
  ReadTimeAt(text, value);
  return true;
}

bool ParseDateTime(std::string_view text, DateTimeValue& value) {
  std::size_t end;
  if (!PassesDigitTest(text) || !ReadDate(text, value, end)) return false;
  if (end < text.size() && text[end] == 'T') ReadTimeAt(text.substr(end + 1), value);
  return true;
}

bool ParseSqlTimestamp(std::string_view text, bool withOffset, DateTimeValue& value) {
  if (!PassesDigitTest(text)) return false;
  int year, month, day;
  if (!FixedDigits(text, 0, 4, year) || !FixedDigits(text, 4, 2, month) || !FixedDigits(text, 6, 2, day) ||
      month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  value.year = year;
  value.month = month;
  value.day = day;
  if (text.size() > 8 && text[8] == 'T') ReadTimeAt(text.substr(9), value);
  if (withOffset && text.size() > 20 && (text[20] == '+' || text[20] == '-')) {
    int hours = 0, minutes = 0;
    FixedDigits(text, 21, 2, hours);
    FixedDigits(text, 24, 2, minutes);
    const int offset = std::min(hours * 60 + minutes, DateTimeValue::kMaxOffsetMinutes);
    value.offsetMinutes = text[20] == '-' ? -offset : offset;
  }
  return true;
}

void DecodeBytes(std::string_view text, std::string& out) {
  // Unlike the service's payloads, a value's padding ends its group: "QQ=="
  // followed by "QUJD" is one byte and then three. Other bytes outside the
  // alphabet are passed over.
  std::uint32_t acc = 0;
  int count = 0;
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
      if (c == '=') flushPartial();
      continue;
    }
    acc = acc << 6 | value;
    if (++count == 4) {
      out += static_cast<char>(acc >> 16);
      out += static_cast<char>(acc >> 8);
      out += static_cast<char>(acc);
      acc = 0;
      count = 0;
    }
  }
  flushPartial();
}

}  // namespace velm::datapacket
