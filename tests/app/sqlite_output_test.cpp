// The packet written into an SQLite table: column types and values per
// kind, the table replaced in one transaction, and the database exactly as
// before after any failure.
#include "app/sqlite_output.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/packet_input.h"
#include "support/packet_text.h"

namespace velm::app {
namespace {

using velm::testing::Packet;

// A database file in a folder of its own, removed afterwards.
class SqliteOutput : public ::testing::Test {
 protected:
  // Per-test folder made by mkdtemp; TearDown removes it with the database and any journal left
  // beside it.
  std::filesystem::path folder_;
  // Write, Query, Execute and Dump all read this path when called, so a test may repoint it first,
  // as the unopenable-database test does.
  std::string db_;

  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array,
    // not a string literal.
    char pattern[] = "/tmp/velm-sqlite-XXXXXX";
    folder_ = mkdtemp(pattern);
    // Only the path is formed here; the file itself appears only when WriteSqlite or Execute
    // creates it, which the failure test relies on to check it stays absent.
    db_ = (folder_ / "out.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes `text` and returns the failure line, empty when none.
  std::string Write(const std::string& text, const std::string& table = kDefaultSqliteTable,
                    std::size_t window = RecordStream::kDefaultWindowBytes) {
    // FilePacketSource reads from a FILE*, so the text goes through an anonymous temporary file;
    // the fclose deleter closes it on every return, including the exception path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::fwrite(text.data(), 1, text.size(), file.get());
    // Without rewinding, the source would start reading at the end of what was just written and
    // see no input.
    std::rewind(file.get());
    FilePacketSource source(file.get());
    // An Exception from WriteSqlite becomes "ClassName: Message", so tests compare a whole failure
    // line such as "EDBClient: Mismatch in datapacket."; other exception types propagate and fail
    // the test.
    try {
      WriteSqlite(source, db_, table, window);
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return {};
  }

  // Rows of a query, columns joined by '|', NULL as <null>.
  std::vector<std::string> Query(const std::string& sql) const {
    sqlite3* db = nullptr;
    // Read-only, so checking results cannot change the bytes the failure test compares; EXPECT
    // instead of ASSERT because gtest's ASSERT macros can only be used in functions returning
    // void.
    EXPECT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> rows;
    // A statement that fails to prepare gives one "error: ..." row, so a missing table shows its
    // message in the mismatch instead of an empty result.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          if (i != 0) row += '|';
          // sqlite3_column_text renders any storage class as text and gives null only for NULL, so
          // an integer prints as "1" and a real in SQLite's own form, such as
          // "1.84467440737096e+19".
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          row += text == nullptr ? "<null>" : text;
        }
        rows.push_back(row);
      }
    } else {
      rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  // Opens read-write, creating the file if needed, to lay down tables before a Write; ASSERT is
  // usable here since the method returns void.
  void Execute(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // Comparing raw bytes before and after proves the database unchanged down to the last page,
  // which equal query results would not; a missing file reads as empty.
  std::string Dump() const {
    std::ifstream file(db_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

std::string AllKinds() {
  std::ifstream file(std::string(VELM_SOURCE_DIR) + "/fuzz/corpus/all_kinds.xml", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One i4 field named ID, the smallest field list the packets below need.
const std::string kId = R"(<FIELD attrname="ID" fieldtype="i4"/>)";

TEST_F(SqliteOutput, EachKindGetsItsColumnTypeAndTheCsvValue) {
  ASSERT_EQ(Write(AllKinds()), "");
  const struct {
    const char* column;
    const char* declared;
    const char* storage;
    const char* value;
  } cases[] = {
      {"S", "TEXT", "text", "Straße & \"Café\""},
      {"W", "TEXT", "text", "€ При"},
      {"I8", "INTEGER", "integer", "-9223372036854775808"},
      {"U4", "INTEGER", "integer", "4294967295"},
      {"U8", "INTEGER", "real", "1.84467440737096e+19"},  // beyond SQLite's integers
      {"B", "INTEGER", "integer", "1"},
      {"R4", "REAL", "real", "0.1"},  // the float's own shortest value, not its widening
      {"R8", "REAL", "real", "-1.5e-07"},
      {"FX", "NUMERIC", "real", "-123.45"},
      {"D", "TEXT", "text", "2017-12-08"},
      {"T", "TEXT", "text", "12:34:56.789"},
      {"DT", "TEXT", "text", "2017-12-08T08:05:00"},
      {"SDO", "TEXT", "text", "2017-12-08T12:00:00-05:30"},
      {"BL", "BLOB", "blob", "Hello"},
      {"M", "TEXT", "text", "Zeile 1\r\nZeile 2"},
  };
  for (const auto& c : cases) {
    // Double quotes make each case's name an SQL identifier in the queries below.
    const std::string column = std::string("\"") + c.column + "\"";
    EXPECT_EQ(
        Query("SELECT type FROM pragma_table_info('rows') WHERE name = '" + std::string(c.column) + "'"),
        std::vector<std::string>{c.declared})
        << c.column;
    EXPECT_EQ(Query("SELECT typeof(" + column + "), " + column + " FROM rows WHERE rowid = 1"),
              std::vector<std::string>{std::string(c.storage) + "|" + c.value})
        << c.column;
    // The empty second record: every value NULL.
    EXPECT_EQ(Query("SELECT typeof(" + column + ") FROM rows WHERE rowid = 2"),
              std::vector<std::string>{"null"})
        << c.column;
  }
  // The table has 30 columns, more than the 15 cases listed, so an added or lost column fails here
  // even if the listed ones are right.
  EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('rows')"), std::vector<std::string>{"30"});
}

// Columns follow FIELDS order, the hidden HID gets none and the nested K holds JSON text; rows
// written with ID 2 then 1 must come out as rowid 1 and 2 because DEFAULT_ORDER sorts them by the
// first field.
TEST_F(SqliteOutput, FieldOrderNamesNestedRecordsAndTheRecordSetsOrder) {
  const std::string text = Packet(
      kId + R"(<FIELD attrname="a'b c" fieldtype="string" WIDTH="3"/>)"
            R"(<FIELD attrname="HID" fieldtype="i4" hidden="true"/>)"
            R"(<FIELD attrname="K" fieldtype="nested"><FIELDS><FIELD attrname="P" fieldtype="i2"/></FIELDS>)"
            R"(<PARAMS/></FIELD>)",
      R"(<ROW ID="2" a'b c="x" HID="9"><K><ROWK P="1"/><ROWK P="2"/></K></ROW><ROW ID="1" a'b c=""/>)",
      R"(<PARAMS DEFAULT_ORDER="1"/>)");
  ASSERT_EQ(Write(text, "my \"table\""), "");
  EXPECT_EQ(Query("SELECT group_concat(name, ',') FROM pragma_table_info('my \"table\"')"),
            std::vector<std::string>{"ID,a'b c,K"});
  // The empty attribute stays empty text rather than NULL, while the row without K gets NULL
  // there.
  EXPECT_EQ(Query("SELECT ID, \"a'b c\", typeof(\"a'b c\"), K FROM \"my \"\"table\"\"\" ORDER BY rowid"),
            (std::vector<std::string>{"1||text|<null>", "2|x|text|[{\"P\":1},{\"P\":2}]"}));
}

TEST_F(SqliteOutput, ReplacesItsTableAndLeavesOthersAlone) {
  Execute(
      "CREATE TABLE rows (old TEXT); INSERT INTO rows VALUES ('gone');"
      "CREATE TABLE other (keep TEXT); INSERT INTO other VALUES ('kept');");
  // The queries name rows, the default table name Write passes.
  ASSERT_EQ(Write(Packet(kId, R"(<ROW ID="5"/><ROW ID="6"/>)")), "");
  EXPECT_EQ(Query("SELECT * FROM rows"), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(Query("SELECT * FROM other"), std::vector<std::string>{"kept"});
  // Written again: replaced again, not appended.
  ASSERT_EQ(Write(Packet(kId, R"(<ROW ID="7"/>)")), "");
  EXPECT_EQ(Query("SELECT * FROM rows"), std::vector<std::string>{"7"});
}

// A failure after rows were inserted, one before any, and one from SQLite.
TEST_F(SqliteOutput, AnyFailureLeavesTheDatabaseAsItWas) {
  std::string rows;
  // 500 rows come to several kilobytes, far past the 64-byte window passed below, so the late
  // failure strikes after many rows already went into the table.
  for (int i = 0; i < 500; ++i) rows += "<ROW ID=\"" + std::to_string(i) + "\"/>";
  const std::string brokenLate = Packet(kId, rows + R"(<ROW ID="1"></WRONG>)");
  // A field without attrname fails while reading the field list, before any row is inserted.
  const std::string brokenHead = Packet(R"(<FIELD fieldtype="i4"/>)", rows);

  // A database that does not exist yet stays absent.
  for (const auto& text : {brokenLate, brokenHead}) {
    EXPECT_EQ(Write(text, "rows", 64), "EDBClient: Mismatch in datapacket.");
    // A failure must not leave behind even an empty database file.
    EXPECT_FALSE(std::filesystem::exists(db_));
  }
  // An existing one keeps every byte.
  Execute("CREATE TABLE rows (old TEXT); INSERT INTO rows VALUES ('old'); CREATE TABLE t2 (x);");
  const std::string before = Dump();
  for (const auto& text : {brokenLate, brokenHead}) {
    EXPECT_EQ(Write(text, "rows", 64), "EDBClient: Mismatch in datapacket.");
    EXPECT_EQ(Dump(), before);
  }
  // SQLite refuses the table: the same.
  const std::string refused = Write(Packet(kId, rows), "sqlite_master");
  EXPECT_TRUE(refused.starts_with("ESQLiteError: ")) << refused;
  EXPECT_EQ(Dump(), before);
  // No rollback journal may remain after the refused transaction.
  EXPECT_FALSE(std::filesystem::exists(db_ + "-journal"));
}

TEST_F(SqliteOutput, UnopenableDatabaseIsAClearFailure) {
  // SQLite cannot create a file in a folder that does not exist, so opening fails.
  db_ = (folder_ / "missing" / "out.db").string();
  const std::string failure = Write(Packet(kId, R"(<ROW ID="1"/>)"));
  // Only the start of the message, with the quoted path, is compared; what follows may vary with
  // SQLite's own wording.
  EXPECT_TRUE(failure.starts_with("ESQLiteError: Die Datenbank \"" + db_ + "\"")) << failure;
}

}  // namespace
}  // namespace velm::app
