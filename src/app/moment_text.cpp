#include "app/moment_text_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/number_text.h"

namespace velm::app {

namespace {

using datapacket::DateTimeValue;
using datapacket::ValueForm;

// One part of a date, time or offset; a negative part is written as zeros.
void AppendMomentPart(int value, std::size_t width, std::string& out) {
  AppendZeroPadded(out, static_cast<std::uint32_t>(std::max(value, 0)), width);
}

void AppendDate(const DateTimeValue& v, std::string& out) {
  AppendMomentPart(v.year, 4, out);
  out += '-';
  AppendMomentPart(v.month, 2, out);
  out += '-';
  AppendMomentPart(v.day, 2, out);
}

void AppendTime(const DateTimeValue& v, std::string& out) {
  AppendMomentPart(v.hour, 2, out);
  out += ':';
  AppendMomentPart(v.minute, 2, out);
  out += ':';
  AppendMomentPart(v.second, 2, out);
  if (v.millisecond != 0) {
    out += '.';
    AppendMomentPart(v.millisecond, 3, out);
  }
}

void AppendOffset(int offsetMinutes, std::string& out) {
  out += offsetMinutes < 0 ? '-' : '+';
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  AppendMomentPart(magnitude / 60, 2, out);
  out += ':';
  AppendMomentPart(magnitude % 60, 2, out);
}

}  // namespace

void AppendMoment(const DateTimeValue& v, ValueForm form, std::string& out) {
  if (form == ValueForm::Time) {
    AppendTime(v, out);
    return;
  }
  AppendDate(v, out);
  if (form == ValueForm::Date) return;
  out += 'T';
  AppendTime(v, out);
  if (form == ValueForm::SqlTimestampOffset) AppendOffset(v.offsetMinutes, out);
}

bool IsMoment(ValueForm form) {
  return form == ValueForm::Date || form == ValueForm::Time || form == ValueForm::DateTime ||
         form == ValueForm::SqlTimestamp || form == ValueForm::SqlTimestampOffset;
}

}  // namespace velm::app
