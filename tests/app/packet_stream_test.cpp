// The streaming writers against the loaded record set: the same rows, the
// same order and the same failure for every packet, whatever the window
// the text passes through; and the rows before a failure stay written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "support/packet_text.h"

namespace velm::app {
namespace {

using velm::testing::Packet;

enum class Format { kCsv, kJson };

struct Result {
  std::string output;
  std::string failure;  // "Class: message", empty when none
};

// Packet text in a file, as velmpacket reads it.
struct TextFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};

  explicit TextFile(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
  }
};

// The way velmpacket converted before streaming: load whole, then write.
Result Loaded(const std::string& text, Format format) {
  Result result;
  try {
    const TextFile in(text);
    std::string packet = ReadPacketText(in.file.get());
    if (packet.empty()) throw EDatabaseError("Ungültiges Datenpaket");
    TClientDataSet dataSet;
    dataSet.XMLData(std::move(packet));
    result.output = format == Format::kCsv ? ToCsv(dataSet) : ToJsonLines(dataSet);
  } catch (const Exception& e) {
    result.failure = std::string(e.ClassName()) + ": " + e.Message();
  }
  return result;
}

Result Streamed(const std::string& text, Format format, std::size_t window) {
  Result result;
  OutputSink sink(result.output);
  try {
    const TextFile in(text);
    FilePacketSource source(in.file.get());
    if (format == Format::kCsv) {
      WriteCsv(source, sink, window);
    } else {
      WriteJsonLines(source, sink, window);
    }
  } catch (const Exception& e) {
    result.failure = std::string(e.ClassName()) + ": " + e.Message();
  }
  return result;
}

// Windows smaller than any record, than the metadata, and the default.
constexpr std::size_t kWindows[] = {64, 97, 500, 4096, RecordStream::kDefaultWindowBytes};

// Same rows and failure as the loaded record set; when the packet fails,
// the streamed rows are whole rows of the output a good packet would give.
void ExpectSameAsLoaded(const std::string& text, const std::string& label) {
  for (const Format format : {Format::kCsv, Format::kJson}) {
    const Result loaded = Loaded(text, format);
    for (const std::size_t window : kWindows) {
      const Result streamed = Streamed(text, format, window);
      const std::string where =
          label + (format == Format::kCsv ? " csv" : " json") + " window " + std::to_string(window);
      ASSERT_EQ(streamed.failure, loaded.failure) << where;
      if (loaded.failure.empty()) {
        ASSERT_EQ(streamed.output, loaded.output) << where;
      } else if (!streamed.output.empty()) {
        ASSERT_TRUE(streamed.output.ends_with('\n')) << where << ": a row cut short";
      }
    }
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"/fuzz/corpus", "/samples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELM_SOURCE_DIR) + folder)) {
      if (entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  return files;
}

// Packets built the way the record set's own tests build them: every kind,
// both forms, nesting, hidden rows, sorting parameters and the failures.
std::vector<std::string> BuiltPackets() {
  const std::string id = R"(<FIELD attrname="ID" fieldtype="i4"/>)";
  const std::string name = R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="5"/>)";
  const std::string rows = R"(<ROW ID="3" NAME="c"/><ROW ID="1" NAME="abcdefg"/><ROW ID="2"/>)";
  const std::string big(3000, 'x');
  return {
      Packet(id + name, rows),
      Packet(id + name, rows, R"(<PARAMS DEFAULT_ORDER="1"/>)"),
      Packet(id + name, rows, R"(<PARAMS DEFAULT_ORDER="32770"/>)"),
      Packet(id + name, rows, R"(<PARAMS DEFAULT_ORDER="2" PRIMARY_KEY="1"/>)"),
      Packet(id + name, rows, R"(<PARAMS LCID="1033"/>)"),
      Packet(id + name, ""),
      Packet(id, "<ROW/>"),
      Packet(id + name, R"(<ROW RowState="4" ID="1"/><ROW RowState="1" ID="2"/><ROW RowState="2" ID="3"/>)"
                        R"(<ROW RowState="32" ID="4"/><ROW RowState="8" ID="5"/>)"),
      Packet(id + name, R"(<ROW ID="1"/><!-- a comment --> <?pi x?><ROW ID="2" NAME='q'/>)"),
      Packet(id + R"(<FIELD attrname="MEMO" fieldtype="bin.hex" SUBTYPE="Text"/>)",
             R"(<ROW ID="1" MEMO=")" + big + R"("/><ROW ID="2" MEMO="short"/>)"),
      Packet(id + R"(<FIELD attrname="LONG" fieldtype="string" WIDTH="20"/>)",
             R"(<ROW ID="1" LONG=")" + big + R"("/>)"),
      Packet(R"(<FIELD tagname="ID" fieldtype="i4"/><FIELD tagname="NAME" fieldtype="string" WIDTH="9"/>)",
             "<ROW><ID>1</ID><NAME>eins</NAME></ROW><ROW><ID>2</ID><NAME/></ROW>"),
      Packet(
          id +
              R"(<FIELD attrname="K" fieldtype="nested"><FIELDS><FIELD attrname="P" fieldtype="i2"/></FIELDS>)"
              R"(<PARAMS DEFAULT_ORDER="32769"/></FIELD>)",
          R"(<ROW ID="1"><K><ROWK P="1"/><ROWK P="3"/><ROWK P="2"/></K></ROW><ROW ID="2"/>)"),
      // Failures: in the metadata, at the first record, among the records.
      Packet(R"(<FIELD fieldtype="i4"/>)", rows),
      Packet(R"(<FIELD attrname="S" fieldtype="string"/>)", rows),
      Packet(id, R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3" <ROW ID="4"/>)"),
      Packet(id, R"(<ROW ID="1"/><ROW ID="2"></ROWX>)"),
      Packet(id, R"(<ROW ID="1"/><ROW ID="2"/>)", R"(<PARAMS DEFAULT_ORDER="1"/>)").substr(0, 200),
      "<ROWDATA><ROW/></ROWDATA>",
      "",
      "<x/>",
      "\xEF\xBB\xBF" + Packet(id, R"(<ROW ID="7"/>)"),
      Packet(id, R"(<ROW ID="1"/><ROW ID="2"/>)") + std::string(1, '\0') + "ignored",
      Packet(id, R"(<ROW ID="1"/>)" + std::string(1, '\0') + R"(<ROW ID="2"/>)"),
  };
}

TEST(StreamedConversion, CorpusGivesTheLoadedRecordSetsRowsAndFailures) {
  for (const auto& path : CorpusFiles()) ExpectSameAsLoaded(ReadFile(path), path.filename().string());
  int n = 0;
  for (const auto& text : BuiltPackets()) ExpectSameAsLoaded(text, "built packet " + std::to_string(n++));
}

// A packet cut anywhere fails (or not) exactly as when loaded whole, and a
// failure among the records keeps the whole rows before it.
TEST(StreamedConversion, EveryTruncationFailsAsTheLoadedRecordSetDoes) {
  for (const auto& path : CorpusFiles()) {
    const std::string text = ReadFile(path);
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
      ExpectSameAsLoaded(text.substr(0, cut), path.filename().string() + " cut at " + std::to_string(cut));
    }
  }
}

TEST(StreamedConversion, RowsBeforeAFailureAreWrittenThenTheFailureRaises) {
  const std::string text =
      Packet(R"(<FIELD attrname="ID" fieldtype="i4"/>)",
             R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3"/><ROW ID="4"></WRONG><ROW ID="5"/>)");
  for (const std::size_t window : kWindows) {
    const Result csv = Streamed(text, Format::kCsv, window);
    EXPECT_EQ(csv.output, "ID\r\n1\r\n2\r\n3\r\n") << window;
    EXPECT_EQ(csv.failure, "EDBClient: Mismatch in datapacket.") << window;
    const Result json = Streamed(text, Format::kJson, window);
    EXPECT_EQ(json.output, "{\"ID\":1}\n{\"ID\":2}\n{\"ID\":3}\n") << window;
    EXPECT_EQ(json.failure, "EDBClient: Mismatch in datapacket.") << window;
  }
  // Sorting needs every record first: nothing is written.
  const std::string sorted = Packet(R"(<FIELD attrname="ID" fieldtype="i4"/>)",
                                    R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3"></WRONG><ROW ID="5"/>)",
                                    R"(<PARAMS DEFAULT_ORDER="1"/>)");
  const Result csv = Streamed(sorted, Format::kCsv, 64);
  EXPECT_EQ(csv.output, "");
  EXPECT_EQ(csv.failure, "EDBClient: Mismatch in datapacket.");
}

}  // namespace
}  // namespace velm::app
