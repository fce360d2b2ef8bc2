/*
 * Turns field values into display text using the record set's FormatSettings. Dates and times go
 * through strftime patterns, and floating-point numbers through a general format with the
 * settings' decimal separator. ToTm fills the calendar record that FormatTm hands to strftime.
 * FormatGeneral builds its text from the 15 significant digits of a scientific rendering.
 * FromCurrentLocale fills the settings from the C locale.
 */
#include "datapacket/record_set.h"

#include <langinfo.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <ctime>

#include "base/text.h"
#include "datapacket/table_internal.h"

namespace velm {

using datapacket::DateTimeValue;
using datapacket::ValueForm;

namespace {

// Fills a calendar record for strftime; the weekday lets patterns name the day.
std::tm ToTm(const DateTimeValue& v) {
  std::tm tm{};
  tm.tm_year = v.year - 1900;
  // A month or day of 0 is raised to January or day 1, so strftime gets a valid calendar record.
  tm.tm_mon = std::max(v.month - 1, 0);
  tm.tm_mday = std::max(v.day, 1);
  tm.tm_hour = v.hour;
  tm.tm_min = v.minute;
  tm.tm_sec = v.second;
  // Sakamoto's weekday formula.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the year before. The final + 7 and % 7 keep the weekday
  // within 0 to 6, 0 being Sunday, even for negative years.
  int year = v.year - (v.month < 3 ? 1 : 0);
  tm.tm_wday =
      ((year + year / 4 - year / 100 + year / 400 + kMonthOffset[tm.tm_mon] + tm.tm_mday) % 7 + 7) % 7;
  return tm;
}

std::string FormatTm(const std::string& pattern, const std::tm& tm) {
  if (pattern.empty()) return {};
  char buffer[256];
  // strftime gives 0 when the result does not fit 256 bytes, so such text comes out empty.
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm);
  return std::string(buffer, n);
}

// General format with 15 significant digits: fixed notation unless the
// exponent reaches 15 or the magnitude is below 0.00001.
std::string FormatGeneral(double value, const std::string& separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buffer[64];
  // Precision 14 after the point gives 15 significant digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string digits;
  digits += text[0];
  digits.append(text.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Example: 1e15 gives 1E15, and 0.000001 gives 1E-6.
  if (exponent >= 15 || std::fabs(value) < 0.00001) {
    out += digits[0];
    if (digits.size() > 1) out += separator + digits.substr(1);
    out += 'E' + std::to_string(exponent);
  } else if (exponent < 0) {
    // Example: 0.05 has exponent -2, so one zero goes between the separator and the digits, giving
    // 0.05.
    out += '0' + separator + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      out += digits + std::string(integerDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, integerDigits) + separator + digits.substr(integerDigits);
    }
  }
  return out;
}

}  // namespace

FormatSettings FormatSettings::FromCurrentLocale() {
  FormatSettings settings;
  // Empty or missing locale strings keep the defaults.
  if (const char* date = nl_langinfo(D_FMT); date && *date) settings.shortDateFormat = date;
  if (const char* time = nl_langinfo(T_FMT); time && *time) settings.longTimeFormat = time;
  if (const lconv* conv = std::localeconv(); conv && conv->decimal_point && *conv->decimal_point) {
    settings.decimalSeparator = conv->decimal_point;
  }
  return settings;
}

std::string TField::AsString() const {
  std::uint64_t bits;
  if (!Slot(bits)) return {};
  const FormatSettings& formats = owner_->formats_;
  switch (FormOf(kind_)) {
    case ValueForm::AnsiText:
    case ValueForm::Bytes: {
      const std::string_view bytes = AsBytes();
      // Text stops at its first zero byte; find gives npos when there is none, and min then keeps
      // the whole.
      return Cp1252ToUtf8(bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))));
    }
    case ValueForm::WideText:
    case ValueForm::None: return std::string(AsBytes());
    case ValueForm::Signed:
    case ValueForm::Unsigned: return std::to_string(static_cast<std::int64_t>(bits));
    case ValueForm::Boolean: return bits ? "Wahr" : "Falsch";
    case ValueForm::Float: return FormatGeneral(AsFloat(), formats.decimalSeparator);
    case ValueForm::Decimal: {
      std::string text(AsBytes());
      if (const auto point = text.find('.'); point != std::string::npos) {
        // Only the first '.' is replaced.
        text.replace(point, 1, formats.decimalSeparator);
      }
      return text;
    }
    case ValueForm::Date: return FormatTm(formats.shortDateFormat, ToTm(AsDateTime()));
    case ValueForm::Time: return FormatTm(formats.longTimeFormat, ToTm(AsDateTime()));
    case ValueForm::DateTime:
    case ValueForm::SqlTimestamp:
    case ValueForm::SqlTimestampOffset: {
      const DateTimeValue when = AsDateTime();
      std::string text = FormatTm(formats.shortDateFormat, ToTm(when));
      // A moment at exactly midnight shows its date alone.
      if (when.hour || when.minute || when.second || when.millisecond) {
        text += ' ' + FormatTm(formats.longTimeFormat, ToTm(when));
      }
      return text;
    }
    case ValueForm::Nested: return {};
  }
  return {};
}

}  // namespace velm
