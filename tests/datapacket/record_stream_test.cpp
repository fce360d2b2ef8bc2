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
class TextSource : public PacketSource {
 public:
  explicit TextSource(std::string text, std::size_t failAt = std::string::npos)
      : text_(std::move(text)), failAt_(failAt) {}

  std::size_t Read(char* into, std::size_t size) override {
    if (served_ >= failAt_) throw Exception("source failed");
    const std::size_t n = std::min(size, text_.size() - served_);
    std::memcpy(into, text_.data() + served_, n);
    served_ += n;
    return n;
  }
  std::size_t Served() const { return served_; }

 private:
  std::string text_;
  std::size_t failAt_;
  std::size_t served_ = 0;
};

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
  std::size_t handed = Packet(kFields, "").find("</ROWDATA>");
  while (stream.Next()) {
    ++count;
    // What was read beyond the records handed on stays within two windows.
    handed += Row(count).size();
    most = std::max(most, source.Served() - std::min(source.Served(), handed));
  }
  EXPECT_EQ(count, 20000);
  EXPECT_LE(most, 2 * kWindow);
}

TEST(RecordStream, SortingParametersLoadTheWholePacket) {
  const std::string rows = R"(<ROW ID="3"/><ROW ID="1"/><ROW ID="2"/>)";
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
  for (const auto& c : cases) {
    TextSource source(Packet(kFields, rows, c.params));
    RecordStream stream(source, 64);
    EXPECT_EQ(stream.Streaming(), c.streaming) << c.params;
    EXPECT_EQ(Ids(stream), c.ids) << c.params;
  }
}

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
  EXPECT_FALSE(stream.Next());
}

TEST(RecordStream, HiddenRecordsAreSkipped) {
  TextSource source(Packet(kFields, R"(<ROW RowState="1" ID="1"/><ROW RowState="4" ID="2"/>)"
                                    R"(<ROW RowState="2" ID="3"/><ROW RowState="32" ID="4"/><ROW ID="5"/>)"));
  RecordStream stream(source, 64);
  EXPECT_EQ(Ids(stream), (std::vector<std::string>{"2", "5"}));
}

TEST(RecordStream, FailuresComeAfterTheRecordsBeforeThem) {
  // The packet breaks after record 2.
  TextSource broken(Packet(kFields, R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3"></X>)"));
  RecordStream stream(broken, 64);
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
  TextSource failing(text, text.size() / 2);
  RecordStream cut(failing, 256);
  int handed = 0;
  try {
    while (cut.Next()) ++handed;
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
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
      RecordStream stream(source, 64);
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.className) << c.text;
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace velm
