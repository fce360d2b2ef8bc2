// velmpacket's --max-memory and its warnings for text values cut to their
// field's WIDTH, seen from the command line.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/cut_value_warning_internal.h"
#include "app/memory_limit_internal.h"
#include "app/packet_cli_run.h"
#include "support/packet_text.h"

namespace velm::app {
namespace {

using velm::testing::Packet;

// NAME has WIDTH 20, the width that the cut-value warnings below refer to.
const std::string kFields =
    R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="20"/>)";
// The cases below expect a packet with DEFAULT_ORDER to be loaded whole before any output, so a
// failure in it leaves standard output empty.
const std::string kSorted = R"(<PARAMS DEFAULT_ORDER="1"/>)";

// IDs run from 1 to count, each with NAME "n"; a count of 0 gives "".
std::string Rows(int count) {
  std::string rows;
  for (int i = 1; i <= count; ++i) rows += "<ROW ID=\"" + std::to_string(i) + "\" NAME=\"n\"/>";
  return rows;
}

// A suffix K, M, G or T in either case multiplies by 1024 to the power 1 to 4. 1M (1048576) is the
// smallest size accepted. 17179869184 is 2^34, so "17179869184G" is 2^34 × 2^30 = 2^64 bytes and
// must be refused, not wrapped.
TEST(PacketCliMaxMemory, ReadsSizesInBytesAndPowersOf1024) {
  const struct {
    const char* text;
    std::size_t bytes;  // 0: refused
  } cases[] = {
      {"1048576", 1048576},
      {"1M", std::size_t{1} << 20},
      {"64m", std::size_t{64} << 20},
      {"2048K", std::size_t{2} << 20},
      {"3G", std::size_t{3} << 30},
      {"1t", std::size_t{1} << 40},
      {"1048575", 0},  // below the smallest limit
      {"1023K", 0},
      {"0", 0},
      {"", 0},
      {"M", 0},
      {"1.5G", 0},
      {"-1M", 0},
      {" 1M", 0},
      {"1MB", 0},
      {"1P", 0},
      {"18446744073709551616", 0},  // 2^64
      {"17179869184G", 0},          // 2^64 bytes
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    // The stored size is only checked when parsing succeeds.
    EXPECT_EQ(ParseMemorySize(c.text, bytes), c.bytes != 0) << c.text;
    if (c.bytes != 0) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  // Whatever the machine, the default is at least 256 MiB.
  EXPECT_GE(DefaultMemoryLimit(), std::size_t{256} << 20);
}

TEST(PacketCliMaxMemory, ABadSizeIsAUsageError) {
  // Covers a missing value, a value below 1M, a value that is no number and an empty value after
  // '='. Each must exit 2 and write nothing to standard output. rfind(..., 0) == 0 checks that
  // standard error starts with the message.
  for (const auto& args : {std::vector<std::string>{"--max-memory"},
                           {"--max-memory=12", "-"},
                           {"--max-memory", "lots", "-"},
                           {"--max-memory=", "-"}}) {
    const RunResult run = RunCli(args, Packet(kFields, Rows(1)));
    EXPECT_EQ(run.code, 2) << args.back();
    EXPECT_EQ(run.err.rfind("velmpacket: option '--max-memory' needs a size of at least 1M", 0), 0u)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(PacketCliMaxMemory, RefusesARecordOrAWholePacketThatNeedsMore) {
  // 3 MiB, three times the 1M limit.
  const std::string huge(std::size_t{3} << 20, 'x');  // past any window 1M allows
  const std::string longRecord = Rows(2) + R"(<ROW ID="3" NAME=")" + huge + R"("/>)";
  std::string unending = Packet(kFields, Rows(2));
  // Cuts the packet before </ROWDATA> and leaves the NAME value open, so the third record never
  // ends; the limit must stop the read rather than the end of input.
  unending = unending.substr(0, unending.find("</ROWDATA>")) + R"(<ROW ID="3" NAME=")" + huge;
  const std::string refusedRecord =
      "EOutOfMemory: Ein Datensatz passt nicht in die Speichergrenze von 1 MiB. Eine höhere Grenze setzt "
      "--max-memory.\n";
  const std::string refusedPacket =
      "EOutOfMemory: Das Datenpaket passt nicht in die Speichergrenze von 1 MiB. Eine höhere Grenze setzt "
      "--max-memory.\n";
  // The cases expect rows 1 and 2 to be written before a refused record and the exit code to be 1.
  // With 16M the record passes, but its NAME is past WIDTH and too long to read, so it is emptied
  // with a warning. "twenty-one characters" has 21 characters and is cut to 20, and its warning
  // comes before the failure line. The sorted packet yields no rows at all.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {"rows before the record stay written",
       {"--max-memory", "1M"},
       Packet(kFields, longRecord),
       1,
       "ID,NAME\r\n1,n\r\n2,n\r\n",
       refusedRecord},
      {"a record that never ends",
       {"--max-memory=1M", "-"},
       unending,
       1,
       "ID,NAME\r\n1,n\r\n2,n\r\n",
       refusedRecord},
      {"a larger limit lets it through",
       {"--max-memory=16M", "--json"},
       Packet(kFields, longRecord),
       0,
       R"({"ID":1,"NAME":"n"})"
       "\n"
       R"({"ID":2,"NAME":"n"})"
       "\n"
       R"({"ID":3,"NAME":""})"
       "\n",
       "velmpacket: warning: field \"NAME\": 1 value longer than WIDTH 20 was emptied (too long to read)\n"},
      {"values cut before the failure are warned about first",
       {"--max-memory", "1M"},
       Packet(kFields, R"(<ROW ID="1" NAME="twenty-one characters"/><ROW ID="2" NAME=")" + huge + R"("/>)"),
       1,
       "ID,NAME\r\n1,twenty-one character\r\n",
       "velmpacket: warning: field \"NAME\": 1 value longer than WIDTH 20 was cut to that width\n" +
           refusedRecord},
      {"a sorted packet loads whole",
       {"--max-memory", "1M"},
       Packet(kFields, longRecord, kSorted),
       1,
       "",
       refusedPacket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = RunCli(c.args, c.input);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The file is removed first, so the final access check shows that a failed run never created the
// database.
TEST(PacketCliMaxMemory, ASqliteDatabaseStaysUntouched) {
  const std::string db = ::testing::TempDir() + "velmpacket_limit.db";
  unlink(db.c_str());
  const std::string input =
      Packet(kFields, Rows(2) + R"(<ROW ID="3" NAME=")" + std::string(std::size_t{3} << 20, 'x') + R"("/>)");
  const RunResult run = RunCli({"--max-memory=1M", "--sqlite", db}, input);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("EOutOfMemory: Ein Datensatz passt nicht", 0), 0u) << run.err;
  EXPECT_NE(access(db.c_str(), F_OK), 0);
}

// Judging by the cases, the counts are the values cut and the values emptied. Each part takes
// singular or plural by its count, the emptied part is added after a comma when both are nonzero,
// and control characters in the name become '?'.
TEST(PacketCliCutValues, WarningsNameTheFieldTheWidthAndTheCounts) {
  const struct {
    CutValueCount count;
    const char* warning;
  } cases[] = {
      {{"Title", 20, 3, 0}, R"(field "Title": 3 values longer than WIDTH 20 were cut to that width)"},
      {{"Title", 20, 1, 0}, R"(field "Title": 1 value longer than WIDTH 20 was cut to that width)"},
      {{"Memo", 8, 0, 2}, R"(field "Memo": 2 values longer than WIDTH 8 were emptied (too long to read))"},
      {{"Description", 2000, 3, 1},
       R"(field "Description": 3 values longer than WIDTH 2000 were cut to that width, 1 was emptied )"
       R"((too long to read))"},
      {{"A\x1B[2J\nB\x7F", 5, 1, 0},
       R"(field "A?[2J?B?": 1 value longer than WIDTH 5 was cut to that width)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutValueWarning(c.count), c.warning);
}

// Every output form and both ways of reading warn alike, after output that
// is what it was without the warnings.
TEST(PacketCliCutValues, EveryOutputFormWarnsOncePerFieldAfterTheRun) {
  // A field name is packet text: its control characters show as '?'.
  const std::string fields = kFields + R"(<FIELD attrname="CODE" fieldname="CODE)"
                                       "\x01"
                                       R"(" fieldtype="string" WIDTH="2"/>)";
  // Row 2's NAME has 25 characters and is cut to "a name longer than t", and its CODE "ABC" is cut
  // to "AB". Row 1's 300 'y' are emptied. This yields one cut and one emptied NAME and one cut
  // CODE, matching the expected warnings.
  const std::string rows = R"(<ROW ID="2" NAME="a name longer than twenty" CODE="ABC"/><ROW ID="1" NAME=")" +
                           std::string(300, 'y') + R"("/><ROW ID="3" NAME="short"/>)";
  const std::string warnings =
      "velmpacket: warning: field \"NAME\": 1 value longer than WIDTH 20 was cut to that width, 1 was "
      "emptied "
      "(too long to read)\n"
      "velmpacket: warning: field \"CODE?\": 1 value longer than WIDTH 2 was cut to that width\n";
  const std::string db = ::testing::TempDir() + "velmpacket_cut.db";
  const struct {
    std::vector<std::string> args;
    const char* out;
  } forms[] = {
      {{}, "ID,NAME,CODE\x01\r\n2,a name longer than t,AB\r\n1,,\r\n3,short,\r\n"},
      {{"--json"},
       "{\"ID\":2,\"NAME\":\"a name longer than t\",\"CODE\\u0001\":\"AB\"}\n"
       "{\"ID\":1,\"NAME\":\"\",\"CODE\\u0001\":null}\n"
       "{\"ID\":3,\"NAME\":\"short\",\"CODE\\u0001\":null}\n"},
      {{"--sqlite", db}, ""},
  };
  for (const auto& form : forms) {
    // Each form runs once streamed and once with DEFAULT_ORDER. The warnings must match both
    // times, but only the streamed run's output is compared.
    for (const std::string& params : {std::string(), kSorted}) {
      SCOPED_TRACE((form.args.empty() ? "csv" : form.args.front()) + params);
      // Removing the file means each SQLite run starts with no database.
      unlink(db.c_str());
      const RunResult run = RunCli(form.args, Packet(fields, rows, params));
      EXPECT_EQ(run.code, 0);
      EXPECT_EQ(run.err, warnings);
      if (params.empty()) {
        EXPECT_EQ(run.out, form.out);
      }
    }
  }
  // A packet with no value past its width must give no warning line at all.
  const RunResult clean = RunCli({}, Packet(kFields, Rows(2)));
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.err, "");
}

}  // namespace
}  // namespace velm::app
