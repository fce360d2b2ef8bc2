#include "app/moment_text_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velm::app {

namespace {

using datapacket::DateTimeValue;
using datapacket::ValueForm;

constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kPartDigits = 2;  // month, day, hour, minute, second
constexpr std::size_t kMillisecondDigits = 3;
constexpr int kMinutesPerHour = 60;

// Room for the longest moment: every part an int of ten digits.
constexpr std::size_t kMomentRoom = 128;

// "00" to "99", two characters each.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (std::size_t i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// One part of a date, time or offset, written at `at`; a negative part is
// written as zeros, a part longer than `width` digits whole.
char* PutMomentPart(char* at, int value, std::size_t width) {
  if (width == kPartDigits && value >= 0 && value < 100) {
    // Months, days, hours, minutes, seconds: the usual parts.
    std::memcpy(at, &kTwoDigits[2 * static_cast<std::size_t>(value)], 2);
    return at + 2;
  }
  auto rest = static_cast<std::uint32_t>(std::max(value, 0));
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (std::size_t i = count; i < width; ++i) *at++ = '0';
  while (count > 0) *at++ = digits[--count];
  return at;
}

char* PutIsoDate(char* at, const DateTimeValue& v) {
  at = PutMomentPart(at, v.year, kYearDigits);
  *at++ = '-';
  at = PutMomentPart(at, v.month, kPartDigits);
  *at++ = '-';
  return PutMomentPart(at, v.day, kPartDigits);
}

char* PutIsoTime(char* at, const DateTimeValue& v) {
  at = PutMomentPart(at, v.hour, kPartDigits);
  *at++ = ':';
  at = PutMomentPart(at, v.minute, kPartDigits);
  *at++ = ':';
  at = PutMomentPart(at, v.second, kPartDigits);
  if (v.millisecond != 0) {
    *at++ = '.';
    at = PutMomentPart(at, v.millisecond, kMillisecondDigits);
  }
  return at;
}

char* PutIsoOffset(char* at, int offsetMinutes) {
  *at++ = offsetMinutes < 0 ? '-' : '+';
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  at = PutMomentPart(at, magnitude / kMinutesPerHour, kPartDigits);
  *at++ = ':';
  return PutMomentPart(at, magnitude % kMinutesPerHour, kPartDigits);
}

}  // namespace

// Written into a buffer on the stack and appended at once: a moment is
// many short parts, and each append of its own costs more than its digits.
void AppendMoment(const DateTimeValue& v, ValueForm form, std::string& out) {
  char text[kMomentRoom];
  char* end = text;
  if (form == ValueForm::Time) {
    end = PutIsoTime(end, v);
  } else {
    end = PutIsoDate(end, v);
    if (form != ValueForm::Date) {
      *end++ = 'T';
      end = PutIsoTime(end, v);
      if (form == ValueForm::SqlTimestampOffset) end = PutIsoOffset(end, v.offsetMinutes);
    }
  }
  out.append(text, static_cast<std::size_t>(end - text));
}

bool IsMoment(ValueForm form) {
  return form == ValueForm::Date || form == ValueForm::Time || form == ValueForm::DateTime ||
         form == ValueForm::SqlTimestamp || form == ValueForm::SqlTimestampOffset;
}

}  // namespace velm::app
