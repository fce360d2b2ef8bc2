/*
 * Tests the text conversion of a loaded record set: CSV field quoting, JSON string escaping,
 * shortest double text, Windows-1252 to UTF-8, the CSV and JSON form of each field kind, missing
 * values and nested records. It also covers header naming, record order, hidden rows and fields,
 * and writing through OutputSink into a string or a FILE, including a write that fails. Packets
 * are built by Packet from the test support and loaded with TClientDataSet::XMLData. ToCsv and
 * ToJsonLines return the whole text, while WriteCsv and WriteJsonLines push it into a sink; the
 * file tests check that both agree.
 */
#include "app/packet_convert.h"

#include <gtest/gtest.h>

#include "app/value_text_internal.h"

#include "support/packet_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velm::app {
namespace {

using velm::testing::Packet;


// Parsing errors from XMLData propagate to the calling test. The heap keeps the record set at one
// address for the whole test.
std::unique_ptr<TClientDataSet> Load(const std::string& text) {
  auto dataSet = std::make_unique<TClientDataSet>();
  dataSet->XMLData(text);
  return dataSet;
}

// --- quoting and escaping ----------------------------------------------------------

TEST(CsvField, QuotesOnlyFieldsWithCommaQuoteOrLineBreak) {
  // Only a comma, double quote, CR or LF forces quotes; semicolons, single quotes and non-ASCII
  // text stay bare. Two cases put the comma as the 8th byte and right after the first 16 bytes, to
  // test both boundaries.
  const struct {
    std::string_view text, csv;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"semi;colon and 'single' quotes", "semi;colon and 'single' quotes"},
      {"Größe", "Größe"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
      {"8 bytes,then more", "\"8 bytes,then more\""},
      {"sixteen bytes ok,", "\"sixteen bytes ok,\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCsvText(c.text, TextEncoding::kUtf8, out);
    EXPECT_EQ(out, c.csv) << "text: " << c.text;
  }
}

TEST(JsonString, EscapesQuoteBackslashAndEveryControlCharacter) {
  const struct {
    std::string_view text, json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"tab\tcr\rlf\n", R"("tab\u0009cr\u000dlf\u000a")"},
      {std::string_view("nul\0end", 7), R"("nul\u0000end")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"€ При", R"("€ При")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonText(c.text, TextEncoding::kUtf8, out);
    EXPECT_EQ(out, c.json) << "text: " << c.text;
  }
}

// --- floating-point numbers ----------------------------------------------------------

std::string ToCharsText(double value) {
  // to_chars with no format argument writes the shortest text that reads back to the same double;
  // this is the reference. 64 bytes is more than any double needs.
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

std::string ShortestText(double value) {
  // The leading "x" checks that AppendShortestDouble appends rather than overwrites; substr(1)
  // drops it again.
  std::string out = "x";  // appended to, never replaced
  AppendShortestDouble(value, out);
  return out.substr(1);
}

TEST(FloatText, ShortestTextIsExactlyWhatToCharsWrites) {
  // Fixed against scientific text on both sides of their tie, decimals that
  // no short text reads back to, the ends of the short way and what it
  // leaves to the general one.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The list includes signed zeros, the smallest subnormal, a value past 2^53, infinities and NaN,
  // so the special forms must match too.
  const double cases[] = {177.45,
                          -87307.73,
                          0.5,
                          0.05,
                          0.001,
                          0.0001,
                          0.00012,
                          1.5e-8,
                          1e-9,
                          1234567.8,
                          10,
                          100,
                          1000,
                          10000,
                          100000,
                          120000,
                          1200000,
                          123456789,
                          1e14,
                          999999999999999,
                          1e15,
                          123456789012345.6,
                          0.1 + 0.2,
                          1.0 / 3,
                          2.0 / 3,
                          -0.0,
                          0.0,
                          1e300,
                          5e-324,
                          9007199254740993.0,
                          0.30000000000000004,
                          kInfinity,
                          -kInfinity,
                          std::numeric_limits<double>::quiet_NaN()};
  for (const double value : cases) {
    EXPECT_EQ(ShortestText(value), ToCharsText(value)) << ToCharsText(value);
  }
  // Decimals of every length and number of places, and arbitrary bits.
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 200000; ++i) {
    // From 0 up to 16 decimal digits.
    const auto digits = static_cast<double>(random() % 10'000'000'000'000'000ULL);
    // Divides by 10^0 to 10^19, so the digits take any number of decimal places, and the sign
    // alternates.
    const double decimal = (i % 2 ? -1 : 1) * digits / std::pow(10.0, static_cast<int>(random() % 20));
    // Multiplying by up to 10^11 and rounding gives whole numbers of many sizes.
    const double scaled = std::round(decimal * std::pow(10.0, static_cast<int>(random() % 12)));
    // Random bit patterns also reach subnormals, infinities and NaNs.
    const std::uint64_t bits = random();
    double arbitrary;
    std::memcpy(&arbitrary, &bits, sizeof arbitrary);
    for (const double value :
         {decimal, scaled, arbitrary, static_cast<double>(static_cast<float>(decimal))}) {
      // ASSERT stops at the first mismatch instead of reporting thousands.
      ASSERT_EQ(ShortestText(value), ToCharsText(value)) << ToCharsText(value);
    }
  }
}

// Windows-1252 bytes leave as UTF-8 wherever they stand among ASCII runs.
TEST(Cp1252Text, HighBytesAnywhereBecomeUtf8InCsvAndJson) {
  const struct {
    std::string_view text, utf8;
  } cases[] = {
      {"plain ascii only", "plain ascii only"},
      {"Stra\xDF"
       "e",
       "Straße"},
      {"\xC4rger", "Ärger"},
      {"Gr\xF6\xDF"
       "e",
       "Größe"},
      {"\x80\x80\x80", "€€€"},
      {"end\xFC", "endü"},
      {"a long ASCII run of more than eight bytes, then \x93quoted\x94",
       "a long ASCII run of more than eight bytes, then “quoted”"},
  };
  for (const auto& c : cases) {
    std::string csv, json;
    AppendCsvText(c.text, TextEncoding::kCp1252, csv);
    AppendJsonText(c.text, TextEncoding::kCp1252, json);
    // The expected CSV is quoted only when the converted text holds a comma; the last case does.
    const bool quoted = c.utf8.find(',') != std::string_view::npos;
    EXPECT_EQ(csv, quoted ? "\"" + std::string(c.utf8) + "\"" : std::string(c.utf8)) << c.utf8;
    EXPECT_EQ(json, "\"" + std::string(c.utf8) + "\"") << c.utf8;
  }
}

// --- values --------------------------------------------------------------------------

struct ValueCase {
  const char* field;  // attributes of FIELD besides attrname
  const char* value;  // attribute text in the record
  const char* csv;
  const char* json;
};

// One entry per field kind and form. Integers, booleans and numbers stay bare in JSON, while
// dates, times and strings are quoted. Leading and trailing zeros of fixed values are dropped, so
// "-00123.450" becomes -123.45. The last three time digits are milliseconds and are left out when
// zero. A date alone gets T00:00:00. 1e999 overflows to infinity, which gives inf in CSV and null
// in JSON. Spaces are removed from Binary text, and string.uni references are read as Unicode code
// points.
const ValueCase kValueCases[] = {
    {R"(fieldtype="string" WIDTH="30")", "Stra&#223;e &amp; &quot;Caf&#233;&quot;",
     R"("Straße & ""Café""")", R"("Straße & \"Café\"")"},
    {R"(fieldtype="string" WIDTH="10")", "&#128;&#150;&#255;", "€–ÿ", R"("€–ÿ")"},
    {R"(fieldtype="string" WIDTH="10")", "a, b", R"("a, b")", R"("a, b")"},
    {R"(fieldtype="string" WIDTH="10")", "", "", R"("")"},
    {R"(fieldtype="string" WIDTH="4" SUBTYPE="FixedChar")", "AB", "AB", R"("AB")"},
    {R"(fieldtype="string" WIDTH="38" SUBTYPE="Guid")", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
     "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")"},
    {R"(fieldtype="string.uni" WIDTH="40")", "&#8364; &#1055;&#1088;&#1080;", "€ При", R"("€ При")"},
    {R"(fieldtype="string.uni" WIDTH="40")", "a&#013;&#010;b", "\"a\r\nb\"", R"("a\u000d\u000ab")"},
    {R"(fieldtype="i1")", "-128", "-128", "-128"},
    {R"(fieldtype="i2")", "-300", "-300", "-300"},
    {R"(fieldtype="i4")", "2147483647", "2147483647", "2147483647"},
    {R"(fieldtype="i8")", "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
    {R"(fieldtype="ui1")", "255", "255", "255"},
    {R"(fieldtype="ui2")", "65535", "65535", "65535"},
    {R"(fieldtype="ui4")", "4294967295", "4294967295", "4294967295"},
    {R"(fieldtype="ui8")", "18446744073709551615", "18446744073709551615", "18446744073709551615"},
    {R"(fieldtype="i4" SUBTYPE="Autoinc")", "7", "7", "7"},
    {R"(fieldtype="boolean")", "TRUE", "true", "true"},
    {R"(fieldtype="boolean")", "FALSE", "false", "false"},
    {R"(fieldtype="r4")", "0.1", "0.1", "0.1"},
    {R"(fieldtype="r8")", "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
    {R"(fieldtype="r8")", "-1.5E-7", "-1.5e-07", "-1.5e-07"},
    {R"(fieldtype="r8")", "100", "100", "100"},
    {R"(fieldtype="r8")", "1e20", "1e+20", "1e+20"},
    {R"(fieldtype="r8")", "1e999", "inf", "null"},
    {R"(fieldtype="r10")", "3.25", "3.25", "3.25"},
    {R"(fieldtype="r8" SUBTYPE="Money")", "19.99", "19.99", "19.99"},
    {R"(fieldtype="fixed" WIDTH="10" DECIMALS="2")", "-00123.450", "-123.45", "-123.45"},
    {R"(fieldtype="fixedFMT" WIDTH="8" DECIMALS="3")", "7", "7", "7"},
    {R"(fieldtype="date")", "20171208", "2017-12-08", R"("2017-12-08")"},
    {R"(fieldtype="time")", "12:34:56789", "12:34:56.789", R"("12:34:56.789")"},
    {R"(fieldtype="time")", "08:05:00000", "08:05:00", R"("08:05:00")"},
    {R"(fieldtype="time")", "00:00:00007", "00:00:00.007", R"("00:00:00.007")"},
    {R"(fieldtype="dateTime")", "20171208T08:05:00000", "2017-12-08T08:05:00", R"("2017-12-08T08:05:00")"},
    {R"(fieldtype="dateTime")", "20171208", "2017-12-08T00:00:00", R"("2017-12-08T00:00:00")"},
    {R"(fieldtype="SQLdateTime")", "20171208T23:59:59999", "2017-12-08T23:59:59.999",
     R"("2017-12-08T23:59:59.999")"},
    {R"(fieldtype="SQLdateTimeOffset")", "20171208T12:00:00000-05:30", "2017-12-08T12:00:00-05:30",
     R"("2017-12-08T12:00:00-05:30")"},
    {R"(fieldtype="SQLdateTimeOffset")", "20171208T12:00:00000+01:00", "2017-12-08T12:00:00+01:00",
     R"("2017-12-08T12:00:00+01:00")"},
    {R"(fieldtype="bin.hex" WIDTH="4")", "3q2+7w==", "3q2+7w==", R"("3q2+7w==")"},
    {R"(fieldtype="bin.hex" WIDTH="8" SUBTYPE="Varying")", "AAEC", "AAEC", R"("AAEC")"},
    {R"(fieldtype="bin.hex" SUBTYPE="Binary")", "SGVs bG8=", "SGVsbG8=", R"("SGVsbG8=")"},
    {R"(fieldtype="bin.hex" SUBTYPE="Text")", "Zeile 1&#013;&#010;Zeile 2", "\"Zeile 1\r\nZeile 2\"",
     R"("Zeile 1\u000d\u000aZeile 2")"},
    {R"(fieldtype="bin.hex" SUBTYPE="WideText")", "&#220;ber", "Über", R"("Über")"},
};

// Each case builds a packet with a single field V and one row, so CSV is "V", CRLF, the value and
// CRLF, and JSON is one object.
TEST(ValueText, EachKindInCsvAndJson) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(std::string(c.field) + " value " + c.value);
    const std::string fields = std::string(R"(<FIELD attrname="V" )") + c.field + "/>";
    const std::string rows = std::string(R"(<ROW V=")") + c.value + R"("/>)";
    const auto dataSet = Load(Packet(fields, rows));
    EXPECT_EQ(ToCsv(*dataSet), std::string("V\r\n") + c.csv + "\r\n");
    EXPECT_EQ(ToJsonLines(*dataSet), std::string(R"({"V":)") + c.json + "}\n");
  }
}

// One field F0, F1 and so on per value case, and a single empty ROW. Every value is missing, so
// the CSV row is count-1 commas and every JSON member is null.
TEST(ValueText, MissingValuesAreEmptyInCsvAndNullInJson) {
  std::string fields;
  std::string expectedJson = "{";
  const std::size_t count = std::size(kValueCases);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = std::string("F").append(std::to_string(i));
    fields += "<FIELD attrname=\"" + name + "\" " + kValueCases[i].field + "/>";
    expectedJson += (i == 0 ? "\"" : ",\"") + name + "\":null";
  }
  const auto dataSet = Load(Packet(fields, "<ROW/>"));

  const std::string csv = ToCsv(*dataSet);
  // Skips the header line, which holds the field names.
  EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), std::string(count - 1, ',') + "\r\n");
  EXPECT_EQ(ToJsonLines(*dataSet), expectedJson + "}\n");
}

// Nested rows appear as elements named ROW plus the field name, such as ROWITEMS and ROWPARTS. A
// nested field that is absent gives null, and one present but empty gives []. In CSV the nested
// value is the same JSON array text, quoted as one field.
TEST(ValueText, NestedRecordsBecomeJsonArrays) {
  const std::string fields =
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="ITEMS" fieldtype="nested"><FIELDS>)"
      R"(<FIELD attrname="POS" fieldtype="i2"/><FIELD attrname="TEXT" fieldtype="string" WIDTH="30"/>)"
      R"(<FIELD attrname="PARTS" fieldtype="nested"><FIELDS><FIELD attrname="NO" fieldtype="string" WIDTH="10"/>)"
      R"(</FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/></FIELD>)";
  const std::string rows =
      R"(<ROW ID="1"><ITEMS><ROWITEMS POS="1" TEXT="Schraube, M4"><PARTS><ROWPARTS NO="A-1"/>)"
      R"(<ROWPARTS NO="A-2"/></PARTS></ROWITEMS><ROWITEMS POS="2" TEXT="Mutter &quot;M4&quot;"/></ITEMS></ROW>)"
      R"(<ROW ID="2"><ITEMS/></ROW>)";
  const auto dataSet = Load(Packet(fields, rows));

  const std::string items =
      R"([{"POS":1,"TEXT":"Schraube, M4","PARTS":[{"NO":"A-1"},{"NO":"A-2"}]},)"
      R"({"POS":2,"TEXT":"Mutter \"M4\"","PARTS":null}])";
  std::string quotedItems;
  AppendCsvText(items, TextEncoding::kUtf8, quotedItems);
  EXPECT_EQ(ToCsv(*dataSet), "ID,ITEMS\r\n1," + quotedItems + "\r\n2,[]\r\n");
  EXPECT_EQ(ToJsonLines(*dataSet), R"({"ID":1,"ITEMS":)" + items + "}\n" + R"({"ID":2,"ITEMS":[]})" + "\n");
}

// --- records ---------------------------------------------------------------------------

TEST(Records, HeaderHoldsVisibleFieldNamesInFieldOrder) {
  // The hidden field is left out, and fieldname replaces attrname in the header. "id" clashes with
  // "ID" despite the case and becomes "id_1".
  const std::string fields =
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="SECRET" fieldtype="i4" hidden="true"/>)"
      R"(<FIELD attrname="K1" fieldname="Größe, netto" fieldtype="i2"/><FIELD attrname="id" fieldtype="i4"/>)";
  const auto dataSet = Load(Packet(fields, R"(<ROW ID="1" SECRET="2" K1="3" id="4"/>)"));

  EXPECT_EQ(ToCsv(*dataSet), "ID,\"Größe, netto\",id_1\r\n1,3,4\r\n");
  EXPECT_EQ(ToJsonLines(*dataSet), R"({"ID":1,"Größe, netto":3,"id_1":4})" "\n");
}

TEST(Records, EmptyRowDataGivesHeaderOnly) {
  const std::string fields = R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="string" WIDTH="5"/>)";
  // With no rows, CSV still writes the header line while JSON lines write nothing.
  const auto dataSet = Load(Packet(fields, ""));

  EXPECT_EQ(ToCsv(*dataSet), "A,B\r\n");
  EXPECT_EQ(ToJsonLines(*dataSet), "");
}

TEST(Records, FollowTheRecordSetsOrderAndSkipHiddenRows) {
  const std::string fields = R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="9"/>)";
  // The row with RowState="2" is left out, and DEFAULT_ORDER="2" is expected to order the rows by
  // NAME.
  const std::string rows =
      R"(<ROW ID="1" NAME="Birne"/><ROW RowState="2" ID="2" NAME="Weg"/><ROW ID="3" NAME="Apfel"/>)";
  const auto dataSet = Load(Packet(fields, rows, R"(<PARAMS DEFAULT_ORDER="2"/>)"));

  EXPECT_EQ(ToCsv(*dataSet), "ID,NAME\r\n3,Apfel\r\n1,Birne\r\n");
}

TEST(Records, ClosedRecordSetFailsBeforeWritingAnything) {
  // A record set that is constructed but never loaded is closed; both writers must throw before
  // putting anything into the sink.
  TClientDataSet closed;
  std::string out;
  OutputSink sink(out);
  EXPECT_THROW(WriteCsv(closed, sink), EDatabaseError);
  EXPECT_THROW(WriteJsonLines(closed, sink), EDatabaseError);
  EXPECT_EQ(out, "");
}

// --- file output -------------------------------------------------------------------------

std::unique_ptr<TClientDataSet> ManyRecords(int count) {
  // Each TEXT holds a comma, escaped quotes and non-ASCII letters, so every CSV field is quoted
  // and the output spans many sink blocks.
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += "<ROW ID=\"" + std::to_string(i) + "\" TEXT=\"Zeile " + std::to_string(i) +
            ", mit &quot;Anführungszeichen&quot; und etwas Fülltext, damit viele Blöcke entstehen\"/>";
  }
  return Load(Packet(R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="TEXT" fieldtype="string" WIDTH="200"/>)",
                     rows));
}

std::string ReadBack(std::FILE* file) {
  // The writes leave the position at the end, so reading back must start from the beginning.
  std::rewind(file);
  std::string text;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

TEST(FileOutput, BlocksWrittenToAFileAddUpToTheWholeText) {
  const auto dataSet = ManyRecords(30000);  // several blocks of output
  const std::string csv = ToCsv(*dataSet);
  const std::string json = ToJsonLines(*dataSet);
  // More than two blocks of text, so at least two block boundaries are crossed.
  ASSERT_GT(csv.size(), 2 * OutputSink::kBlockSize);

  for (const bool asJson : {false, true}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    OutputSink sink(file);
    asJson ? WriteJsonLines(*dataSet, sink) : WriteCsv(*dataSet, sink);
    EXPECT_EQ(ReadBack(file), asJson ? json : csv);
    std::fclose(file);
  }
}

TEST(FileOutput, AFailedWriteRaisesEWriteError) {
  // /dev/full opens but fails every write with ENOSPC. Where it is missing, the test is skipped.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without buffering, each write reaches the device at once, so the failure surfaces during
  // WriteCsv rather than at fclose.
  std::setvbuf(full, nullptr, _IONBF, 0);
  const auto dataSet = ManyRecords(10);
  OutputSink sink(full);
  try {
    WriteCsv(*dataSet, sink);
    ADD_FAILURE() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.ClassName(), "EWriteError");
    // The message carries the system text for ENOSPC.
    EXPECT_NE(e.Message().find("No space left on device"), std::string::npos) << e.Message();
  }
  std::fclose(full);
}

}  // namespace
}  // namespace velm::app
