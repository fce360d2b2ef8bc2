// Loading packet text into a record set: the size check, every rejection
// of the packet reader, the tokenizer's rules and how fields are built.
#include "datapacket/record_set.h"

#include <gtest/gtest.h>

#include "support/packet_text.h"

#include <string>
#include <string_view>

namespace velm {
namespace {

using velm::testing::Packet;
using velm::testing::Column;

// These are the reader's failure codes as an EDBClient carries them. MessageOf pairs each one with
// the message text it must raise.
constexpr int kMismatch = 16389;
constexpr int kNoMetadata = 16387;
constexpr int kInvalidFieldType = 10000;
constexpr int kInvalidParameter = 9986;

const char* MessageOf(int code) {
  switch (code) {
    case kMismatch: return "Mismatch in datapacket.";
    case kNoMetadata: return "Datapacket contains no meta data.";
    case kInvalidFieldType: return "Invalid field type.";
    case kInvalidParameter: return "Invalid parameter.";
    default: return "?";
  }
}


// A minimal field that many packets below reuse, together with a single ROW.
const char* const kIdField = R"(<FIELD attrname="ID" fieldtype="i4"/>)";

// What one assignment of packet text raised, if anything.
struct Outcome {
  bool raised = false;
  std::string className;
  std::string message;
  int errorCode = -1;  // only for EDBClient
};

// EDBClient is caught first so its error code is kept. Any other Exception is recorded with -1,
// and anything not derived from Exception escapes and fails the test.
Outcome Load(TClientDataSet& ds, std::string_view text) {
  Outcome outcome;
  try {
    ds.XMLData(text);
  } catch (const EDBClient& e) {
    outcome = {true, e.ClassName(), e.Message(), e.ErrorCode()};
  } catch (const Exception& e) {
    outcome = {true, e.ClassName(), e.Message(), -1};
  }
  return outcome;
}

// Besides the class, code and message, it checks that the failed load left the record set closed
// with no fields.
void ExpectRejected(std::string_view text, int code, const std::string& label) {
  TClientDataSet ds;
  const Outcome outcome = Load(ds, text);
  ASSERT_TRUE(outcome.raised) << label;
  EXPECT_EQ(outcome.className, "EDBClient") << label;
  EXPECT_EQ(outcome.errorCode, code) << label;
  EXPECT_EQ(outcome.message, MessageOf(code)) << label;
  EXPECT_FALSE(ds.Active()) << label;
  EXPECT_EQ(ds.FieldCount(), 0) << label;
}

void ExpectLoads(TClientDataSet& ds, std::string_view text) {
  const Outcome outcome = Load(ds, text);
  // On an unexpected raise, the failure shows the class and message of what was raised.
  ASSERT_FALSE(outcome.raised) << outcome.className << ": " << outcome.message;
  ASSERT_TRUE(ds.Active());
}


template <class Action>
Outcome Raised(Action action) {
  Outcome outcome;
  try {
    action();
  } catch (const Exception& e) {
    outcome = {true, e.ClassName(), e.Message(), -1};
  }
  return outcome;
}

// --- closed record set and the size check -----------------------------------

TEST(RecordSetClosed, EmptyTextLeavesItClosed) {
  // Empty text is not an error. It simply leaves the record set closed.
  TClientDataSet ds;
  ASSERT_FALSE(Load(ds, "").raised);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.FindField("SESSIONID"), nullptr);

  // FindField answers nullptr for an unknown name, while FieldByName raises EDatabaseError with a
  // German message.
  Outcome lookup = Raised([&] { ds.FieldByName("SESSIONID"); });
  EXPECT_EQ(lookup.className, "EDatabaseError");
  EXPECT_EQ(lookup.message, "Das Feld 'SESSIONID' wurde nicht gefunden");

  // The unary plus turns each captureless lambda into a plain function pointer, so both share one
  // type and can form the braced list.
  for (auto move : {+[](TClientDataSet& d) { d.First(); }, +[](TClientDataSet& d) { d.Next(); }}) {
    Outcome cursor = Raised([&] { move(ds); });
    EXPECT_EQ(cursor.className, "EDatabaseError");
    EXPECT_EQ(cursor.message, "Operation bei geschlossener Datenmenge nicht ausführbar");
  }
}

// With a Name set, every message is prefixed by "name: ". This holds whether the record set is
// closed or open.
TEST(RecordSetClosed, ComponentNamePrefixesMessages) {
  TClientDataSet ds;
  ds.Name = "cdsLookup";
  EXPECT_EQ(Raised([&] { ds.First(); }).message,
            "cdsLookup: Operation bei geschlossener Datenmenge nicht ausführbar");
  ExpectLoads(ds, Packet(kIdField, ""));
  Outcome lookup = Raised([&] { ds.FieldByName("LOOKUP_VALUE"); });
  EXPECT_EQ(lookup.className, "EDatabaseError");
  EXPECT_EQ(lookup.message, "cdsLookup: Das Feld 'LOOKUP_VALUE' wurde nicht gefunden");
}

// The packet buffer is the text plus a mark unless the text already starts with one, plus one zero
// byte, and it must reach 22 bytes. For example, 17 x give 17+3+1=21 and are refused, while 18 x
// give 22 and reach the reader, which then finds no '<'. With a mark already in front, 20 bytes of
// text plus the zero byte make 21 and are refused.
TEST(RecordSetSizeCheck, TwentyTwoBytesIncludingMarkAndTerminator) {
  const struct { std::string text; bool reachesReader; } cases[] = {
      {std::string(17, 'x'), false},
      {std::string(18, 'x'), true},
      {"x", false},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBB\xBF" + std::string(17, 'x'), false},
      {"\xEF\xBB\xBF" + std::string(18, 'x'), true},
      {"äöüäöüäö", false},                       // 16 bytes of UTF-8 + 4
      {"€€€€€€", true},                           // 18 bytes of UTF-8 + 4
  };
  for (const auto& c : cases) {
    TClientDataSet ds;
    const Outcome outcome = Load(ds, c.text);
    ASSERT_TRUE(outcome.raised) << c.text;
    if (c.reachesReader) {
      EXPECT_EQ(outcome.className, "EDBClient") << c.text;
      EXPECT_EQ(outcome.message, "Mismatch in datapacket.") << c.text;
      EXPECT_EQ(outcome.errorCode, kMismatch) << c.text;
    } else {
      EXPECT_EQ(outcome.className, "EDatabaseError") << c.text;
      EXPECT_EQ(outcome.message, "Ungültiges Datenpaket") << c.text;
    }
    EXPECT_FALSE(ds.Active()) << c.text;
  }
}

TEST(RecordSetLoad, ByteOrderMarkInFrontChangesNothing) {
  // The non-ASCII value checks that a leading mark changes neither the decoding nor the values.
  const std::string packet = Packet(
      R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="10"/>)",
      R"(<ROW NAME="Grüße"/><ROW NAME="b"/>)");
  TClientDataSet plain, marked;
  ExpectLoads(plain, packet);
  ExpectLoads(marked, "\xEF\xBB\xBF" + packet);
  EXPECT_EQ(Column(marked, "NAME"), "Grüße,b");
  EXPECT_EQ(Column(plain, "NAME"), Column(marked, "NAME"));
}

// Passing an rvalue string must still load it like a copied one would.
TEST(RecordSetLoad, TakesOverMovedText) {
  TClientDataSet ds;
  std::string packet = Packet(kIdField, R"(<ROW ID="7"/>)");
  ds.XMLData(std::move(packet));
  ASSERT_TRUE(ds.Active());
  EXPECT_EQ(ds.FieldByName("ID").AsString(), "7");
}

// A failed load does not keep the old packet. The record set ends up closed, with no fields, and
// with cursor moves refused.
TEST(RecordSetLoad, FailedLoadDropsThePreviousPacket) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(kIdField, R"(<ROW ID="1"/>)"));
  EXPECT_TRUE(Load(ds, Packet(R"(<FIELD attrname="X" fieldtype="struct"/>)", "")).raised);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.FindField("ID"), nullptr);
  EXPECT_EQ(Raised([&] { ds.First(); }).message,
            "Operation bei geschlossener Datenmenge nicht ausführbar");

  // A later good packet opens it again, with only its own fields.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="OTHER" fieldtype="i4"/>)", R"(<ROW OTHER="2"/>)"));
  // The new packet's fields replace the old ones entirely; nothing is merged.
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(ds.FindField("ID"), nullptr);
  EXPECT_EQ(ds.FieldByName("OTHER").AsString(), "2");
}

// Loading empty text closes an open record set without raising.
TEST(RecordSetLoad, EmptyTextClosesAnOpenRecordSet) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(kIdField, R"(<ROW ID="1"/>)"));
  ASSERT_FALSE(Load(ds, "").raised);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
}

// --- rejections ------------------------------------------------------------

struct RejectCase {
  const char* label;
  std::string text;
  int code;
};

// Adds 20 spaces so that a short text passes the 22-byte size check and reaches the reader. The
// failure is then Mismatch rather than the size error.
std::string Padded(std::string text) { return text + std::string(20, ' '); }

TEST(RecordSetRejects, EveryReaderFailureWhereItArises) {
  const std::string row = R"(<ROW ID="1"/>)";
  // Most reader failures surface as Mismatch. NoMetadata appears only when ROWDATA stands where
  // METADATA is expected. Type and WIDTH failures come later, while the fields are being built.
  // The tab, line break and quote cases show that only a space after the element name opens the
  // attributes, and that only double quotes delimit an attrname.
  const RejectCase cases[] = {
      {"no '<' at the start", "this is not a packet at all", kMismatch},
      {"text before the mark", "  \xEF\xBB\xBF" + Packet(kIdField, row), kMismatch},
      {"unterminated declaration", Padded("<?xml version=\"1.0\" standalone=\"yes\""), kMismatch},
      {"first element unknown",
       "<FOO><METADATA><FIELDS>" + std::string(kIdField) + "</FIELDS></METADATA></FOO>", kMismatch},
      {"DATAPACKET then not METADATA",
       "<DATAPACKET><FIELDS>" + std::string(kIdField) + "</FIELDS></DATAPACKET>", kMismatch},
      {"first element empty", Padded("<METADATA/>"), kMismatch},
      {"METADATA without FIELDS",
       R"(<DATAPACKET><METADATA><PARAMS LCID="1033"/></METADATA><ROWDATA/></DATAPACKET>)",
       kMismatch},
      {"field without attrname or tagname", Packet(R"(<FIELD fieldtype="i4"/>)", row), kMismatch},
      {"field list empty", Packet("", ""), kMismatch},
      {"field list an empty element",
       "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>", kMismatch},
      {"tag not closed by '>' or '/>'",
       "<DATAPACKET><METADATA/x><FIELDS>" + std::string(kIdField) + "</FIELDS></METADATA>",
       kMismatch},
      {"attribute after a line break",
       Packet("<FIELD\nattrname=\"ID\" fieldtype=\"i4\"/>", row), kMismatch},
      {"attribute after a tab", Packet("<FIELD\tattrname=\"ID\" fieldtype=\"i4\"/>", row),
       kMismatch},
      {"attrname in single quotes", Packet("<FIELD attrname='ID' fieldtype=\"i4\"/>", row),
       kMismatch},
      {"end tag does not match",
       R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDX></METADATA><ROWDATA/></DATAPACKET>)",
       kMismatch},
      {"end tag a prefix of the open element",
       R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDS></METADAT><ROWDATA/></DATAPACKET>)",
       kMismatch},
      {"leaf not followed by its end tag",
       Packet(R"(<FIELD tagname="A" fieldtype="i4"/>)", "<ROW><A>5</B></ROW>"), kMismatch},
      {"PARAM without Name",
       Packet(kIdField, row, R"(<PARAMS LCID="1033"><PARAM Value="1" Type="i4"/></PARAMS>)"),
       kMismatch},
      {"PARAM without Value",
       Packet(kIdField, row, R"(<PARAMS LCID="1033"><PARAM Name="X" Type="i4"/></PARAMS>)"),
       kMismatch},
      {"no ROWDATA",
       "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) + "</FIELDS></METADATA></DATAPACKET>",
       kMismatch},
      {"ends after the metadata",
       "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) + "</FIELDS></METADATA>", kMismatch},
      {"element after the metadata not ROWDATA",
       "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) +
           "</FIELDS></METADATA><ROWS><ROW ID=\"1\"/></ROWS></DATAPACKET>",
       kMismatch},
      {"first record not named ROW...", Packet(kIdField, R"(<REC ID="1"/>)"), kMismatch},
      {"'>' inside a record value", Packet(kIdField, R"(<ROW ID="1>2"/>)"), kMismatch},
      {"tag-form value misnamed",
       Packet(R"(<FIELD tagname="A" fieldtype="i4"/>)", "<ROW><B>5</B></ROW>"), kMismatch},
      {"record not closed by its end tag", Packet(kIdField, R"(<ROW ID="1"><junk/></ROW>)"),
       kMismatch},
      {"text ends inside ROWDATA",
       "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) +
           R"(</FIELDS></METADATA><ROWDATA><ROW ID="1"/>)",
       kMismatch},
      {"ROWDATA first", R"(<ROWDATA><ROW ID="1"/></ROWDATA>)", kNoMetadata},
      {"DATAPACKET then ROWDATA", R"(<DATAPACKET><ROWDATA><ROW ID="1"/></ROWDATA></DATAPACKET>)",
       kNoMetadata},
      {"fieldtype missing", Packet(R"(<FIELD attrname="ID"/>)", row), kInvalidFieldType},
      {"fieldtype struct", Packet(R"(<FIELD attrname="ID" fieldtype="struct"/>)", row),
       kInvalidFieldType},
      {"fieldtype unknown", Packet(R"(<FIELD attrname="ID" fieldtype="money"/>)", row),
       kInvalidFieldType},
      {"string without WIDTH", Packet(R"(<FIELD attrname="ID" fieldtype="string"/>)", row),
       kInvalidParameter},
      {"string with WIDTH 0", Packet(R"(<FIELD attrname="ID" fieldtype="string" WIDTH="0"/>)", row),
       kInvalidParameter},
  };
  for (const RejectCase& c : cases) ExpectRejected(c.text, c.code, c.label);
}

// --- tokenizer ---------------------------------------------------------------

TEST(RecordSetTokens, OuterElementNamesMayBeShortened) {
  // Opening tags may use a prefix of DATAPACKET or METADATA, down to one letter. End tags must
  // then repeat the name as it was opened, since "METADAT" is refused among the rejections.
  const char* const packets[] = {
      R"(<DATA><META><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDS></META>)"
      R"(<ROWDATA><ROW ID="5"/></ROWDATA></DATA>)",
      R"(<D><M><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDS></M>)"
      R"(<ROWDATA><ROW ID="5"/></ROWDATA></D>)",
  };
  for (const char* packet : packets) {
    TClientDataSet ds;
    ExpectLoads(ds, packet);
    EXPECT_EQ(Column(ds, "ID"), "5") << packet;
  }
}

TEST(RecordSetTokens, FieldListElementNameMayBeShortened) {
  // The same prefix rule covers FIELDS, so FI is accepted.
  TClientDataSet ds;
  ExpectLoads(ds, R"(<DATAPACKET><METADATA><FI><FIELD attrname="ID" fieldtype="i4"/></FI>)"
                  R"(</METADATA><ROWDATA><ROW ID="5"/></ROWDATA></DATAPACKET>)");
  EXPECT_EQ(Column(ds, "ID"), "5");
}

TEST(RecordSetTokens, PacketWithoutOuterElementOrDeclaration) {
  // Both the declaration and the DATAPACKET wrapper are optional; METADATA can open the text.
  TClientDataSet ds;
  ExpectLoads(ds, R"(<METADATA><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDS></METADATA>)"
                  R"(<ROWDATA><ROW ID="5"/></ROWDATA>)");
  EXPECT_EQ(Column(ds, "ID"), "5");
}

TEST(RecordSetTokens, WhitespaceRules) {
  TClientDataSet ds;
  // A space after the element name opens the attribute area; line breaks
  // between attributes and around '<', '/', '>' and '=' are fine.
  ExpectLoads(ds, "<DATAPACKET Version=\"2.0\">\r\n <METADATA>\r\n  <FIELDS>\r\n"
                  "   <FIELD attrname = \"ID\"\r\n    fieldtype=\"i4\"/>\r\n"
                  "  </FIELDS>\r\n </METADATA>\r\n < ROWDATA >\r\n"
                  "  <ROW ID=\"1\"/>\r\n  <ROW ID=\"2\"\r\n/>\r\n </ ROWDATA >\r\n</DATAPACKET>");
  EXPECT_EQ(Column(ds, "ID"), "1,2");
}

TEST(RecordSetTokens, SingleQuotedRecordAttributeEndsSplitting) {
  TClientDataSet ds;
  // In the first row, B='2' stops reading of that row's attributes, so B and C are null while A,
  // read before it, survives. The second row shows that attribute order in a row need not follow
  // field order.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="i4"/>)"
                         R"(<FIELD attrname="C" fieldtype="i4"/>)",
                         R"(<ROW A="1" B='2' C="3"/><ROW C="3" A="1" B="2"/>)"));
  EXPECT_EQ(Column(ds, "A"), "1,1");
  EXPECT_EQ(Column(ds, "B"), "<null>,2");
  EXPECT_EQ(Column(ds, "C"), "<null>,3");
}

TEST(RecordSetTokens, EscapedGreaterThanInsideValue) {
  TClientDataSet ds;
  // Escaped '>' inside a value neither ends the tag nor breaks "/>" detection, unlike the raw '>'
  // that is rejected elsewhere.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="T" fieldtype="string" WIDTH="10"/>)",
                         R"(<ROW T="x&gt;y/&gt;"/>)"));
  EXPECT_EQ(Column(ds, "T"), "x>y/>");
}

TEST(RecordSetTokens, EmptyRowData) {
  // Each form of an empty ROWDATA, including the spaces before or after '/', gives an open set
  // with no records.
  const char* forms[] = {"<ROWDATA/>", "<ROWDATA></ROWDATA>", "<ROWDATA>\r\n</ROWDATA>",
                         "<ROWDATA />", "<ROWDATA/ >"};
  for (const char* rowData : forms) {
    TClientDataSet ds;
    ExpectLoads(ds, "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) +
                        R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="5"/>)"
                        "</FIELDS></METADATA>" + rowData + "</DATAPACKET>");
    EXPECT_EQ(ds.FieldCount(), 2) << rowData;
    EXPECT_EQ(ds.RecordCount(), 0u) << rowData;
    // With no current record, a string field reads as empty text while the integer field reads as
    // null.
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "") << rowData;
    EXPECT_TRUE(ds.FieldByName("ID").IsNull()) << rowData;
    ds.First();
    EXPECT_TRUE(ds.Eof()) << rowData;
  }
}

TEST(RecordSetTokens, CommentsAndDeclarationsAreSkipped) {
  TClientDataSet ds;
  // Comments and processing instructions are skipped at every level, even when they contain
  // "<METADATA>" or a '>'. ID 1 is still read after "<?pi x ? >", so that instruction ends before
  // the ROW.
  ExpectLoads(ds, "<?xml version=\"1.0\"?><!-- head --><DATAPACKET><!-- <METADATA> -->"
                  "<?pi ignored?><METADATA><FIELDS><!-- a > b -->" + std::string(kIdField) +
                  "<?pi x ? ></FIELDS></METADATA><!--x--><ROWDATA><!-- row -->"
                  "<ROW ID=\"1\"/><?pi?><ROW ID=\"2\"/></ROWDATA></DATAPACKET>");
  EXPECT_EQ(Column(ds, "ID"), "1,2");
}

TEST(RecordSetTokens, TextAfterRowDataIsNeverRead) {
  TClientDataSet ds;
  // Reading stops at </ROWDATA>. The malformed tail, including the wrong end tag for DATAPACKET,
  // is never looked at.
  ExpectLoads(ds, "<DATAPACKET><METADATA><FIELDS>" + std::string(kIdField) +
                      "</FIELDS></METADATA><ROWDATA><ROW ID=\"1\"/></ROWDATA></WRONG><<<&& <x y='");
  EXPECT_EQ(Column(ds, "ID"), "1");
}

TEST(RecordSetTokens, LaterRecordElementsMayHaveAnyName) {
  TClientDataSet ds;
  // Only the first record has to be named ROW. The later ones load under XYZ and R.
  ExpectLoads(ds, Packet(kIdField, R"(<ROW ID="1"/><XYZ ID="2"/><R ID="3"></R>)"));
  EXPECT_EQ(Column(ds, "ID"), "1,2,3");
}

TEST(RecordSetTokens, TagFormFields) {
  TClientDataSet ds;
  // Tag-form values come from child elements. Leading spaces in "  hello" are dropped, &amp; is
  // decoded, and both <NOTE/> and an empty <QTY></QTY> give null.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="ID" fieldtype="i4"/>)"
                         R"(<FIELD tagname="NOTE" fieldtype="string" WIDTH="10"/>)"
                         R"(<FIELD tagname="QTY" fieldtype="i4"/>)",
                         R"(<ROW ID="1"><NOTE>  hello</NOTE><QTY>5</QTY></ROW>)"
                         R"(<ROW ID="2"><NOTE/><QTY></QTY></ROW>)"
                         R"(<ROW ID="3"><NOTE>a&amp;b</NOTE><QTY>7</QTY></ROW>)"));
  EXPECT_EQ(Column(ds, "ID"), "1,2,3");
  EXPECT_EQ(Column(ds, "NOTE"), "hello,<null>,a&b");
  EXPECT_EQ(Column(ds, "QTY"), "5,<null>,7");
}

// A record that is already closed still takes its tag-form and nested
// values from the elements that follow it.
TEST(RecordSetTokens, ClosedRecordReadsItsTagValuesFromWhatFollows) {
  // <T>5</T> follows the closed ROW yet still becomes that record's tag-form value.
  TClientDataSet tagged;
  ExpectLoads(tagged, Packet(R"(<FIELD attrname="A" fieldtype="i4"/><FIELD tagname="T" fieldtype="i4"/>)",
                             R"(<ROW A="1"/><T>5</T>)"));
  EXPECT_EQ(Column(tagged, "A"), "1");
  EXPECT_EQ(Column(tagged, "T"), "5");
  // The element after a closed record is taken as its nested value when its
  // name is a prefix of the key: here the second record, which then lacks
  // its own end.
  ExpectRejected(Packet(R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="ROWS" fieldtype="nested">)"
                        R"(<FIELDS><FIELD attrname="X" fieldtype="i4"/></FIELDS></FIELD>)",
                        R"(<ROW A="1"/><ROW A="2"><ROWS><ROWROWS X="7"/></ROWS></ROW>)"),
                 kMismatch, "closed record followed by a record named like the nested key");
}

TEST(RecordSetTokens, PacketParametersAreAccepted) {
  TClientDataSet ds;
  // Extra field attributes, PARAMS attributes and PARAM elements with entities and Roundtrip are
  // accepted without disturbing the data.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="ID" fieldtype="i4" required="true" DISPLAYLABEL="Id"/>)",
                         R"(<ROW ID="1"/>)",
                         R"(<PARAMS LCID="1031" TABLENAME="reports"><PARAM Name="X&amp;Y" Value="v")"
                         R"( Type="string" Roundtrip="True"/><PARAM Name="N" Value="3" Type="i4"/>)"
                         R"(</PARAMS>)"));
  EXPECT_EQ(Column(ds, "ID"), "1");
}

// --- damaged packets ---------------------------------------------------------

const char* const kRichPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<!-- written by hand -->"
    "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"ID\" fieldtype=\"i4\" required=\"true\"/>"
    "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"12\"/>"
    "<FIELD tagname=\"NOTE\" fieldtype=\"string.uni\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"ITEMS\" fieldtype=\"nested\"><FIELDS>"
    "<FIELD attrname=\"QTY\" fieldtype=\"i4\"/></FIELDS></FIELD>"
    "</FIELDS><PARAMS DEFAULT_ORDER=\"2\" LCID=\"1031\">"
    "<PARAM Name=\"X\" Value=\"1\" Type=\"i4\"/></PARAMS></METADATA>"
    "<ROWDATA><ROW ID=\"1\" NAME=\"b&amp;c &#228;\"><NOTE>note</NOTE>"
    "<ITEMS><ROWITEMS QTY=\"5\"/></ITEMS></ROW>"
    "<ROW RowState=\"4\" ID=\"2\" NAME=\"a\"><NOTE/><ITEMS/></ROW></ROWDATA></DATAPACKET>";

TEST(RecordSetDamaged, EveryTruncationFailsCleanlyUntilRowDataIsClosed) {
  const std::string packet = kRichPacket;
  // closed is the offset just past the first </ROWDATA>. Every prefix at least that long must
  // load, because the rest is never read.
  const std::size_t closed = packet.find("</ROWDATA>") + std::string("</ROWDATA>").size();
  {
    TClientDataSet whole;
    ExpectLoads(whole, packet);
    // Both entities in the first NAME are decoded: &amp; to '&' and the character reference &#228;
    // to ä.
    EXPECT_EQ(Column(whole, "NAME"), "a,b&c ä");
    EXPECT_EQ(Column(whole, "NOTE"), "<null>,note");
  }
  // Short prefixes fail the size check and longer ones fail in the reader. Either way the record
  // set must stay closed, and it must be open exactly when nothing was raised.
  for (std::size_t length = 1; length <= packet.size(); ++length) {
    TClientDataSet ds;
    const Outcome outcome = Load(ds, std::string_view(packet).substr(0, length));
    EXPECT_EQ(outcome.raised, length < closed) << "length " << length;
    EXPECT_EQ(ds.Active(), !outcome.raised) << "length " << length;
  }
}

TEST(RecordSetDamaged, DroppedOrChangedBytesNeverEscapeAsOtherErrors) {
  const std::string packet = kRichPacket;
  // Each byte in turn is dropped, or replaced by a quote, a '<' or a zero byte. Every variant must
  // either load and be walkable or raise an Exception that leaves the set closed; any other
  // exception escapes and fails the test.
  for (std::size_t at = 0; at < packet.size(); ++at) {
    std::string dropped = packet;
    dropped.erase(at, 1);
    for (const std::string& text : {dropped, packet.substr(0, at) + '"' + packet.substr(at + 1),
                                    packet.substr(0, at) + '<' + packet.substr(at + 1),
                                    packet.substr(0, at) + std::string(1, '\0') + packet.substr(at + 1)}) {
      TClientDataSet ds;
      try {
        ds.XMLData(text);
        // Whatever loaded can be walked.
        for (ds.First(); !ds.Eof(); ds.Next()) {
          for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields(i).AsString();
        }
      } catch (const Exception&) {
        EXPECT_FALSE(ds.Active()) << "at " << at;
      }
    }
  }
}

// --- nested data sets --------------------------------------------------------

TEST(RecordSetNested, RecordsOfTheNestedFieldFollowTheRecord) {
  TClientDataSet ds;
  // Nested records sit inside the ITEMS element, named ROW followed by the key, as in ROWITEMS.
  // Fields of the nested set do not become top-level fields, so the outer set has only ID, ITEMS
  // and NAME.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="ID" fieldtype="i4"/>)"
                         R"(<FIELD attrname="ITEMS" fieldtype="nested"><FIELDS>)"
                         R"(<FIELD attrname="QTY" fieldtype="i4"/>)"
                         R"(<FIELD attrname="WHAT" fieldtype="string" WIDTH="8"/>)"
                         R"(</FIELDS></FIELD>)"
                         R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="8"/>)",
                         R"(<ROW ID="1" NAME="first"><ITEMS><ROWITEMS QTY="5" WHAT="nut"/>)"
                         R"(<ROWITEMS QTY="6" WHAT="bolt"/></ITEMS></ROW>)"
                         R"(<ROW ID="2" NAME="second"><ITEMS/></ROW>)"
                         R"(<ROW ID="3" NAME="third"></ROW>)"));
  EXPECT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.FindField("QTY"), nullptr);
  EXPECT_EQ(ds.FindField("WHAT"), nullptr);
  EXPECT_EQ(ds.FieldByName("ITEMS").Kind(), datapacket::FieldKind::Nested);
  EXPECT_EQ(Column(ds, "NAME"), "first,second,third");

  ds.First();
  auto items = ds.FieldByName("ITEMS").NestedDataSet();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(Column(*items, "QTY"), "5,6");
  EXPECT_EQ(Column(*items, "WHAT"), "nut,bolt");

  for (int record = 2; record <= 3; ++record) {
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), record);
    // Neither <ITEMS/> nor a missing ITEMS element gives nested records. The test accepts either
    // no nested set or an empty one.
    auto none = ds.FieldByName("ITEMS").NestedDataSet();
    if (none != nullptr) {
      EXPECT_EQ(none->RecordCount(), 0u) << "record " << record;
    }
  }
}

// Nested fields `depth` levels deep, each level one more open FIELD and FIELDS.
std::string DeeplyNested(int depth) {
  // Each level opens a FIELD and a FIELDS, with the LEAF at the bottom, and the closing tags are
  // added in reverse order.
  std::string fields;
  for (int level = 1; level <= depth; ++level) {
    fields += "<FIELD attrname=\"N" + std::to_string(level) + "\" fieldtype=\"nested\"><FIELDS>";
  }
  fields += "<FIELD attrname=\"LEAF\" fieldtype=\"i4\"/>";
  for (int level = 1; level <= depth; ++level) fields += "</FIELDS></FIELD>";
  return "<METADATA><FIELDS>" + fields + "</FIELDS></METADATA><ROWDATA/>";
}

TEST(RecordSetNested, AtMostSixtyThreeOpenElements) {
  // METADATA, FIELDS, 30 x (FIELD, FIELDS) and the leaf FIELD: 63 open.
  TClientDataSet ds;
  ExpectLoads(ds, DeeplyNested(30));
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(ds.FieldByName("N1").Kind(), datapacket::FieldKind::Nested);

  // 31 levels give 2 + 2*31 + 1 = 65 open elements, which exceeds the limit of 63.
  ExpectRejected(DeeplyNested(31), kMismatch, "31 levels");
  ExpectRejected(DeeplyNested(70), kMismatch, "70 levels");
}

// --- building fields ---------------------------------------------------------

TEST(RecordSetFields, DescriptionsInPacketOrder) {
  TClientDataSet ds;
  // Only a value of "true", in any letter case, sets a flag, so readonly="yes" leaves WIDE
  // writable. Each flag also sets only its own property, so ID is read-only but not required.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="ID" fieldtype="i4" readonly="TRUE"/>)"
                         R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="20" required="True"/>)"
                         R"(<FIELD attrname="WIDE" fieldtype="string.uni" WIDTH="40" readonly="yes"/>)",
                         ""));
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.Fields(0).FieldName(), "ID");
  EXPECT_EQ(ds.Fields(1).FieldName(), "NAME");
  EXPECT_EQ(ds.Fields(2).FieldName(), "WIDE");
  EXPECT_EQ(ds.Fields(0).Kind(), datapacket::FieldKind::Int32);
  EXPECT_EQ(ds.Fields(1).Kind(), datapacket::FieldKind::String);
  EXPECT_EQ(ds.Fields(2).Kind(), datapacket::FieldKind::WideString);
  EXPECT_EQ(ds.Fields(0).Size(), 0);
  EXPECT_EQ(ds.Fields(1).Size(), 20);
  // WIDTH 40 on a wide string gives Size 20.
  EXPECT_EQ(ds.Fields(2).Size(), 20);  // characters
  EXPECT_TRUE(ds.Fields(0).ReadOnly());
  EXPECT_FALSE(ds.Fields(0).Required());
  EXPECT_TRUE(ds.Fields(1).Required());
  EXPECT_FALSE(ds.Fields(2).ReadOnly());
}

// Lookup ignores letter case, including non-ASCII letters such as Ä, and returns the same field
// object. A name that is only a prefix does not match.
TEST(RecordSetFields, LookupIgnoresLetterCase) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="LOOKUP_VALUE" fieldtype="string" WIDTH="20"/>)"
                         R"(<FIELD attrname="ÄNDERUNG" fieldtype="i4"/>)",
                         R"(<ROW LOOKUP_VALUE="Bug" ÄNDERUNG="3"/>)"));
  EXPECT_EQ(ds.FieldByName("lookup_value").AsString(), "Bug");
  EXPECT_EQ(&ds.FieldByName("Lookup_Value"), &ds.FieldByName("LOOKUP_VALUE"));
  EXPECT_EQ(ds.FieldByName("änderung").AsString(), "3");

  Outcome missing = Raised([&] { ds.FieldByName("LOOKUP"); });
  EXPECT_EQ(missing.className, "EDatabaseError");
  EXPECT_EQ(missing.message, "Das Feld 'LOOKUP' wurde nicht gefunden");
  EXPECT_EQ(ds.FindField("LOOKUP"), nullptr);
}

// linkfield or hidden set to true, in any case, drops the field. Values such as "1", "false" or
// "no" keep it.
TEST(RecordSetFields, LinkAndHiddenFieldsMakeNoField) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="LINK" fieldtype="i4" linkfield="true"/>)"
                         R"(<FIELD attrname="SECRET" fieldtype="i4" hidden="TRUE"/>)"
                         R"(<FIELD attrname="SHOWN" fieldtype="i4" hidden="false"/>)"
                         R"(<FIELD attrname="ALSO" fieldtype="i4" hidden="1" linkfield="no"/>)",
                         R"(<ROW LINK="1" SECRET="2" SHOWN="3" ALSO="4"/>)"));
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.FindField("LINK"), nullptr);
  EXPECT_EQ(ds.FindField("SECRET"), nullptr);
  EXPECT_EQ(Raised([&] { ds.FieldByName("SECRET"); }).message,
            "Das Feld 'SECRET' wurde nicht gefunden");
  EXPECT_EQ(ds.FieldByName("SHOWN").AsString(), "3");
  EXPECT_EQ(ds.FieldByName("ALSO").AsString(), "4");
}

// The hidden NAME still occupies its name, so the later "name" becomes name_1. The link field KEY
// gives up its name, so "key" keeps its own, and FieldByName("KEY") then finds "key" and its value
// 4.
TEST(RecordSetFields, HiddenNameStaysTakenButLinkNameDoesNot) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="NAME" fieldtype="i4" hidden="true"/>)"
                         R"(<FIELD attrname="name" fieldtype="i4"/>)"
                         R"(<FIELD attrname="KEY" fieldtype="i4" linkfield="true"/>)"
                         R"(<FIELD attrname="key" fieldtype="i4"/>)",
                         R"(<ROW NAME="1" name="2" KEY="3" key="4"/>)"));
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields(0).FieldName(), "name_1");
  EXPECT_EQ(ds.Fields(1).FieldName(), "key");
  EXPECT_EQ(ds.FindField("name"), nullptr);
  EXPECT_EQ(ds.FieldByName("name_1").AsString(), "2");
  EXPECT_EQ(ds.FieldByName("KEY").AsString(), "4");
}

// The suffix search ignores case and takes the first free number. "name" finds NAME and name_1
// taken and gets name_2. "Name" then finds _1 and _2 taken and gets Name_3, while keeping its own
// letter case.
TEST(RecordSetFields, DuplicateNamesGetTheFirstFreeSuffix) {
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="NAME" fieldtype="i4"/>)"
                         R"(<FIELD attrname="name_1" fieldtype="i4"/>)"
                         R"(<FIELD attrname="name" fieldtype="i4"/>)"
                         R"(<FIELD attrname="Name" fieldtype="i4"/>)",
                         R"(<ROW NAME="1" name_1="2" name="3" Name="4"/>)"));
  ASSERT_EQ(ds.FieldCount(), 4);
  EXPECT_EQ(ds.Fields(0).FieldName(), "NAME");
  EXPECT_EQ(ds.Fields(1).FieldName(), "name_1");
  EXPECT_EQ(ds.Fields(2).FieldName(), "name_2");
  EXPECT_EQ(ds.Fields(3).FieldName(), "Name_3");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "1");
  EXPECT_EQ(ds.FieldByName("name_2").AsString(), "3");
  EXPECT_EQ(ds.FieldByName("name_3").AsString(), "4");
}

TEST(RecordSetFields, NamesAreCutToThirtyOneBytesUnlessFieldNameParameterGiven) {
  // Without a FIELDNAME parameter, the 37-byte attrname is cut to 31 bytes, and the key is cut
  // with it, as the row attribute shows. FIELDNAME in either spelling keeps the long name uncut.
  // SHORT keeps its attrname even though FIELDNAME says OTHER.
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";  // 37
  const std::string cut = longName.substr(0, 31);
  TClientDataSet ds;
  ExpectLoads(ds, Packet("<FIELD attrname=\"" + longName + "\" fieldtype=\"i4\"/>"
                         "<FIELD attrname=\"Z" + longName + "\" fieldtype=\"i4\" FIELDNAME=\"Z" +
                             longName + "\"/>"
                         "<FIELD attrname=\"SHORT\" fieldtype=\"i4\" FIELDNAME=\"OTHER\"/>"
                         "<FIELD attrname=\"Y" + longName + "\" fieldtype=\"i4\" FieldName=\"Y" + longName + "\"/>",
                         "<ROW " + cut + "=\"1\" SHORT=\"3\"/>"));
  ASSERT_EQ(ds.FieldCount(), 4);
  EXPECT_EQ(ds.Fields(0).FieldName(), cut);
  EXPECT_EQ(ds.Fields(1).FieldName(), "Z" + longName);
  EXPECT_EQ(ds.Fields(2).FieldName(), "SHORT");
  EXPECT_EQ(ds.Fields(3).FieldName(), "Y" + longName);  // the parameter's name in any case
  // The record attribute is found by the cut key.
  EXPECT_EQ(ds.FieldByName(cut).AsString(), "1");
  EXPECT_EQ(ds.FieldByName("SHORT").AsString(), "3");
}

TEST(RecordSetFields, FieldNameAttributeNamesTheFieldAttrNameStaysTheKey) {
  // fieldname gives the visible name, while the row still uses F_1 as the key. That makes F_1
  // unknown to lookup.
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="F_1" fieldname="Kunde Nr." fieldtype="i4"/>)",
                         R"(<ROW F_1="42"/>)"));
  ASSERT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(ds.Fields(0).FieldName(), "Kunde Nr.");
  EXPECT_EQ(ds.FieldByName("kunde nr.").AsString(), "42");
  EXPECT_EQ(ds.FindField("F_1"), nullptr);
}

TEST(RecordSetFields, LaxTypeNames) {
  // Type names are matched loosely. i4xyz and INT read as Int32, uint as UInt32, and float with
  // WIDTH and DECIMALS as Fixed, which shows 3.25 as text.
  TClientDataSet ds;
  ExpectLoads(ds, Packet(R"(<FIELD attrname="A" fieldtype="i4xyz"/>)"
                         R"(<FIELD attrname="B" fieldtype="float" WIDTH="10" DECIMALS="2"/>)"
                         R"(<FIELD attrname="C" fieldtype="INT"/>)"
                         R"(<FIELD attrname="D" fieldtype="uint"/>)",
                         R"(<ROW A="12" B="3.25" C="-4" D="5"/>)"));
  EXPECT_EQ(ds.FieldByName("A").Kind(), datapacket::FieldKind::Int32);
  EXPECT_EQ(ds.FieldByName("B").Kind(), datapacket::FieldKind::Fixed);
  EXPECT_EQ(ds.FieldByName("C").Kind(), datapacket::FieldKind::Int32);
  EXPECT_EQ(ds.FieldByName("D").Kind(), datapacket::FieldKind::UInt32);
  EXPECT_EQ(ds.FieldByName("A").AsInteger(), 12);
  EXPECT_EQ(ds.FieldByName("B").AsText(), "3.25");
  EXPECT_EQ(ds.FieldByName("C").AsInteger(), -4);
}

TEST(RecordSetFields, SubtypesRefineKinds) {
  TClientDataSet ds;
  // SUBTYPE refines the kind. bin.hex becomes Memo, WideMemo, Blob or VarBytes, and stays Bytes
  // with only a WIDTH. A string becomes Guid or FixedChar, i4 becomes AutoInc, and r8 with Money
  // becomes Currency.
  ExpectLoads(ds, Packet(R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text"/>)"
                         R"(<FIELD attrname="W" fieldtype="bin.hex" SUBTYPE="WideText"/>)"
                         R"(<FIELD attrname="B" fieldtype="bin.hex" SUBTYPE="Binary"/>)"
                         R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="Money" WIDTH="8"/>)"
                         R"(<FIELD attrname="X" fieldtype="bin.hex" WIDTH="5"/>)"
                         R"(<FIELD attrname="G" fieldtype="string" SUBTYPE="Guid" WIDTH="38"/>)"
                         R"(<FIELD attrname="F" fieldtype="string" SUBTYPE="FixedChar" WIDTH="4"/>)"
                         R"(<FIELD attrname="I" fieldtype="i4" SUBTYPE="Autoinc"/>)"
                         R"(<FIELD attrname="C" fieldtype="r8" SUBTYPE="Money"/>)",
                         ""));
  using datapacket::FieldKind;
  const struct { const char* name; FieldKind kind; } expected[] = {
      {"M", FieldKind::Memo},     {"W", FieldKind::WideMemo},  {"B", FieldKind::Blob},
      {"V", FieldKind::VarBytes}, {"X", FieldKind::Bytes},     {"G", FieldKind::Guid},
      {"F", FieldKind::FixedChar}, {"I", FieldKind::AutoInc},  {"C", FieldKind::Currency},
  };
  for (const auto& e : expected) EXPECT_EQ(ds.FieldByName(e.name).Kind(), e.kind) << e.name;
}

}  // namespace
}  // namespace velm
