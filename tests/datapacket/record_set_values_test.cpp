// Records and values of a loaded record set: which rows are current, their
// order, value capacity and widths, the text of every value kind, the typed
// accessors and the cursor.
#include "datapacket/record_set.h"

#include <gtest/gtest.h>

#include "support/packet_text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace velm {
namespace {

using velm::testing::Packet;
using velm::testing::Column;

using datapacket::DateTimeValue;

// Each format set holds a short date pattern, a time pattern and a decimal separator. The German
// set yields texts such as "08.12.2017" and "1234,5", and the English set yields "12/08/2017" and
// "1234.5".
const FormatSettings kGerman{"%d.%m.%Y", "%H:%M:%S", ","};
const FormatSettings kEnglish{"%m/%d/%Y", "%H:%M:%S", "."};


// The value goes into the row text exactly as given, with no escaping, so test values such as
// "a&amp;b" reach the parser as entity references.
std::string Attribute(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + std::string(value) + "\"";
}


// Prints every member, the offset with an explicit sign, so one EXPECT_EQ compares a whole
// DateTimeValue and a failure shows readable text instead of a struct.
std::string Show(const DateTimeValue& v) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %+d", v.year, v.month,
                v.day, v.hour, v.minute, v.second, v.millisecond, v.offsetMinutes);
  return text;
}

// A record set with one field "V" and one record whose attribute V holds
// `value` (absent when there is none).
class OneValue : public ::testing::Test {
 protected:
  // The formats are set before the packet is loaded because value text depends on them.
  // fieldAttributes is pasted raw after attrname, and a missing value produces a bare <ROW/>.
  // Every call reloads the same ds_, and the tests use each returned field before the next call.
  TField& Load(std::string_view fieldAttributes, std::optional<std::string_view> value,
               const FormatSettings& formats = kGerman) {
    ds_.SetFormats(formats);
    const std::string field = "<FIELD attrname=\"V\" " + std::string(fieldAttributes) + "/>";
    const std::string row = value ? "<ROW " + Attribute("V", *value) + "/>" : "<ROW/>";
    ds_.XMLData(Packet(field, row));
    return ds_.FieldByName("V");
  }

  TClientDataSet ds_;
};

// --- which records, in which order -------------------------------------------

TEST(RecordSetRecords, RowStateBitsOneTwoAndThirtyTwoHideTheRecord) {
  // Each RowState is reused as the ID, so the expected column lists exactly the states that stay
  // visible.
  std::string rows;
  for (int state : {0, 1, 2, 3, 4, 8, 12, 16, 32, 36, 64, 128}) {
    rows += "<ROW RowState=\"" + std::to_string(state) + "\" ID=\"" + std::to_string(state) + "\"/>";
  }
  // A row with no RowState and a row with an empty RowState must both count as visible.
  rows += R"(<ROW ID="none"/><ROW RowState="" ID="empty"/>)";
  TClientDataSet ds;
  ds.XMLData(Packet(R"(<FIELD attrname="ID" fieldtype="string" WIDTH="8"/>)", rows));
  // States 1, 2, 3, 32 and 36 all contain bit 1, 2 or 32 and are hidden. Nine of the fourteen rows
  // remain.
  EXPECT_EQ(Column(ds, "ID"), "0,4,8,12,16,64,128,none,empty");
  EXPECT_EQ(ds.RecordCount(), 9u);
}

// Every Load reloads ds_ and returns the ID column, so each expectation reads the record order
// that the PARAMS produce.
class RecordOrder : public ::testing::Test {
 protected:
  // Fields: ID (1), NAME (2), N (3).
  std::string Load(std::string_view rows, std::string_view params) {
    ds_.XMLData(Packet(R"(<FIELD attrname="ID" fieldtype="i4"/>)"
                       R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="10"/>)"
                       R"(<FIELD attrname="N" fieldtype="i4"/>)",
                       rows, params));
    return Column(ds_, "ID");
  }

  TClientDataSet ds_;
};

// N is chosen so that text and numeric order differ. As text "-1","10","100","9" would give
// 4,1,3,2. By value -1,9,10,100 gives 4,2,1,3.
constexpr std::string_view kFourRows =
    R"(<ROW ID="1" NAME="pear" N="10"/><ROW ID="2" NAME="apple" N="9"/>)"
    R"(<ROW ID="3" NAME="quince" N="100"/><ROW ID="4" NAME="banana" N="-1"/>)";

TEST_F(RecordOrder, DocumentOrderWithoutDefaultOrder) {
  // With no DEFAULT_ORDER, records keep document order, and a PARAMS element carrying only LCID
  // changes nothing.
  EXPECT_EQ(Load(kFourRows, ""), "1,2,3,4");
  EXPECT_EQ(Load(kFourRows, R"(<PARAMS LCID="1033"/>)"), "1,2,3,4");
}

TEST_F(RecordOrder, DefaultOrderAscendingAndDescending) {
  // Ascending NAME gives apple(2), banana(4), pear(1), quince(3). 32770 yields exactly the
  // reverse, so here the added 32768 selects descending order.
  EXPECT_EQ(Load(kFourRows, R"(<PARAMS DEFAULT_ORDER="2"/>)"), "2,4,1,3");
  EXPECT_EQ(Load(kFourRows, R"(<PARAMS DEFAULT_ORDER="32770"/>)"), "3,1,4,2");
  // Integers sort by value, not by their text.
  EXPECT_EQ(Load(kFourRows, R"(<PARAMS DEFAULT_ORDER="3"/>)"), "4,2,1,3");
  // Descending N gives 100(3), 10(1), 9(2), -1(4), the reverse of the ascending "3" case above.
  EXPECT_EQ(Load(kFourRows, R"(<PARAMS DEFAULT_ORDER="32771"/>)"), "3,1,2,4");
}

TEST_F(RecordOrder, SeveralSortFields) {
  const std::string_view rows =
      R"(<ROW ID="1" NAME="b" N="2"/><ROW ID="2" NAME="a" N="2"/>)"
      R"(<ROW ID="3" NAME="b" N="1"/><ROW ID="4" NAME="a" N="1"/>)";
  // Sorting on N first, then NAME: the N=1 rows are 3(b) and 4(a), giving 4,3; the N=2 rows are
  // 1(b) and 2(a), giving 2,1.
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="3 2"/>)"), "4,3,2,1");
  // NAME ascending, then N descending: the "a" rows 2(N=2) and 4(N=1) come first, then the "b"
  // rows 1(N=2) and 3(N=1).
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="2 32771"/>)"), "2,4,1,3");
}

TEST_F(RecordOrder, CaseInsensitiveTextComparison) {
  // Under case-insensitive comparison "A" and "a" tie and N decides; compared
  // with case, the two "A" rows stay next to each other.
  const std::string_view rows =
      R"(<ROW ID="1" NAME="A" N="1"/><ROW ID="2" NAME="a" N="2"/><ROW ID="3" NAME="A" N="3"/>)";
  // Case-insensitive NAME makes all three names tie, so ascending N alone gives 1,2,3.
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="16386 3"/>)"), "1,2,3");
  const std::string sensitive = Load(rows, R"(<PARAMS DEFAULT_ORDER="2 3"/>)");
  // Whether "A" sorts before or after "a" depends on the collation, so both groupings are
  // accepted. What matters is that rows 1 and 3 stay adjacent.
  EXPECT_TRUE(sensitive == "1,3,2" || sensitive == "2,1,3") << sensitive;
  // The names still tie, and descending N reverses the order.
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="16386 32771"/>)"), "3,2,1");
}

TEST_F(RecordOrder, PrimaryKeyAfterDefaultOrderBreaksTies) {
  const std::string_view rows =
      R"(<ROW ID="1" NAME="x" N="3"/><ROW ID="2" NAME="x" N="1"/>)"
      R"(<ROW ID="3" NAME="a" N="9"/><ROW ID="4" NAME="x" N="2"/>)";
  // NAME ascending puts "a"(3) first. The three "x" rows tie and are then ordered by the key field
  // N ascending: 2(N=1), 4(N=2), 1(N=3).
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="2" PRIMARY_KEY="3"/>)"), "3,2,4,1");
  // A key field the order already lists keeps its place and direction.
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="32771" PRIMARY_KEY="3 2"/>)"), "3,1,4,2");
}

TEST_F(RecordOrder, HiddenRowsAreLeftOutOfTheOrder) {
  const std::string_view rows =
      R"(<ROW ID="1" NAME="c"/><ROW RowState="2" ID="2" NAME="a"/><ROW ID="3" NAME="b"/>)";
  // Row 2 is hidden by RowState 2, so only "b"(3) and "c"(1) are sorted.
  EXPECT_EQ(Load(rows, R"(<PARAMS DEFAULT_ORDER="2"/>)"), "3,1");
}

// --- widths, capacity, null and empty ----------------------------------------

TEST(RecordSetValues, StringWidthCutsAndNullDiffersFromEmpty) {
  TClientDataSet ds;
  // The last value has seven non-ASCII characters. The expected five-character cut shows that
  // WIDTH counts characters of the single-byte text, not UTF-8 bytes.
  ds.XMLData(Packet(R"(<FIELD attrname="S" fieldtype="string" WIDTH="5"/>)",
                    R"(<ROW S="abcdefg"/><ROW S="abc"/><ROW/><ROW S=""/><ROW S="äöüßéèê"/>)"));
  // The row with no attribute reads as null, while S="" reads as an empty value.
  EXPECT_EQ(Column(ds, "S"), "abcde,abc,<null>,,äöüßé");
}

TEST(RecordSetValues, TextLongerThanTheValueBufferBecomesEmpty) {
  const std::string text300(300, 'x');
  // With only a WIDTH 20 field, the 300-byte text overflows the value buffer and reads as empty.
  // WIDTH 400 enlarges the buffer enough to keep all 300 bytes.
  const struct { const char* label; const char* fields; std::string expected; } cases[] = {
      // Largest field: 21 bytes, so the buffer holds 258 bytes.
      {"WIDTH 20", R"(<FIELD attrname="S" fieldtype="string" WIDTH="20"/>)", ""},
      {"WIDTH 400", R"(<FIELD attrname="S" fieldtype="string" WIDTH="400"/>)", text300},
      // A wide field widens the buffer for every field; then WIDTH cuts.
      {"WIDTH 20 next to a wide field",
       R"(<FIELD attrname="S" fieldtype="string" WIDTH="20"/>)"
       R"(<FIELD attrname="W" fieldtype="string.uni" WIDTH="1000"/>)",
       text300.substr(0, 20)},
  };
  // Each case loads a fresh record set so that buffer sizing from one case cannot leak into the
  // next.
  for (const auto& c : cases) {
    TClientDataSet ds;
    ds.XMLData(Packet(c.fields, "<ROW " + Attribute("S", text300) + "/>"));
    TField& field = ds.FieldByName("S");
    // Text that overflows the buffer becomes an empty value, not null.
    EXPECT_FALSE(field.IsNull()) << c.label;
    EXPECT_EQ(field.AsString(), c.expected) << c.label;
  }
}

TEST(RecordSetValues, ValueBufferBoundary) {
  // 257 bytes and the terminator fill the 258-byte buffer exactly.
  TClientDataSet ds;
  // The 257-byte value fits the buffer and is then cut to WIDTH 20. The 258-byte value leaves no
  // room for the terminator and reads as empty.
  ds.XMLData(Packet(R"(<FIELD attrname="S" fieldtype="string" WIDTH="20"/>)",
                    "<ROW " + Attribute("S", std::string(257, 'y')) + "/><ROW " +
                        Attribute("S", std::string(258, 'y')) + "/>"));
  EXPECT_EQ(Column(ds, "S"), std::string(20, 'y') + ",");
}

TEST(RecordSetValues, AttributeSearchStartsAtTheFieldPositionAndWraps) {
  TClientDataSet ds;
  // Each field's search starts at the attribute whose index equals the field's index, then wraps.
  // For B (index 1) in row 2 it finds B="2" at position 1 first. For A (index 0) in row 3 it takes
  // A="1" at position 0.
  ds.XMLData(Packet(R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="i4"/>)",
                    R"(<ROW B="2" A="1"/><ROW B="1" B="2"/><ROW A="1" A="9"/>)"));
  EXPECT_EQ(Column(ds, "A"), "1,<null>,1");
  EXPECT_EQ(Column(ds, "B"), "2,2,<null>");
}

// Attributes in field order are paired up in one walk; whatever breaks the
// walk (a repeated key, an unknown or repeated attribute, another order)
// must read as the search from each field's position reads it.
TEST(RecordSetValues, AttributesInFieldOrderReadAsTheSearchFindsThem) {
  // All three fields are distinct, so duplicate and unknown attributes are the only disturbances.
  const std::string threeFields =
      R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="i4"/><FIELD attrname="C" fieldtype="i4"/>)";
  // Two fields share the name A. The column labels show that the second one is reached under its
  // own field name.
  const std::string repeatedKey =
      R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="A" fieldtype="i4"/><FIELD attrname="C" fieldtype="i4"/>)";
  // fields is a reference to one of the two strings above, which outlive the array.
  const struct {
    const std::string& fields;
    const char* row;
    const char* columns;  // A, A_1 or B, C
  } cases[] = {
      {threeFields, R"(<ROW A="1" B="2" C="3"/>)", "1|2|3"},
      {threeFields, R"(<ROW A="1" C="3"/>)", "1|<null>|3"},
      {threeFields, R"(<ROW C="3"/>)", "<null>|<null>|3"},
      {threeFields, R"(<ROW A="1" B="2" C="3" X="4"/>)", "1|2|3"},
      {threeFields, R"(<ROW X="4" A="1" B="2" C="3"/>)", "1|2|3"},
      {threeFields, R"(<ROW RowState="4" A="1" C="3"/>)", "1|<null>|3"},
      {threeFields, R"(<ROW A="1" B="2" C="3" C="9"/>)", "1|2|3"},
      {threeFields, R"(<ROW A="1" B="2" A="7"/>)", "1|2|<null>"},
      {threeFields, R"(<ROW A="1" A="7" C="3"/>)", "1|<null>|3"},
      {repeatedKey, R"(<ROW A="1" A="2" C="3"/>)", "1|2|3"},
      {repeatedKey, R"(<ROW A="1" C="3"/>)", "1|1|3"},
  };
  // Traces: in {A=1 A=7 C=3}, B's search starts at A=7, passes C and wraps to A=1 without a match,
  // so B is null. With repeatedKey, {A=1 C=3} gives the second A the value 1 because its search
  // starts at C and wraps to the first attribute.
  for (const auto& c : cases) {
    TClientDataSet ds;
    ds.XMLData(Packet(c.fields, c.row));
    std::string columns;
    // Columns are read by each field's own FieldName, so a renamed duplicate field is read under
    // that name.
    for (int i = 0; i < ds.FieldCount(); ++i) {
      if (i != 0) columns += '|';
      columns += velm::testing::Column(ds, ds.Fields(i).FieldName());
    }
    EXPECT_EQ(columns, c.columns) << c.row;
  }
}

TEST(RecordSetValues, AttributeNamesAreCaseSensitive) {
  TClientDataSet ds;
  // Neither "ID" nor "id" matches "Id", so the value is null.
  ds.XMLData(Packet(R"(<FIELD attrname="Id" fieldtype="i4"/>)", R"(<ROW ID="1" id="2"/>)"));
  EXPECT_EQ(Column(ds, "Id"), "<null>");
}

// --- value text by kind ------------------------------------------------------

struct TextCase {
  const char* fieldAttributes;
  std::optional<const char*> value;
  const char* text;
};

TEST_F(OneValue, TextOfEveryKindUnderGermanFormats) {
  // Integer traces: i1 200-256=-56, i2 40000-65536=-25536, ui1 300-256=44, ui2 70000-65536=4464.
  // Out-of-range i4 and ui4 inputs clamp to the type's limits. The ui8 maximum prints as -1. r8
  // keeps 15 significant digits, so 123456789012.345678 rounds to 123456789012,346. &#0; ends the
  // text. A midnight dateTime shows only the date, and its 500 ms are dropped.
  const TextCase cases[] = {
      // booleans
      {R"(fieldtype="boolean")", "TRUE", "Wahr"},
      {R"(fieldtype="boolean")", "true", "Wahr"},
      {R"(fieldtype="boolean")", "T", "Wahr"},
      {R"(fieldtype="boolean")", "FALSE", "Falsch"},
      {R"(fieldtype="boolean")", "no", "Falsch"},
      {R"(fieldtype="boolean")", "x", "Falsch"},
      {R"(fieldtype="boolean")", "", ""},
      // integers: C conversion, then the low bytes of the field's size
      {R"(fieldtype="i4")", "00123", "123"},
      {R"(fieldtype="i4")", " -12", "-12"},
      {R"(fieldtype="i4")", "12abc", "12"},
      {R"(fieldtype="i4")", "+5", "5"},
      {R"(fieldtype="i4")", "abc", ""},
      {R"(fieldtype="i4")", "", ""},
      {R"(fieldtype="i4")", "-", ""},
      {R"(fieldtype="i4")", "99999999999", "2147483647"},
      {R"(fieldtype="i4")", "-99999999999", "-2147483648"},
      {R"(fieldtype="i4" SUBTYPE="Autoinc")", "7", "7"},
      {R"(fieldtype="i1")", "200", "-56"},
      {R"(fieldtype="i1")", "-1", "-1"},
      {R"(fieldtype="i2")", "40000", "-25536"},
      {R"(fieldtype="ui1")", "300", "44"},
      {R"(fieldtype="ui1")", "255", "255"},
      {R"(fieldtype="ui2")", "70000", "4464"},
      {R"(fieldtype="ui2")", "-1", "65535"},
      {R"(fieldtype="ui4")", "4294967295", "4294967295"},
      {R"(fieldtype="ui4")", "-1", "4294967295"},
      {R"(fieldtype="ui4")", "4294967296", "4294967295"},
      {R"(fieldtype="i8")", "-9000000000", "-9000000000"},
      {R"(fieldtype="i8")", "99999999999999999999", "9223372036854775807"},
      {R"(fieldtype="ui8")", "18446744073709551615", "-1"},
      // single-byte text
      {R"(fieldtype="string" WIDTH="3")", "ABCDEF", "ABC"},
      {R"(fieldtype="string" WIDTH="20")", "Grüße", "Grüße"},
      {R"(fieldtype="string" WIDTH="20")", "&#228;", "ä"},
      {R"(fieldtype="string" WIDTH="20")", "&#8364;", "¬"},
      {R"(fieldtype="string" WIDTH="20")", "€ and ™", "€ and ™"},
      {R"(fieldtype="string" WIDTH="20")", "中", "?"},
      {R"(fieldtype="string" WIDTH="20")", "  padded  ", "  padded  "},
      {R"(fieldtype="string" WIDTH="20")", "a&#0;b", "a"},
      {R"(fieldtype="string" WIDTH="20")", "a&amp;b&lt;c&#65;&#x42;", "a&b<cAB"},
      {R"(fieldtype="string" WIDTH="20")", "A&B", "A&B"},
      {R"(fieldtype="string" WIDTH="20")", "x&#013;&#010;y&#009;&#092;", "x\r\ny\t\\"},
      {R"(fieldtype="string" SUBTYPE="FixedChar" WIDTH="4")", "ab", "ab"},
      // wide text
      {R"(fieldtype="string.uni" WIDTH="20")", "&#8364;uro", "€uro"},
      {R"(fieldtype="string.uni" WIDTH="20")", "中文 ä", "中文 ä"},
      // floating point: 15 significant digits, the user's decimal separator
      {R"(fieldtype="r8")", "1234.5", "1234,5"},
      {R"(fieldtype="r8")", "-0.25", "-0,25"},
      {R"(fieldtype="r8")", "3", "3"},
      {R"(fieldtype="r8")", "0.1", "0,1"},
      {R"(fieldtype="r8")", "3.14159265358979323", "3,14159265358979"},
      {R"(fieldtype="r8")", "123456789012.345678", "123456789012,346"},
      {R"(fieldtype="r8")", "2.5E3", "2500"},
      {R"(fieldtype="r8")", "abc", ""},
      {R"(fieldtype="r8" SUBTYPE="Money")", "12.5", "12,5"},
      // dates and times
      {R"(fieldtype="date")", "20171208", "08.12.2017"},
      {R"(fieldtype="date")", "2017-12-08", "08.12.2017"},
      {R"(fieldtype="date")", "2017-13-01", ""},
      {R"(fieldtype="time")", "12:34:56789", "12:34:56"},
      {R"(fieldtype="time")", "25:00:00000", "00:00:00"},
      {R"(fieldtype="dateTime")", "20171208T12:34:56000", "08.12.2017 12:34:56"},
      {R"(fieldtype="dateTime")", "20171208T00:00:00000", "08.12.2017"},
      {R"(fieldtype="dateTime")", "20171208", "08.12.2017"},
      {R"(fieldtype="dateTime")", "20171208T00:00:00500", "08.12.2017 00:00:00"},
  };
  for (const TextCase& c : cases) {
    // The label names the field type and the value so a failing case can be found in the table.
    const std::string label =
        std::string(c.fieldAttributes) + " value " + (c.value ? *c.value : "<absent>");
    TField& field = Load(c.fieldAttributes, c.value);
    EXPECT_EQ(field.AsString(), c.text) << label;
  }
}

TEST_F(OneValue, FloatTextUsesTheDecimalSeparatorOfTheFormats) {
  // The same stored value is rendered with only the decimal separator changed between the two
  // format sets.
  EXPECT_EQ(Load(R"(fieldtype="r8")", "1234.5", kEnglish).AsString(), "1234.5");
  EXPECT_EQ(Load(R"(fieldtype="r8")", "1234.5", kGerman).AsString(), "1234,5");
}

TEST_F(OneValue, DateTextUsesTheShortDateFormat) {
  // "%m/%d/%Y" puts the month first. dateTime appends the time pattern after a space.
  EXPECT_EQ(Load(R"(fieldtype="date")", "20171208", kEnglish).AsString(), "12/08/2017");
  EXPECT_EQ(Load(R"(fieldtype="dateTime")", "20171208T13:05:00000", kEnglish).AsString(),
            "12/08/2017 13:05:00");
}

TEST_F(OneValue, MissingAttributeIsNullForEveryKind) {
  // For each of these eleven kinds, a missing attribute gives null, with empty text, 0, false and
  // 0.0 from the accessors.
  for (const char* type : {R"(fieldtype="string" WIDTH="5")", R"(fieldtype="string.uni" WIDTH="10")",
                           R"(fieldtype="i4")", R"(fieldtype="ui8")", R"(fieldtype="boolean")",
                           R"(fieldtype="r8")", R"(fieldtype="date")", R"(fieldtype="time")",
                           R"(fieldtype="dateTime")", R"(fieldtype="bin.hex" WIDTH="4")",
                           R"(fieldtype="fixed" WIDTH="10" DECIMALS="2")"}) {
    TField& field = Load(type, std::nullopt);
    EXPECT_TRUE(field.IsNull()) << type;
    EXPECT_EQ(field.AsString(), "") << type;
    EXPECT_EQ(field.AsInteger(), 0) << type;
    EXPECT_FALSE(field.AsBoolean()) << type;
    EXPECT_EQ(field.AsFloat(), 0.0) << type;
    EXPECT_EQ(field.AsText(), "") << type;
  }
}

// --- typed access ------------------------------------------------------------

TEST_F(OneValue, IntegerAndBooleanAccessors) {
  EXPECT_EQ(Load(R"(fieldtype="i4")", "00123").AsInteger(), 123);
  // The same wraparound as in the text table applies: 40000-65536=-25536.
  EXPECT_EQ(Load(R"(fieldtype="i2")", "40000").AsInteger(), -25536);
  EXPECT_EQ(Load(R"(fieldtype="ui1")", "300").AsInteger(), 44);
  // The full ui4 maximum comes back unchanged rather than as a negative 32-bit value.
  EXPECT_EQ(Load(R"(fieldtype="ui4")", "4294967295").AsInteger(), 4294967295);
  EXPECT_EQ(Load(R"(fieldtype="i8")", "-9000000000").AsInteger(), -9000000000);
  EXPECT_TRUE(Load(R"(fieldtype="boolean")", "TRUE").AsBoolean());
  EXPECT_FALSE(Load(R"(fieldtype="boolean")", "FALSE").AsBoolean());
  EXPECT_FALSE(Load(R"(fieldtype="boolean")", "FALSE").IsNull());
  // An empty boolean attribute is null, unlike an empty string attribute, which stays a value.
  EXPECT_TRUE(Load(R"(fieldtype="boolean")", "").IsNull());
}

TEST_F(OneValue, FloatAccessorKeepsTheStoredPrecision) {
  EXPECT_DOUBLE_EQ(Load(R"(fieldtype="r8")", "2.5").AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(Load(R"(fieldtype="r8")", "-1.5e-3").AsFloat(), -0.0015);
  // r4 stores a float, so the result is exactly 0.1f widened to double, and exact equality holds.
  EXPECT_EQ(Load(R"(fieldtype="r4")", "0.1").AsFloat(), static_cast<double>(0.1f));
  EXPECT_DOUBLE_EQ(Load(R"(fieldtype="r8" SUBTYPE="Money")", "12.5").AsFloat(), 12.5);
}

TEST_F(OneValue, DateTimeAccessor) {
  // Members left out of the designated initializer take their defaults, and Show compares them
  // all.
  EXPECT_EQ(Show(Load(R"(fieldtype="date")", "20171208").AsDateTime()),
            Show(DateTimeValue{.year = 2017, .month = 12, .day = 8}));
  EXPECT_EQ(Show(Load(R"(fieldtype="time")", "12:34:56789").AsDateTime()),
            Show(DateTimeValue{.hour = 12, .minute = 34, .second = 56, .millisecond = 789}));
  EXPECT_EQ(Show(Load(R"(fieldtype="dateTime")", "20171208T12:34:56789").AsDateTime()),
            Show(DateTimeValue{2017, 12, 8, 12, 34, 56, 789, 0}));
  EXPECT_EQ(Show(Load(R"(fieldtype="SQLdateTime")", "20171208T12:34:56789").AsDateTime()),
            Show(DateTimeValue{2017, 12, 8, 12, 34, 56, 789, 0}));
  // The offset -05:30 becomes -(5*60+30) = -330 minutes.
  EXPECT_EQ(Show(Load(R"(fieldtype="SQLdateTimeOffset")", "20171208T12:34:56789-05:30").AsDateTime()),
            Show(DateTimeValue{2017, 12, 8, 12, 34, 56, 789, -330}));
}

TEST_F(OneValue, TextAndBytesAccessors) {
  TField& ansi = Load(R"(fieldtype="string" WIDTH="20")", "Grüße €");
  EXPECT_EQ(ansi.AsText(), "Grüße €");
  // AsBytes returns the stored single-byte text, one byte per character: seven characters give
  // seven bytes. AsText converts those bytes back to UTF-8.
  EXPECT_EQ(ansi.AsBytes(), "Gr\xFC\xDF" "e \x80");

  TField& wide = Load(R"(fieldtype="string.uni" WIDTH="20")", "&#8364;uro");
  EXPECT_EQ(wide.AsText(), "€uro");
  // For wide text, the bytes and the text are the same UTF-8 string.
  EXPECT_EQ(wide.AsBytes(), "€uro");

  EXPECT_EQ(Load(R"(fieldtype="bin.hex" WIDTH="5")", "SGVsbG8=").AsBytes(), "Hello");
  // The std::string with an explicit length keeps the leading zero byte, which a plain literal
  // would end on.
  EXPECT_EQ(Load(R"(fieldtype="bin.hex" SUBTYPE="Binary")", "AAEC/w==").AsBytes(),
            std::string("\x00\x01\x02\xFF", 4));
  // The line break inside the encoded value is skipped when it is decoded.
  EXPECT_EQ(Load(R"(fieldtype="bin.hex" SUBTYPE="Graphics")", "SGVs\r\nbG8=").AsBytes(), "Hello");

  EXPECT_EQ(Load(R"(fieldtype="bin.hex" SUBTYPE="Text")", "a&amp;b ä").AsText(), "a&b ä");
  // The Text subtype resolves entities, and its bytes store ä as a single byte.
  EXPECT_EQ(Load(R"(fieldtype="bin.hex" SUBTYPE="Text")", "a&amp;b ä").AsBytes(), "a&b \xE4");
  EXPECT_EQ(Load(R"(fieldtype="bin.hex" SUBTYPE="WideText")", "&#8364; 中").AsText(), "€ 中");

  // fixed and fixedFMT values keep their decimal text as written.
  EXPECT_EQ(Load(R"(fieldtype="fixed" WIDTH="10" DECIMALS="2")", "123.45").AsText(), "123.45");
  EXPECT_EQ(Load(R"(fieldtype="fixedFMT" WIDTH="10" DECIMALS="2")", "-7.25").AsText(), "-7.25");
  // An unparsable fixed value is null.
  EXPECT_TRUE(Load(R"(fieldtype="fixed" WIDTH="10" DECIMALS="2")", "abc").IsNull());
}

TEST_F(OneValue, EmptyStringIsNotNull) {
  // An empty attribute on a string field is a value, not null.
  TField& field = Load(R"(fieldtype="string" WIDTH="5")", "");
  EXPECT_FALSE(field.IsNull());
  EXPECT_EQ(field.AsString(), "");
}

// --- cursor ------------------------------------------------------------------

TEST(RecordSetCursor, WalksThreeRecords) {
  TClientDataSet ds;
  ds.XMLData(Packet(R"(<FIELD attrname="LOOKUP_VALUE" fieldtype="string" WIDTH="20"/>)",
                    R"(<ROW LOOKUP_VALUE="Bug"/><ROW LOOKUP_VALUE="Idea"/><ROW LOOKUP_VALUE="Task"/>)"));
  TField& value = ds.FieldByName("LOOKUP_VALUE");
  EXPECT_EQ(ds.RecordCount(), 3u);

  // Right after loading the cursor stands on the first record.
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(value.AsString(), "Bug");

  // First on the first record keeps Bof set. RecNo is zero-based.
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 0u);
  EXPECT_EQ(value.AsString(), "Bug");

  // Moving to the second record clears Bof.
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1u);
  EXPECT_EQ(value.AsString(), "Idea");

  ds.Next();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(value.AsString(), "Task");

  // Past the last record: Eof, and the last record stays current.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 2u);
  EXPECT_EQ(value.AsString(), "Task");

  // Further Next calls at Eof change nothing.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 2u);
  EXPECT_EQ(value.AsString(), "Task");

  // First returns to record 0 and clears Eof.
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(value.AsString(), "Bug");
}

TEST(RecordSetCursor, SingleRecordAndFirstMoveAgain) {
  TClientDataSet ds;
  ds.XMLData(Packet(R"(<FIELD attrname="SESSIONID" fieldtype="string" WIDTH="40"/>)",
                    R"(<ROW SESSIONID="{8E1F-22}"/>)"));
  // The braces are plain text in a string value.
  EXPECT_EQ(ds.FieldByName("SESSIONID").AsString(), "{8E1F-22}");
  // With one record, the first Next already reaches Eof, and the record stays readable.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("SESSIONID").AsString(), "{8E1F-22}");
}

TEST(RecordSetCursor, NoRecords) {
  TClientDataSet ds;
  // An empty row string loads a record set with no records.
  ds.XMLData(Packet(R"(<FIELD attrname="LOOKUP_VALUE" fieldtype="string" WIDTH="20"/>)", ""));
  // First on an empty set sets Eof, and every field reads as null with empty text.
  ds.First();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.FieldByName("LOOKUP_VALUE").IsNull());
  EXPECT_EQ(ds.FieldByName("LOOKUP_VALUE").AsString(), "");
  // Next on an empty set keeps Eof.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
}

}  // namespace
}  // namespace velm
