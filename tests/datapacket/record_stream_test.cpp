// Records handed on as the text arrives: how far the stream reads ahead,
// when it loads whole instead, and what it does with failures of the
// source and of the packet.
#include "datapacket/record_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/packet_text.h"

namespace velm {
namespace {

using velm::testing::Packet;

// Serves text, counting what was asked for; may fail after some bytes.
// Tells its size, as a regular file does, when `sized`.
class TextSource : public PacketSource {
 public:
  // By default failAt is npos, so Read never throws, and sized is false, so SizeHint reports 0, as
  // for a source of unknown size.
  explicit TextSource(std::string text, std::size_t failAt = std::string::npos, bool sized = false)
      : text_(std::move(text)), failAt_(failAt), sized_(sized) {}

  // Reports the bytes not yet served: for 100 bytes of text with 30 served, 70.
  std::size_t SizeHint() const override { return sized_ ? text_.size() - served_ : 0; }

  std::size_t Read(char* into, std::size_t size) override {
    // The check comes before the copy, so one read may cross failAt and the next one throws: with
    // failAt 50 and reads of 32 bytes, the reads serve 0–32, then 32–64, and the third throws.
    if (served_ >= failAt_) throw Exception("source failed");
    // Returns 0 once all the text has been served.
    const std::size_t n = std::min(size, text_.size() - served_);
    std::memcpy(into, text_.data() + served_, n);
    served_ += n;
    return n;
  }
  // Tests use this to measure how far the stream has read beyond the records it handed on.
  std::size_t Served() const { return served_; }

 private:
  std::string text_;
  std::size_t failAt_;
  bool sized_;
  std::size_t served_ = 0;
};

// Each row's exact length is added up in the read-ahead test.
std::string Row(int i) {
  return "<ROW ID=\"" + std::to_string(i) + "\" NAME=\"name " + std::to_string(i) + "\"/>";
}

std::string ManyRows(int count) {
  std::string rows;
  for (int i = 1; i <= count; ++i) rows += Row(i);
  return rows;
}

const std::string kFields =
    R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="20"/>)";

// Drains the stream completely, collecting the ID of every record handed on, in order.
std::vector<std::string> Ids(RecordStream& stream) {
  std::vector<std::string> ids;
  while (stream.Next()) ids.push_back(stream.Records().FieldByName("ID").AsString());
  return ids;
}

TEST(RecordStream, ReadsAheadNoMoreThanAWindow) {
  constexpr std::size_t kWindow = 4096;
  TextSource source(Packet(kFields, ManyRows(20000)));
  RecordStream stream(source, kWindow);
  ASSERT_TRUE(stream.Streaming());
  std::size_t most = 0;
  int count = 0;
  // Starts as the offset of "</ROWDATA>" in a packet without rows, the text before the first row;
  // each record handed on then adds its own row's length.
  std::size_t handed = Packet(kFields, "").find("</ROWDATA>");
  while (stream.Next()) {
    ++count;
    // What was read beyond the records handed on stays within two windows.
    handed += Row(count).size();
    // Clamped at zero so the unsigned subtraction cannot wrap when fewer bytes were served than
    // were counted as handed on.
    most = std::max(most, source.Served() - std::min(source.Served(), handed));
  }
  EXPECT_EQ(count, 20000);
  // With a window of 4096 bytes, no more than 8192 bytes may be read ahead at any point.
  EXPECT_LE(most, 2 * kWindow);
}

TEST(RecordStream, SortingParametersLoadTheWholePacket) {
  const std::string rows = R"(<ROW ID="3"/><ROW ID="1"/><ROW ID="2"/>)";
  // Each case gives the parameters, whether the stream is expected to stay streaming, and the
  // order in which the IDs are expected.
  const struct {
    const char* params;
    bool streaming;
    std::vector<std::string> ids;
  } cases[] = {
      {"", true, {"3", "1", "2"}},
      {R"(<PARAMS LCID="1033"/>)", true, {"3", "1", "2"}},
      {R"(<PARAMS PRIMARY_KEY="1"/>)", true, {"3", "1", "2"}},  // without DEFAULT_ORDER it sorts nothing
      {R"(<PARAMS DEFAULT_ORDER="1"/>)", false, {"1", "2", "3"}},
      {R"(<PARAMS DEFAULT_ORDER="32769"/>)", false, {"3", "2", "1"}},
      {R"(<PARAMS DEFAULT_ORDER="9"/>)", true, {"3", "1", "2"}},  // no such field: no order
  };
  // Each case needs a new source, because a stream consumes its source; only DEFAULT_ORDER naming
  // an existing field turns streaming off and sorts.
  for (const auto& c : cases) {
    TextSource source(Packet(kFields, rows, c.params));
    RecordStream stream(source, 64);
    EXPECT_EQ(stream.Streaming(), c.streaming) << c.params;
    EXPECT_EQ(Ids(stream), c.ids) << c.params;
  }
}

// With a window of 64 bytes, both the 40-odd fields and the 10000-byte value of record 1 are many
// times larger than the window.
TEST(RecordStream, RecordsAndMetadataLargerThanTheWindowGrowIt) {
  std::string fields;
  for (int i = 0; i < 40; ++i) fields += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
  const std::string big(10000, 'y');
  const std::string text = Packet(
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text"/>)" +
          fields,
      R"(<ROW ID="1" M=")" + big + R"("/><ROW ID="2" M="s"/>)");
  TextSource source(text);
  RecordStream stream(source, 64);
  ASSERT_TRUE(stream.Next());
  EXPECT_EQ(stream.Records().FieldByName("M").AsString(), big);
  ASSERT_TRUE(stream.Next());
  EXPECT_EQ(stream.Records().FieldByName("M").AsString(), "s");
  EXPECT_FALSE(stream.Next());
  // Next may be called again after the end and keeps returning false.
  EXPECT_FALSE(stream.Next());
}

TEST(RecordStream, HiddenRecordsAreSkipped) {
  TextSource source(Packet(kFields, R"(<ROW RowState="1" ID="1"/><ROW RowState="4" ID="2"/>)"
                                    R"(<ROW RowState="2" ID="3"/><ROW RowState="32" ID="4"/><ROW ID="5"/>)"));
  RecordStream stream(source, 64);
  // Rows with RowState 1, 2 and 32 are expected to be skipped, and those with 4 or no RowState
  // kept.
  EXPECT_EQ(Ids(stream), (std::vector<std::string>{"2", "5"}));
}

TEST(RecordStream, FailuresComeAfterTheRecordsBeforeThem) {
  // The packet breaks after record 2.
  TextSource broken(Packet(kFields, R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3"></X>)"));
  RecordStream stream(broken, 64);
  // Records 1 and 2 come through before the broken tag is reached.
  EXPECT_TRUE(stream.Next());
  EXPECT_TRUE(stream.Next());
  try {
    stream.Next();
    ADD_FAILURE() << "no failure";
  } catch (const EDBClient& e) {
    EXPECT_EQ(e.Message(), "Mismatch in datapacket.");
    EXPECT_EQ(e.ErrorCode(), 16389);
  }
  // The source breaks: its own failure comes through unchanged.
  const std::string text = Packet(kFields, ManyRows(1000));
  // The source throws once half of the text has been served; with a 256-byte window, more than 100
  // records are expected before that.
  TextSource failing(text, text.size() / 2);
  RecordStream cut(failing, 256);
  int handed = 0;
  try {
    while (cut.Next()) ++handed;
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    // The class name checks that the source's own exception reaches the caller without being
    // wrapped in another type.
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "source failed");
  }
  EXPECT_GT(handed, 100);
}

TEST(RecordStream, TextTooShortOrWithoutMetadataIsRefusedAsTheRecordSetRefusesIt) {
  const struct {
    std::string text;
    const char* className;
    const char* message;
  } cases[] = {
      {"", "EDatabaseError", "Ungültiges Datenpaket"},
      {"<DATAPACKET/>", "EDatabaseError", "Ungültiges Datenpaket"},
      {"\xEF\xBB\xBF<DATAPACKET/>", "EDatabaseError", "Ungültiges Datenpaket"},
      {"<ROWDATA><ROW/></ROWDATA>", "EDBClient", "Datapacket contains no meta data."},
      {"<DATAPACKET><METADATA><FIELDS>", "EDBClient", "Mismatch in datapacket."},
  };
  for (const auto& c : cases) {
    TextSource source(c.text);
    try {
      // Refusal must come from the constructor, before any call to Next.
      RecordStream stream(source, 64);
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.className) << c.text;
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
}

// A packet whose sorted records are loaded whole: its text is in memory
// twice over while it loads.
std::string SortedPacket(const std::string& rows) {
  return Packet(kFields, rows, R"(<PARAMS DEFAULT_ORDER="1"/>)");
}

TEST(RecordStream, MemoryLimitRefusesWhatWouldOutgrowIt) {
  // 16 << 10 = 16384 bytes.
  constexpr std::size_t kLimit = 16 << 10;
  // 40000 bytes is more than twice the limit; its first 4000 bytes fit well inside it.
  const std::string longName(40000, 'n');
  std::string manyFields;
  // 600 field definitions make the metadata alone larger than the limit.
  for (int i = 0; i < 600; ++i)
    manyFields += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
  // Each nested value's rows take pages of their own, far more than their text.
  std::string nestedRows;
  for (int i = 1; i <= 20; ++i)
    nestedRows += "<ROW ID=\"" + std::to_string(i) + "\"><ITEMS><ROWITEMS/></ITEMS></ROW>";
  const std::string nestedFields =
      kFields + R"(<FIELD attrname="ITEMS" fieldtype="nested"><FIELDS><FIELD attrname="Q" fieldtype="i4"/>)"
                R"(</FIELDS></FIELD>)";
  const std::string record = R"(<ROW ID="3" NAME=")" + longName + R"("/>)";
  std::string wideFields;
  for (int i = 0; i < 30; ++i)
    wideFields += "<FIELD attrname=\"W" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
  const std::string wideNested =
      kFields + R"(<FIELD attrname="ITEMS" fieldtype="nested"><FIELDS>)" + wideFields + "</FIELDS></FIELD>";
  std::string manyNestedRows;
  for (int i = 0; i < 50; ++i) manyNestedRows += "<ROWITEMS/>";
  // The third row opens a 40000-byte NAME that never closes, so the text ends inside the record.
  const std::string unclosed = Packet(kFields, ManyRows(2) + R"(<ROW ID="3" NAME=")" + longName);
  // mostRead for the sorted cases: a known size is refused after at most 16384 bytes have been
  // served, an unknown size after at most 2 << 20 bytes, two pieces of 1 MiB.
  const struct {
    const char* what;
    std::string text;
    bool sized;
    std::vector<std::string> ids;              // the records handed on before the failure
    const char* refused;                       // nullptr: read to the end
    std::size_t mostRead = std::string::npos;  // text read before the refusal
  } cases[] = {
      {"record within the limit",
       Packet(kFields, ManyRows(2) + R"(<ROW ID="3" NAME=")" + longName.substr(0, 4000) + R"("/>)"),
       false,
       {"1", "2", "3"},
       nullptr},
      {"record beyond the limit",
       Packet(kFields, ManyRows(2) + record + Row(4)),
       false,
       {"1", "2"},
       "Ein Datensatz passt nicht in die Speichergrenze von 16 KiB."},
      {"record that never ends",
       unclosed,
       false,
       {"1", "2"},
       "Ein Datensatz passt nicht in die Speichergrenze von 16 KiB."},
      {"metadata beyond the limit",
       Packet(manyFields, ManyRows(2)),
       false,
       {},
       "Der Kopf des Datenpakets passt nicht in die Speichergrenze von 16 KiB."},
      {"record whose nested rows outgrow the limit",
       Packet(wideNested, R"(<ROW ID="1"/><ROW ID="2"><ITEMS>)" + manyNestedRows + "</ITEMS></ROW>"),
       false,
       {"1"},
       "Ein Datensatz passt nicht in die Speichergrenze von 16 KiB."},
      {"sorted packet within the limit", SortedPacket(ManyRows(3)), false, {"1", "2", "3"}, nullptr},
      // Known to be too large: refused unread. Else refused once the text
      // read outgrows the limit, in pieces of 1 MiB.
      {"sorted packet of a known size beyond the limit",
       SortedPacket(ManyRows(1000)),
       true,
       {},
       "Das Datenpaket passt nicht in die Speichergrenze von 16 KiB.",
       kLimit},
      {"sorted packet of an unknown size beyond the limit",
       SortedPacket(ManyRows(100000)),
       false,
       {},
       "Das Datenpaket passt nicht in die Speichergrenze von 16 KiB.",
       std::size_t{2} << 20},
      {"sorted packet whose rows outgrow the limit",
       Packet(nestedFields, nestedRows, R"(<PARAMS DEFAULT_ORDER="1"/>)"),
       true,
       {},
       "Das Datenpaket passt nicht in die Speichergrenze von 16 KiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextSource source(c.text, std::string::npos, c.sized);
    std::vector<std::string> ids;
    try {
      // A 64-byte window with the 16 KiB limit.
      RecordStream stream(source, 64, kLimit);
      while (stream.Next()) ids.push_back(stream.Records().FieldByName("ID").AsString());
      // Reaching the end without a refusal is right only for the cases that expect none.
      EXPECT_EQ(c.refused, nullptr);
    } catch (const EOutOfMemory& e) {
      // A failed ASSERT here ends the whole test, skipping the cases that follow.
      ASSERT_NE(c.refused, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.refused);
    }
    // Checked on both paths, so the records handed on before a refusal must match too.
    EXPECT_EQ(ids, c.ids);
    // Where mostRead stays npos, any amount passes.
    EXPECT_LE(source.Served(), c.mostRead);
  }
}

TEST(RecordStream, CutValuesAreCountedOncePerFieldAsTheRecordSetCountsThem) {
  const std::string fields =
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="S" fieldtype="string" WIDTH="3"/>)"
      R"(<FIELD attrname="H" fieldtype="string" WIDTH="1" readonly="true" hidden="true"/>)"
      R"(<FIELD attrname="U" fieldtype="string.uni" WIDTH="4"/>)"
      R"(<FIELD attrname="ITEMS" fieldtype="nested"><FIELDS><FIELD attrname="N" fieldtype="string" WIDTH="2"/>)"
      R"(</FIELDS></FIELD>)";
  const std::string tooLong(300, 'x');  // longer than the 258 bytes of the value buffer
  const std::string rows = R"(<ROW ID="1" S="abcd" H="hidden" U="abcdef"/>)"
                           R"(<ROW ID="2" S="abc" U=")" +
                           tooLong +
                           R"("/>)"
                           R"(<ROW ID="3" S=")" +
                           tooLong +
                           R"(" U="ab"><ITEMS><ROWITEMS N="nut"/>)"
                           R"(<ROWITEMS N="no"/></ITEMS></ROW>)"
                           R"(<ROW ID="4" S="&#x41;&#x42;&#x43;&#x44;"/>)";
  // For S (width 3), "abcd" and the character references, which decode to four letters, are cut,
  // and the 300-byte value is emptied: 2 and 1. For ITEMS.N (width 2), only "nut" is cut. H does
  // not appear, although "hidden" is longer than its width of 1.
  const std::vector<CutValueCount> expected = {{"S", 3, 2, 1}, {"U", 4, 0, 1}, {"ITEMS.N", 2, 1, 0}};
  // The four-iterator std::equal also requires equal lengths, and it compares the entries in
  // order.
  const auto same = [](const std::vector<CutValueCount>& a, const std::vector<CutValueCount>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const CutValueCount& x, const CutValueCount& y) {
          return x.field == y.field && x.width == y.width && x.cut == y.cut && x.emptied == y.emptied;
        });
  };
  // The empty parameters stream the records; DEFAULT_ORDER="1" loads them whole and sorts them,
  // and both must give the same counts.
  for (const char* params : {"", R"(<PARAMS DEFAULT_ORDER="1"/>)"}) {
    SCOPED_TRACE(params);
    // Windows far smaller than a record make each record be read again.
    TextSource source(Packet(fields, rows, params));
    RecordStream stream(source, 64);
    int count = 0;
    while (stream.Next()) ++count;
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(same(stream.CutValues(), expected));

    TClientDataSet loaded;
    // Loading the same text into a record set must give the same counts, which ties the stream's
    // counting to the record set's.
    loaded.XMLData(Packet(fields, rows, params));
    EXPECT_TRUE(same(loaded.CutValues(), expected));
  }
  TClientDataSet plain;
  plain.XMLData(Packet(fields, R"(<ROW ID="1" S="abc" U="abcd"/>)"));
  // No value exceeds its width, so nothing is listed at all.
  EXPECT_TRUE(plain.CutValues().empty());
}

}  // namespace
}  // namespace velm
