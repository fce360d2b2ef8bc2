// Writing the records of a packet into a table of an SQLite database.
#pragma once

#include <cstddef>
#include <string>

#include "base/exception.h"
#include "datapacket/record_stream.h"

namespace velm::app {

// The database cannot be opened or written (locked, full disk, a name
// SQLite refuses, ...).
VELM_DECLARE_EXCEPTION(ESQLiteError, Exception);

// The table every run writes unless told otherwise.
inline constexpr char kDefaultSqliteTable[] = "rows";

// Writes the packet from `source` into table `table` of the database at
// `databasePath`, created when absent: one column per visible field, in
// field order and named after it; integer kinds and booleans (0/1) as
// INTEGER (ui8 values beyond SQLite's integers as REAL), float kinds as REAL, decimal kinds as NUMERIC, text
// kinds, dates, times and moments (in the CSV's ISO forms) and nested records (their JSON array) as TEXT,
// byte kinds as BLOB, null as NULL. Records come in the order the CSV shows them.
//
// All in one transaction: a table of that name is replaced, other tables
// stay as they are, and after any failure the database is exactly as it
// was (a database file this call created is removed again). A packet that
// fails before its first record leaves the database untouched. Raises what
// reading the packet raises, or ESQLiteError. The text passes through
// windows of `windowBytes`.
void WriteSqlite(PacketSource& source, const std::string& databasePath, const std::string& table,
                 std::size_t windowBytes = RecordStream::kDefaultWindowBytes);
// The same for the records `stream` has still to give.
void WriteSqlite(RecordStream& stream, const std::string& databasePath, const std::string& table);

}  // namespace velm::app
