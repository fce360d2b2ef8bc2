/*
 * Checks how the datapacket code reads attribute text and names: integers, booleans, floats and
 * decimals, dates and times, Base64 bytes, text with character references, and the tables from
 * type names, parameter names and subtypes to field types and kinds. Each parser takes the text
 * and an output parameter and returns whether a value is present; false means the field is null.
 * The helpers Date, Time and Stamp build expected DateTimeValues field by field, and Show prints
 * every field so two values compare equal as text only when all fields agree and a mismatch shows
 * in the failure message.
 */
#include "datapacket/field_types_internal.h"
#include "datapacket/text_decoding_internal.h"
#include "datapacket/value_parsers_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velm::datapacket {
namespace {

// Prints date, time, milliseconds and the signed offset in minutes, so a wrong offset or
// millisecond is as visible as a wrong day.
std::string Show(const DateTimeValue& v) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %+d", v.year, v.month,
                v.day, v.hour, v.minute, v.second, v.millisecond, v.offsetMinutes);
  return text;
}

DateTimeValue Date(int year, int month, int day) {
  // Fields not named keep DateTimeValue's default member values, so a pure date carries the
  // default time of day and offset.
  return DateTimeValue{.year = year, .month = month, .day = day};
}

DateTimeValue Time(int hour, int minute, int second, int millisecond) {
  return DateTimeValue{.hour = hour, .minute = minute, .second = second, .millisecond = millisecond};
}

// The date is taken by value and only its time-of-day fields and offset are overwritten from time
// and offsetMinutes.
DateTimeValue Stamp(DateTimeValue date, const DateTimeValue& time, int offsetMinutes = 0) {
  date.hour = time.hour;
  date.minute = time.minute;
  date.second = time.second;
  date.millisecond = time.millisecond;
  date.offsetMinutes = offsetMinutes;
  return date;
}

// --- integers ----------------------------------------------------------------

TEST(DigitTest, DigitMustComeBeforeAnyLetter) {
  // Blanks, a sign or '$' may stand before the first digit and anything may follow it, but a
  // letter before any digit, or no digit at all, fails.
  const struct { const char* text; bool passes; } cases[] = {
      {"123", true}, {"-5", true}, {"  7", true}, {"$5", true}, {"+1", true},
      {"1abc", true}, {"abc1", false}, {"x", false}, {"", false}, {"-", false}, {" ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PassesDigitTest(c.text), c.passes) << '"' << c.text << '"';
}

TEST(IntegerForm, CLibraryConversion) {
  constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* text;
    FieldKind kind;
    std::optional<std::int64_t> value;
  } cases[] = {
      {" -12", FieldKind::Int32, -12},
      {"12abc", FieldKind::Int32, 12},
      {"+5", FieldKind::Int32, 5},
      {"00123", FieldKind::Int32, 123},
      {"0x1F", FieldKind::Int32, 0},
      {"abc", FieldKind::Int32, std::nullopt},
      {"", FieldKind::Int32, std::nullopt},
      {"-", FieldKind::Int32, std::nullopt},
      {"99999999999", FieldKind::Int32, kMax32},
      {"-99999999999", FieldKind::Int32, kMin32},
      {"99999999999", FieldKind::Int64, 99999999999},
      {"99999999999999999999", FieldKind::Int64, kMax64},
      {"-99999999999999999999", FieldKind::Int64, kMin64},
      // Around the nine digits read the short way, and narrow fields.
      {"999999999", FieldKind::UInt32, 999999999},
      {"2147483648", FieldKind::Int32, kMax32},
      {"4294967296", FieldKind::UInt32, 4294967295},
      {"300", FieldKind::UInt8, 44},
      {"40000", FieldKind::Int16, -25536},
  };
  for (const auto& c : cases) {
    std::int64_t value = 4711;
    // 32- and 64-bit kinds clamp at their limits ("99999999999" as Int32 gives kMax32,
    // "4294967296" as UInt32 gives 4294967295), while the narrow kinds wrap: 300 as UInt8 is 300 -
    // 256 = 44 and 40000 as Int16 is 40000 - 65536 = -25536. "0x1F" reads only its leading 0.
    const bool present = ParseInteger(c.text, c.kind, value);
    EXPECT_EQ(present, c.value.has_value()) << '"' << c.text << '"';
    if (present && c.value) {
      EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
    }
  }
}

// --- booleans and numbers ----------------------------------------------------

TEST(BooleanForm, FirstLetterDecides) {
  // The first letter decides: T or t gives true, any other character, even the digit 1, gives
  // false, and only empty text is null.
  const struct { const char* text; std::optional<bool> value; } cases[] = {
      {"TRUE", true}, {"true", true}, {"T", true}, {"tx", true},
      {"FALSE", false}, {"no", false}, {"x", false}, {"1", false}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    bool value = false;
    const bool present = ParseBoolean(c.text, value);
    EXPECT_EQ(present, c.value.has_value()) << '"' << c.text << '"';
    if (present && c.value) {
      EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
    }
  }
}

TEST(FloatForm, DecimalPointAndExponent) {
  // Reading stops at the first byte that cannot continue the number, so "1,5" gives 1 and "1.2.3"
  // gives 1.2; leading blanks and a plus sign are accepted.
  const struct { const char* text; double value; } cases[] = {
      {"1.5", 1.5},     {"-2.5E3", -2500.0}, {"2.5e-3", 0.0025}, {" +3.25", 3.25},
      {"7", 7.0},       {"1,5", 1.0},        {"1.2.3", 1.2},     {"1E+2", 100.0},
      {"-0.125", -0.125},
  };
  for (const auto& c : cases) {
    double value = -1;
    ASSERT_TRUE(ParseFloat(c.text, value)) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  // Without a digit before the exponent or letters, the text holds no float.
  for (const char* text : {"", "abc", "-", "e5", "x1.5"}) {
    double value = 0;
    EXPECT_FALSE(ParseFloat(text, value)) << '"' << text << '"';
  }
}

TEST(FloatForm, UsesEighteenSignificantDigits) {
  double value = 0;
  // Digits past the eighteenth still count for the magnitude.
  ASSERT_TRUE(ParseFloat("123456789012345678901234567890", value));
  // Thirty digits: only the first eighteen are significant, but the other twelve still raise the
  // exponent, giving about 1.2345678901234568e29.
  EXPECT_DOUBLE_EQ(value, 1.2345678901234568e29);
  ASSERT_TRUE(ParseFloat("0.000000000000000000001234", value));
  EXPECT_DOUBLE_EQ(value, 1.234e-21);

  // 1 + 2^-53 lies at 1.000000000000000111...: the nineteenth digit would tip
  // the value over the half-way point, the eighteenth does on its own.
  ASSERT_TRUE(ParseFloat("1.000000000000000112", value));
  // Cut to eighteen digits this is 1.00000000000000011, below 1 + 2^-53, so it rounds down to 1.
  EXPECT_EQ(value, 1.0);
  ASSERT_TRUE(ParseFloat("1.00000000000000012", value));
  EXPECT_EQ(value, 1.0000000000000002);
}

// Short numbers are read without a detour through text; they must come out
// bit for bit as reading the text does, at the edges of exactness too.
TEST(FloatForm, ShortNumbersReadAsTheTextReads) {
  // A fixed seed makes the twenty thousand random texts the same on every run.
  std::uint64_t state = 12345;
  const auto next = [&state] {
    // Each call advances the state by a multiply and add modulo 2^64 and returns its top 31 bits.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
  };
  // Hand-picked edges: fifteen and sixteen digits, 2^53 + 1, which no double holds exactly,
  // decimals with no exact binary value, and large and small exponents.
  std::vector<std::string> texts = {"999999999999999",
                                    "0.999999999999999",
                                    "123456789012345e22",
                                    "1234567890123456e-22",
                                    "9007199254740993",
                                    "0.1",
                                    "4.35",
                                    "1e23",
                                    "1e-23"};
  for (int i = 0; i < 20000; ++i) {
    // Up to eighteen digits: all of them count (see above).
    std::string digits = std::to_string(1 + next() % 999999999);
    digits += std::to_string(next() % 1000000000);
    // Keeps between 1 and eighteen digits, the amount ParseFloat counts fully.
    digits.resize(1 + next() % std::min<std::size_t>(digits.size(), 18));
    // The point may stand anywhere, from before the first digit to after the last: digits "12345"
    // give ".12345" at 0 and "12345." at 5.
    const std::size_t point = next() % (digits.size() + 1);
    std::string text(digits, 0, point);
    text += '.';
    text.append(digits, point);
    if (next() % 3 == 0) {
      text += 'e';
      // About a third of the texts get an exponent from -25 to 24.
      text += std::to_string(static_cast<int>(next() % 50) - 25);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    // std::from_chars rounds correctly, so it is the reference the fast path must match bit for
    // bit.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    double value = -1;
    ASSERT_TRUE(ParseFloat(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
}

// The canonical text drops what follows the number and blanks between digits, and keeps the sign
// only on a nonzero value.
TEST(DecimalForm, CanonicalText) {
  const struct { const char* text; const char* canonical; } cases[] = {
      {"12.5", "12.5"}, {"-3", "-3"}, {"-0.5", "-0.5"}, {"123.45xyz", "123.45"},
      {"1 234.5", "1234.5"}, {" 42", "42"}, {"1.2.3", "1.2"},
  };
  for (const auto& c : cases) {
    std::string canonical;
    ASSERT_TRUE(ParseDecimal(c.text, canonical)) << c.text;
    EXPECT_EQ(canonical, c.canonical) << c.text;
  }
  for (const char* text : {"", "abc", "-"}) {
    std::string canonical;
    EXPECT_FALSE(ParseDecimal(text, canonical)) << '"' << text << '"';
  }
}

// Leading zeros, signs, blanks and the 64-digit limit: the canonical text is
// the same however it is built.
TEST(DecimalForm, TrickyInputs) {
  const std::string sixtyOnes(60, '1');
  const std::string seventyZeros(70, '0');
  // A sign is read only as '-' before the digits; "--5", "+5", "$12" and a tab still give true but
  // with the value "0". Of the first 64 digits, trailing fractional zeros are trimmed: sixty ones
  // plus "0" and ".050" reach 64 digits and end as "0.05".
  const struct {
    std::string text;
    std::string canonical;
  } cases[] = {
      {"007.50", "7.5"},
      {"100.00", "100"},
      {"0.", "0"},
      {"5.", "5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {". 5", "0.5"},
      {"-0", "0"},
      {"-0.000", "0"},
      {"-000.0100", "-0.01"},
      {"-0.0001", "-0.0001"},
      {"1 2 3", "123"},
      {"- 5", "-5"},
      {" - 5", "-5"},
      {"1 . 5", "1.5"},
      {"5-3", "5"},
      {"--5", "0"},
      {"+5", "0"},
      {"$12", "0"},
      {"\t5", "0"},
      {"1..2", "1"},
      {"1.2.3", "1.2"},
      {"12a34", "12"},
      {"1.5e3", "1.5"},
      // Only the first 64 digits count, wherever the point stands.
      {"1" + seventyZeros, "1" + std::string(63, '0')},
      {seventyZeros + "5", "0"},
      {"-" + seventyZeros + ".5", "0"},
      {sixtyOnes + ".123456", sixtyOnes + ".1234"},
      {"-" + sixtyOnes + "0.0500", "-" + sixtyOnes + "0.05"},
  };
  for (const auto& c : cases) {
    // "stale" proves the result replaces what the string held instead of being appended to it.
    std::string canonical = "stale";
    ASSERT_TRUE(ParseDecimal(c.text, canonical)) << c.text;
    EXPECT_EQ(canonical, c.canonical) << c.text;
  }
}

// --- dates and times ---------------------------------------------------------

TEST(DateForm, DigitsWithOrWithoutSeparators) {
  // Eight digits in a row, or year, month and day split by '-' or '/'; a one-digit day is accepted
  // when separated.
  const struct { const char* text; DateTimeValue value; } cases[] = {
      {"20171208", Date(2017, 12, 8)},
      {"2017-12-08", Date(2017, 12, 8)},
      {"2017/12/8", Date(2017, 12, 8)},
      {"19990101", Date(1999, 1, 1)},
      {"2000-02-29", Date(2000, 2, 29)},
  };
  for (const auto& c : cases) {
    DateTimeValue value;
    ASSERT_TRUE(ParseDate(c.text, value)) << c.text;
    EXPECT_EQ(Show(value), Show(c.value)) << c.text;
  }
}

TEST(DateForm, TwoDigitYearIsAccepted) {
  DateTimeValue value;
  // Only month and day are checked; the year a two-digit form yields is not asserted.
  ASSERT_TRUE(ParseDate("17-12-08", value));
  EXPECT_EQ(value.month, 12);
  EXPECT_EQ(value.day, 8);
}

TEST(DateForm, ImpossibleDatesAreNull) {
  // Month 13, day 32, a one-digit month, a missing day, and years of three or one digits all make
  // the date null.
  for (const char* text : {"2017-13-01", "20171301", "2017-12-32", "2017-1-08", "2017-12",
                           "017-12-08", "1-12-08", "abc", ""}) {
    DateTimeValue value;
    EXPECT_FALSE(ParseDate(text, value)) << '"' << text << '"';
  }
}

TEST(TimeForm, SecondsTimesThousandPlusMilliseconds) {
  // After the second colon the digits are seconds times a thousand plus milliseconds; an hour,
  // minute or second out of range still gives a present value, set to midnight.
  const struct { const char* text; DateTimeValue value; } cases[] = {
      {"12:34:56789", Time(12, 34, 56, 789)},
      {"23:59:59999", Time(23, 59, 59, 999)},
      {"00:00:00001", Time(0, 0, 0, 1)},
      {"12:34:5", Time(12, 34, 50, 0)},   // padded on the right
      {"08:05:03", Time(8, 5, 3, 0)},
      {"25:00:00000", Time(0, 0, 0, 0)},  // out of range: midnight
      {"12:60:00000", Time(0, 0, 0, 0)},
      {"12:34:60000", Time(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    DateTimeValue value;
    ASSERT_TRUE(ParseTime(c.text, value)) << c.text;
    EXPECT_EQ(Show(value), Show(c.value)) << c.text;
  }
  for (const char* text : {"", "abc"}) {
    DateTimeValue value;
    EXPECT_FALSE(ParseTime(text, value)) << '"' << text << '"';
  }
}

TEST(DateTimeForm, TimeFollowsOnlyAfterT) {
  // The time is read only after a 'T'; another separator or an impossible time keeps the date with
  // the default time, while an impossible date makes the whole value null.
  const struct { const char* text; DateTimeValue value; } cases[] = {
      {"20171208T12:34:56789", Stamp(Date(2017, 12, 8), Time(12, 34, 56, 789))},
      {"2017-12-08T01:02:03000", Stamp(Date(2017, 12, 8), Time(1, 2, 3, 0))},
      {"20171208", Date(2017, 12, 8)},
      {"20171208X12:34:56789", Date(2017, 12, 8)},
      {"20171208T25:00:00000", Date(2017, 12, 8)},
  };
  for (const auto& c : cases) {
    DateTimeValue value;
    ASSERT_TRUE(ParseDateTime(c.text, value)) << c.text;
    EXPECT_EQ(Show(value), Show(c.value)) << c.text;
  }
  DateTimeValue value;
  EXPECT_FALSE(ParseDateTime("2017-13-08T12:00:00000", value));
}

TEST(SqlTimestampForm, FixedPositions) {
  DateTimeValue value;
  // The second argument says whether an offset follows: "+02:00" gives 120 minutes and "-05:30"
  // gives -(5 × 60 + 30) = -330.
  ASSERT_TRUE(ParseSqlTimestamp("20171208T12:34:56789", false, value));
  EXPECT_EQ(Show(value), Show(Stamp(Date(2017, 12, 8), Time(12, 34, 56, 789))));

  ASSERT_TRUE(ParseSqlTimestamp("20171208T12:34:56789+02:00", true, value));
  EXPECT_EQ(Show(value), Show(Stamp(Date(2017, 12, 8), Time(12, 34, 56, 789), 120)));

  ASSERT_TRUE(ParseSqlTimestamp("20171208T12:34:56789-05:30", true, value));
  EXPECT_EQ(Show(value), Show(Stamp(Date(2017, 12, 8), Time(12, 34, 56, 789), -330)));

  EXPECT_FALSE(ParseSqlTimestamp("abc", false, value));
}

TEST(DateTimeValue, PackRoundTrips) {
  // Year 1 and year 9999 at the last millisecond of the day bound what Pack must hold without
  // loss.
  const DateTimeValue values[] = {
      Date(2017, 12, 8),
      Stamp(Date(1, 1, 1), Time(0, 0, 0, 0)),
      Stamp(Date(9999, 12, 31), Time(23, 59, 59, 999)),
      Stamp(Date(2017, 12, 8), Time(12, 34, 56, 789)),
  };
  for (const auto& v : values) EXPECT_EQ(Show(DateTimeValue::Unpack(v.Pack())), Show(v));
}

// --- bytes and text ----------------------------------------------------------

// Padding ends its group, so groups joined after padding decode apart;
// other bytes outside the alphabet are passed over.
TEST(BytesForm, Base64GroupsEndAtTheirPadding) {
  // "QQ==QUJD" gives "A" and then "ABC", because each group is decoded on its own; a lone "Q" and
  // bare padding give no bytes.
  const struct { const char* text; std::string bytes; } cases[] = {
      {"SGVsbG8=", "Hello"},
      {"SGVs\r\nbG8", "Hello"},
      {"QQ==QUJD", "AABC"},
      {"QUI=QQ==", "ABA"},
      {" QUJD ", "ABC"},
      {"QQ", "A"},
      {"Q", ""},
      {"====", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    DecodeBytes(c.text, out);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(AnsiText, ReferencesAndCodePage) {
  // Numeric references keep only the low eight bits of their code, so 8364, that is 0x20AC, gives
  // 0xAC; UTF-8 characters the code page lacks become '?', and an '&' that starts no known
  // reference stays.
  const struct { const char* raw; std::string bytes; } cases[] = {
      {"a&amp;b&lt;c&#65;&#x42;", "a&b<cAB"},
      {"&gt;&quot;&apos;", ">\"'"},
      {"x&y", "x&y"},              // no reference starts with y
      {"&#8364;", "\xAC"},         // low eight bits of the code
      {"&#x20AC;", "\xAC"},
      {"&#228;", "\xE4"},
      {"&#0065;", "A"},
      {"&#xFF;", "\xFF"},
      {"Grüße", "Gr\xFC\xDF" "e"},
      {"€™", "\x80\x99"},
      {"a中b", "a?b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    DecodeAnsiText(c.raw, out);
    EXPECT_EQ(out, c.bytes) << c.raw;
  }
}

TEST(AnsiText, NamedReferencesAreRecognisedByTheirFirstLetters) {
  // The letter after '&' picks the reference, then its usual length is skipped.
  const struct { const char* raw; const char* bytes; } cases[] = {
      {"&lxyzW", "<zW"},       // "&lt;" is four long
      {"&gabc;", ">c;"},
      {"&qu12345", "\"45"},    // "&quot;" is six long
      {"&ap1234Z", "'4Z"},     // "&apos;" is six long
      {"&am123Z", "&3Z"},      // "&amp;" is five long
      {"&aXYZW", "&W"},        // 'a' not followed by 'p': ampersand
      {"x&l", "x<"},           // skipping stops at the end of the text
      {"&#65x;B", "AB"},       // a numeric reference runs to the next ';'
      {"&#x41zz;B", "AB"},
  };
  for (const auto& c : cases) {
    std::string out;
    DecodeAnsiText(c.raw, out);
    EXPECT_EQ(out, c.bytes) << c.raw;
  }
}

// Up to seven decimal digits are read the short way; longer references and
// ones the text cuts short take the general reading.
TEST(AnsiText, LongAndCutShortDecimalReferences) {
  std::string out;
  DecodeAnsiText("&#0000066;&#16777281;B&#66", out);  // 16777281 = 0x1000041: its low 24 bits
  EXPECT_EQ(out, "BABB");
}

TEST(AnsiText, AppendsToOutput) {
  // Decoded bytes go behind what out already holds.
  std::string out = "ab";
  DecodeAnsiText("c&amp;", out);
  EXPECT_EQ(out, "abc&");
}

// The return value counts UTF-16 units; a numeric reference keeps its low sixteen bits and gives
// one unit, so 0x1F600 becomes U+F600, written as three UTF-8 bytes.
TEST(WideText, ReferencesGiveOneUtf16Unit) {
  const struct { const char* raw; const char* utf8; std::size_t units; } cases[] = {
      {"&#8364;uro", "€uro", 4},
      {"ä中", "ä中", 2},
      {"a&lt;b", "a<b", 3},
      {"&#x1F600;", "\xEF\x98\x80", 1},  // low sixteen bits: U+F600
      {"&#65;&#x42;", "AB", 2},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeWideText(c.raw, out), c.units) << c.raw;
    EXPECT_EQ(out, c.utf8) << c.raw;
  }
}

// --- vocabulary --------------------------------------------------------------

TEST(FieldTypeNames, LaxMatching) {
  // Names match without regard to case, and text after a recognised name is ignored ("i4xyz" is
  // Int32); "i", "int" and "ui" take the 32-bit forms, and "f" and "float" mean Fixed.
  const struct { const char* name; FieldType type; } cases[] = {
      {"string", FieldType::String},          {"STRING", FieldType::String},
      {"string.uni", FieldType::WideString},  {"i1", FieldType::Int8},
      {"i2", FieldType::Int16},               {"i4", FieldType::Int32},
      {"i8", FieldType::Int64},               {"i", FieldType::Int32},
      {"int", FieldType::Int32},              {"i4xyz", FieldType::Int32},
      {"I8", FieldType::Int64},               {"ui1", FieldType::UInt8},
      {"ui2", FieldType::UInt16},             {"ui4", FieldType::UInt32},
      {"ui8", FieldType::UInt64},             {"ui", FieldType::UInt32},
      {"uint", FieldType::UInt32},            {"boolean", FieldType::Boolean},
      {"r4", FieldType::Float4},              {"r8", FieldType::Float8},
      {"r10", FieldType::Float10},            {"fixed", FieldType::Fixed},
      {"float", FieldType::Fixed},            {"f", FieldType::Fixed},
      {"fixedFMT", FieldType::FixedFMT},      {"FIXEDFMT", FieldType::FixedFMT},
      {"date", FieldType::Date},              {"time", FieldType::Time},
      {"dateTime", FieldType::DateTime},      {"SQLdateTime", FieldType::SQLDateTime},
      {"SQLdateTimeOffset", FieldType::SQLDateTimeOffset},
      {"bin.hex", FieldType::BinHex},         {"nested", FieldType::Nested},
      {"IntArray", FieldType::IntArray},      {"UIntArray", FieldType::UIntArray},
  };
  for (const auto& c : cases) {
    FieldType type = FieldType::Nested;
    ASSERT_TRUE(LookupFieldType(c.name, type)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  for (const char* name : {"struct", "xyz", "", "number"}) {
    FieldType type = FieldType::String;
    EXPECT_FALSE(LookupFieldType(name, type)) << '"' << name << '"';
  }
}

TEST(ParameterTypes, ChosenByName) {
  // Lookup ignores case and any name not listed falls back to String.
  const struct { const char* name; FieldType type; } cases[] = {
      {"WIDTH", FieldType::Int16},           {"width", FieldType::Int16},
      {"DECIMALS", FieldType::Int16},        {"LCID", FieldType::Int16},
      {"UPDATEMODE", FieldType::Int16},      {"AUTOINCVALUE", FieldType::Int32},
      {"DEFAULT_ORDER", FieldType::UIntArray}, {"PRIMARY_KEY", FieldType::UIntArray},
      {"UNIQUE_KEY", FieldType::UIntArray},  {"CHANGE_LOG", FieldType::UIntArray},
      {"MD_SEMANTICS", FieldType::UIntArray}, {"MD_FIELDLINKS", FieldType::IntArray},
      {"READONLY", FieldType::Boolean},      {"DATASET_DELTA", FieldType::Boolean},
      {"CALCULATED", FieldType::Boolean},    {"DELTA", FieldType::Boolean},
      {"SUBTYPE", FieldType::String},        {"TABLENAME", FieldType::String},
      {"MINVALUE", FieldType::String},       {"FIELDNAME", FieldType::String},
      {"ANYTHING", FieldType::String},
  };
  for (const auto& c : cases) EXPECT_EQ(ParameterType(c.name), c.type) << c.name;
}

TEST(Subtypes, NamesIgnoreCase) {
  EXPECT_EQ(LookupSubtype("Text"), Subtype::Text);
  EXPECT_EQ(LookupSubtype("TEXT"), Subtype::Text);
  EXPECT_EQ(LookupSubtype("WideText"), Subtype::WideText);
  EXPECT_EQ(LookupSubtype("dBASEOle"), Subtype::dBASEOle);
  EXPECT_EQ(LookupSubtype("FixedChar"), Subtype::FixedChar);
  EXPECT_EQ(LookupSubtype("Guid"), Subtype::Guid);
  EXPECT_EQ(LookupSubtype("Money"), Subtype::Money);
  EXPECT_EQ(LookupSubtype("Autoinc"), Subtype::Autoinc);
}

TEST(Kinds, SubtypeRefinesType) {
  // The subtype refines BinHex into memo, wide memo, blob, variable-length or fixed bytes, and the
  // same subtype can lead elsewhere: Money makes a Float8 a Currency but a BinHex VarBytes.
  const struct { FieldType type; Subtype subtype; FieldKind kind; } cases[] = {
      {FieldType::BinHex, Subtype::Text, FieldKind::Memo},
      {FieldType::BinHex, Subtype::WideText, FieldKind::WideMemo},
      {FieldType::BinHex, Subtype::Binary, FieldKind::Blob},
      {FieldType::BinHex, Subtype::Graphics, FieldKind::Blob},
      {FieldType::BinHex, Subtype::HMemo, FieldKind::Blob},
      {FieldType::BinHex, Subtype::Money, FieldKind::VarBytes},
      {FieldType::BinHex, Subtype::Other, FieldKind::VarBytes},
      {FieldType::BinHex, Subtype::None, FieldKind::Bytes},
      {FieldType::String, Subtype::FixedChar, FieldKind::FixedChar},
      {FieldType::String, Subtype::Guid, FieldKind::Guid},
      {FieldType::String, Subtype::None, FieldKind::String},
      {FieldType::Int32, Subtype::Autoinc, FieldKind::AutoInc},
      {FieldType::Int32, Subtype::None, FieldKind::Int32},
      {FieldType::Float8, Subtype::Money, FieldKind::Currency},
      {FieldType::Float8, Subtype::None, FieldKind::Float8},
      {FieldType::WideString, Subtype::None, FieldKind::WideString},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOf(c.type, c.subtype), c.kind)
        << static_cast<int>(c.type) << '/' << static_cast<int>(c.subtype);
  }
}

TEST(Kinds, IntegerSizes) {
  // The size is the integer's width in bytes, AutoInc counting as a 4-byte integer, and zero for
  // any kind that is not an integer.
  EXPECT_EQ(IntegerSize(FieldKind::Int8), 1);
  EXPECT_EQ(IntegerSize(FieldKind::UInt8), 1);
  EXPECT_EQ(IntegerSize(FieldKind::Int16), 2);
  EXPECT_EQ(IntegerSize(FieldKind::UInt16), 2);
  EXPECT_EQ(IntegerSize(FieldKind::Int32), 4);
  EXPECT_EQ(IntegerSize(FieldKind::AutoInc), 4);
  EXPECT_EQ(IntegerSize(FieldKind::UInt32), 4);
  EXPECT_EQ(IntegerSize(FieldKind::Int64), 8);
  EXPECT_EQ(IntegerSize(FieldKind::UInt64), 8);
  EXPECT_EQ(IntegerSize(FieldKind::String), 0);
  EXPECT_EQ(IntegerSize(FieldKind::Float8), 0);
}

}  // namespace
}  // namespace velm::datapacket
