// Wire texts of the values that are not plain strings or integers.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "soap/soap_converter.h"

namespace velm {
namespace {

// Each case pairs a double with the text FloatToWire must give. The expected texts keep at most
// fifteen significant digits and drop trailing zeros, so 1/3 gives "0.333333333333333" and
// 123456789.123456789 rounds to "123456789.123457" (nine digits before the point, six after).
TEST(WireText, Doubles) {
  // A NaN of either sign is expected as "NaN", and the infinities as "INF" and "-INF", rather than
  // the usual C library spellings.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {100.0, "100"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789.123456789, "123456789.123457"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {nan, "NaN"},
      {-nan, "NaN"},
      {inf, "INF"},
      {-inf, "-INF"},
  };
  for (const auto& c : cases) {
    // Streaming the expected text names the failing case, because the loop otherwise reports only
    // the shared line.
    EXPECT_EQ(TOPToSoapDomConvert::FloatToWire(c.value), c.text) << c.text;
  }
}

// Fields not set here, such as the fractional seconds and the offsets, keep their TXSDateTime
// defaults. The "UTC" case expects those defaults to print as a bare "Z".
TXSDateTime Date(int year, int month, int day, int hour, int minute, int second) {
  TXSDateTime value;
  value.Year = year, value.Month = month, value.Day = day;
  value.Hour = hour, value.Minute = minute, value.Second = second;
  return value;
}

TEST(WireText, DateTimes) {
  TXSDateTime plain = Date(2024, 2, 29, 13, 5, 9);
  TXSDateTime fraction = plain;
  fraction.FractionalSeconds = "125";
  TXSDateTime east = plain;
  east.HourOffset = 2;
  TXSDateTime west = fraction;
  // This case builds on "fraction", so the fraction and a negative offset appear together and give
  // ".125-05:30".
  west.HourOffset = 5, west.MinuteOffset = 30, west.NegativeOffset = true;
  TXSDateTime minutesOnly = plain;
  // An offset of minutes alone still prints its sign and zero hours, as "+00:45".
  minutesOnly.MinuteOffset = 45;
  // Years are padded to four digits: year 33 gives "0033", and year -44 keeps its minus in front
  // of the padded digits, giving "-0044".
  TXSDateTime earlyYear = Date(33, 1, 1, 0, 0, 0);
  TXSDateTime beforeEra = Date(-44, 3, 15, 12, 0, 0);

  const struct {
    const char* label;
    // The cases hold references, so the named locals above must outlive the array. They do,
    // because both live in this test body.
    const TXSDateTime& value;
    const char* text;
  } cases[] = {
      {"UTC", plain, "2024-02-29T13:05:09Z"},
      {"fraction", fraction, "2024-02-29T13:05:09.125Z"},
      {"east", east, "2024-02-29T13:05:09+02:00"},
      {"west with fraction", west, "2024-02-29T13:05:09.125-05:30"},
      {"minutes only", minutesOnly, "2024-02-29T13:05:09+00:45"},
      {"four-digit year", earlyYear, "0033-01-01T00:00:00Z"},
      {"before the era", beforeEra, "-0044-03-15T12:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TOPToSoapDomConvert::DateTimeToWire(c.value), c.text) << c.label;
  }
}

// Base64 output is broken into lines of 76 characters, which is exactly 57 input bytes. Every full
// line ends in CR LF, including the last one. A remainder starts a new line that has no break
// after it, so 58 bytes give the line, CR LF, then "TQ==".
TEST(WireText, ByteArraysBreakAfterEvery76Characters) {
  const auto repeat = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  const auto bytesOf = [](const std::string& text) { return TByteDynArray(text.begin(), text.end()); };
  // Nineteen groups of 4 characters make the 76 characters that 19 × 3 = 57 bytes encode to.
  const std::string line = repeat("TWFu", 19);  // 57 bytes of "Man"

  const struct {
    const char* label;
    TByteDynArray bytes;
    std::string text;
  } cases[] = {
      {"empty", {}, ""},
      {"one group", {1, 2, 3}, "AQID"},
      {"padding", {0xFF}, "/w=="},
      {"one full line", bytesOf(repeat("Man", 19)), line + "\r\n"},
      {"one byte over", bytesOf(repeat("Man", 19) + "M"), line + "\r\nTQ=="},
      {"two full lines", bytesOf(repeat("Man", 38)), line + "\r\n" + line + "\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TOPToSoapDomConvert::BytesToWire(c.bytes), c.text) << c.label;
  }
}

}  // namespace
}  // namespace velm
