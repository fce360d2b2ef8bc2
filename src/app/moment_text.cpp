#include "app/moment_text_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/number_text.h"

namespace velm::app {

namespace {

using datapacket::DateTimeValue;
using datapacket::ValueForm;

constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kPartDigits = 2;  // month, day, hour, minute, second
constexpr std::size_t kMillisecondDigits = 3;
constexpr int kMinutesPerHour = 60;

// One part of a date, time or offset; a negative part is written as zeros.
void AppendMomentPart(int value, std::size_t width, std::string& out) {
  AppendZeroPadded(out, static_cast<std::uint32_t>(std::max(value, 0)), width);
}

void AppendIsoDate(const DateTimeValue& v, std::string& out) {
  AppendMomentPart(v.year, kYearDigits, out);
  out += '-';
  AppendMomentPart(v.month, kPartDigits, out);
  out += '-';
  AppendMomentPart(v.day, kPartDigits, out);
}

void AppendIsoTime(const DateTimeValue& v, std::string& out) {
  AppendMomentPart(v.hour, kPartDigits, out);
  out += ':';
  AppendMomentPart(v.minute, kPartDigits, out);
  out += ':';
  AppendMomentPart(v.second, kPartDigits, out);
  if (v.millisecond != 0) {
    out += '.';
    AppendMomentPart(v.millisecond, kMillisecondDigits, out);
  }
}

void AppendIsoOffset(int offsetMinutes, std::string& out) {
  out += offsetMinutes < 0 ? '-' : '+';
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  AppendMomentPart(magnitude / kMinutesPerHour, kPartDigits, out);
  out += ':';
  AppendMomentPart(magnitude % kMinutesPerHour, kPartDigits, out);
}

}  // namespace

void AppendMoment(const DateTimeValue& v, ValueForm form, std::string& out) {
  if (form == ValueForm::Time) {
    AppendIsoTime(v, out);
    return;
  }
  AppendIsoDate(v, out);
  if (form == ValueForm::Date) return;
  out += 'T';
  AppendIsoTime(v, out);
  if (form == ValueForm::SqlTimestampOffset) AppendIsoOffset(v.offsetMinutes, out);
}

bool IsMoment(ValueForm form) {
  return form == ValueForm::Date || form == ValueForm::Time || form == ValueForm::DateTime ||
         form == ValueForm::SqlTimestamp || form == ValueForm::SqlTimestampOffset;
}

}  // namespace velm::app
