// velmpacket's --sqlite and --table options, and the streamed conversion
// seen from the command line: rows before a failure on standard output, the
// failure line on standard error, exit code 1.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/packet_cli.h"
#include "app/packet_cli_run.h"
#include "support/packet_text.h"

namespace velm::app {
namespace {

using velm::testing::Packet;

// Returns the row count as text, or "none" when the statement cannot be prepared or stepped, for
// example when the table does not exist. sqlite3_finalize accepts the null statement left by a
// failed prepare.
std::string Count(const std::string& db, const std::string& table) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string count = "none";
  if (sqlite3_prepare_v2(handle, ("SELECT count(*) FROM \"" + table + "\"").c_str(), -1, &statement,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return count;
}

const std::string kId = R"(<FIELD attrname="ID" fieldtype="i4"/>)";

TEST(PacketCliStreaming, RowsBeforeAFailureThenTheFailureLineAndExitOne) {
  // The third row ends with a wrong closing tag. Rows 1 and 2 are already on standard output when
  // the failure line appears.
  const RunResult run = RunCli({"-"}, Packet(kId, R"(<ROW ID="1"/><ROW ID="2"/><ROW ID="3"></WRONG>)"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "ID\r\n1\r\n2\r\n");
  EXPECT_EQ(run.err, "EDBClient: Mismatch in datapacket.\n");
}

TEST(PacketCliSqlite, WritesTheNamedTableOrRows) {
  const std::string db = ::testing::TempDir() + "velmpacket_cli.db";
  unlink(db.c_str());
  const std::string packet = Packet(kId, R"(<ROW ID="1"/><ROW ID="2"/>)");
  // Three spellings write into the same file: the default table "rows", then t2 and t3, each
  // expected to hold both rows.
  for (const auto& args : {std::vector<std::string>{"--sqlite", db, "-"},
                           {"--sqlite=" + db, "--table=t2", "-"},
                           {"--sqlite", db, "--table", "t3", "-"}}) {
    const RunResult run = RunCli(args, packet);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(Count(db, "rows"), "2");
  EXPECT_EQ(Count(db, "t2"), "2");
  EXPECT_EQ(Count(db, "t3"), "2");
  // A broken packet: exit 1, the failure line, the table as it was.
  const RunResult broken = RunCli({"--sqlite", db, "-"}, Packet(kId, R"(<ROW ID="1"/><ROW ID="9"></WRONG>)"));
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.err, "EDBClient: Mismatch in datapacket.\n");
  EXPECT_EQ(Count(db, "rows"), "2");
  unlink(db.c_str());
}

TEST(PacketCliSqlite, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"--sqlite"}, "option '--sqlite' needs a database file"},
      // An empty name would make SQLite write a private database that vanishes.
      {{"--sqlite=", "-"}, "option '--sqlite' needs a database file"},
      {{"--sqlite", "x.db", "--table=", "-"}, "option '--table' needs a table name"},
      {{"--table", "t", "-"}, "option '--table' needs '--sqlite'"},
      {{"--sqlite", "x.db", "--table"}, "option '--table' needs a table name"},
      {{"--json", "--sqlite", "x.db", "-"}, "'--json' and '--sqlite' exclude each other"},
  };
  for (const auto& c : cases) {
    // Every case exits 2 before reading input, so empty input is enough.
    const RunResult run = RunCli(c.args, "");
    EXPECT_EQ(run.code, 2) << c.problem;
    // Only the first line of standard error is compared; anything after it is not checked.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("velmpacket: ") + c.problem);
  }
}

}  // namespace
}  // namespace velm::app
