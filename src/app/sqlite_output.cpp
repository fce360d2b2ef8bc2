#include "app/sqlite_output.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/moment_text_internal.h"
#include "app/packet_convert.h"
#include "base/text.h"

namespace velm::app {

namespace {

using datapacket::FieldKind;
using datapacket::ValueForm;

// SQLite takes identifiers in double quotes, a quote inside doubled.
std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

const char* ColumnType(ValueForm form) {
  switch (form) {
    case ValueForm::Signed:
    case ValueForm::Unsigned:
    case ValueForm::Boolean: return "INTEGER";
    case ValueForm::Float: return "REAL";
    case ValueForm::Decimal: return "NUMERIC";
    case ValueForm::Bytes: return "BLOB";
    default: return "TEXT";
  }
}

// One connection; every failure of it raises ESQLiteError.
class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open still hands out a handle; the destructor will not run.
      std::string message = Message(rc);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw ESQLiteError(std::move(message));
    }
    // Another writer holding the database briefly is waited for.
    constexpr int kBusyMilliseconds = 2000;
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
  }
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }

  void Execute(const std::string& sql) {
    if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) Raise(rc);
  }

  // Undoes the open transaction, if SQLite has not already done so.
  void RollBack() noexcept {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  [[noreturn]] void Raise(int rc) const { throw ESQLiteError(Message(rc)); }

  std::string Message(int rc) const {
    const char* detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return "Die Datenbank \"" + path_ + "\" kann nicht geschrieben werden. " + detail;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, const std::string& sql) : db_(db) {
    if (const int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &statement_, nullptr);
        rc != SQLITE_OK) {
      db.Raise(rc);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* Handle() const { return statement_; }

  void Run() {
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_DONE) db_.Raise(rc);
    sqlite3_reset(statement_);
  }

 private:
  Database& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A value stays where it is until the row has been inserted: text that
// needs converting goes to the column's own buffer.
struct Column {
  const TField* field;
  ValueForm form;
  std::string buffer;
};

// Empty text and blobs are bound with a pointer that is never null, which
// SQLite would take for NULL.
const char* DataOf(std::string_view bytes) {
  return bytes.data() != nullptr ? bytes.data() : "";
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text64(statement, index, DataOf(text), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void BindFloat(sqlite3_stmt* statement, int index, const Column& column) {
  double value = column.field->AsFloat();
  if (column.field->Kind() == FieldKind::Float4) {
    // The value the CSV shows, not the digits of the float's widening.
    char digits[32];
    const auto shortest = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
    std::from_chars(digits, shortest.ptr, value);
  }
  sqlite3_bind_double(statement, index, value);
}

void BindValue(sqlite3_stmt* statement, int index, Column& column) {
  const TField& field = *column.field;
  if (field.IsNull()) {
    sqlite3_bind_null(statement, index);
    return;
  }
  if (IsMoment(column.form)) {
    column.buffer.clear();
    AppendMoment(field.AsDateTime(), column.form, column.buffer);
    BindText(statement, index, column.buffer);
    return;
  }
  switch (column.form) {
    case ValueForm::AnsiText:
      column.buffer.clear();
      AppendCp1252AsUtf8(field.AsBytes(), column.buffer);
      BindText(statement, index, column.buffer);
      return;
    case ValueForm::WideText:
    case ValueForm::Decimal: BindText(statement, index, field.AsBytes()); return;
    case ValueForm::Signed:
    case ValueForm::Boolean: sqlite3_bind_int64(statement, index, field.AsInteger()); return;
    case ValueForm::Unsigned: {
      const auto value = static_cast<std::uint64_t>(field.AsInteger());
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value));
      } else {
        // Beyond SQLite's integers: the nearest REAL, which is what an
        // INTEGER column makes of any form of such a value.
        sqlite3_bind_double(statement, index, static_cast<double>(value));
      }
      return;
    }
    case ValueForm::Float: BindFloat(statement, index, column); return;
    case ValueForm::Bytes: {
      const std::string_view bytes = field.AsBytes();
      sqlite3_bind_blob64(statement, index, DataOf(bytes), bytes.size(), SQLITE_STATIC);
      return;
    }
    case ValueForm::Nested:
      column.buffer.clear();
      AppendNestedJson(field, column.buffer);
      BindText(statement, index, column.buffer);
      return;
    default: sqlite3_bind_null(statement, index); return;
  }
}

void FillTable(Database& db, RecordStream& stream, const std::string& table) {
  TClientDataSet& records = stream.Records();
  std::vector<Column> columns;
  std::string create = "CREATE TABLE " + QuoteName(table) + " (";
  std::string insert = "INSERT INTO " + QuoteName(table) + " VALUES (";
  for (int i = 0; i < records.FieldCount(); ++i) {
    const TField& field = records.Fields(i);
    columns.push_back({&field, datapacket::FormOf(field.Kind()), {}});
    if (i != 0) {
      create += ", ";
      insert += ", ";
    }
    create += QuoteName(field.FieldName());
    create += ' ';
    create += ColumnType(columns.back().form);
    insert += '?';
  }
  create += ')';
  insert += ')';
  db.Execute("DROP TABLE IF EXISTS " + QuoteName(table));
  db.Execute(create);
  Statement statement(db, insert);
  while (stream.Next()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      BindValue(statement.Handle(), static_cast<int>(i + 1), columns[i]);
    }
    statement.Run();
  }
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

void WriteSqlite(PacketSource& source, const std::string& databasePath, const std::string& table,
                 std::size_t windowBytes) {
  // A packet that fails before its first record never opens the database.
  RecordStream stream(source, windowBytes);
  WriteSqlite(stream, databasePath, table);
}

void WriteSqlite(RecordStream& stream, const std::string& databasePath, const std::string& table) {
  const bool existed = PathExists(databasePath);
  try {
    Database db(databasePath);
    db.Execute("BEGIN IMMEDIATE");
    try {
      FillTable(db, stream, table);
      db.Execute("COMMIT");
    } catch (...) {
      db.RollBack();
      throw;
    }
  } catch (...) {
    // The journal went with the rollback; the file itself is ours to undo.
    if (!existed) unlink(databasePath.c_str());
    throw;
  }
}

}  // namespace velm::app
