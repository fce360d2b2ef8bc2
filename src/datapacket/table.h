// Storage of a loaded record set: one schema per field level, one table of
// values per loaded level. Internal to the data packet library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datapacket/format.h"
#include "datapacket/reader.h"

namespace velm::datapacket {

struct Column {
  std::string name;         // the description's name, as UTF-8
  std::string fieldNameParam;  // text of a FIELDNAME parameter, when given
  bool hasFieldNameParam = false;
  FieldKind kind = FieldKind::String;
  int width = 0;
  std::uint8_t flags = 0;
  std::shared_ptr<struct Schema> nested;  // nested kind only
};

struct SortKey {
  int column = 0;
  bool descending = false;
  bool ignoreCase = false;
};

struct Schema {
  std::vector<Column> columns;
  std::vector<Parameter> params;  // the level's packet parameters
  std::vector<SortKey> order;     // empty: document order
};

// Values of one level, row by row. Text, byte and decimal values live in the
// arena as a 32-bit length followed by the bytes; a slot holds its offset.
struct Table {
  std::shared_ptr<const Schema> schema;
  std::size_t columnCount = 0;
  std::size_t rowCount = 0;
  std::vector<std::uint64_t> slots;
  std::vector<std::uint8_t> nulls;
  std::string arena;
  std::vector<std::unique_ptr<Table>> children;  // nested values
  std::vector<std::uint32_t> order;              // visiting order of the rows

  bool IsNull(std::size_t row, std::size_t column) const { return nulls[row * columnCount + column] != 0; }
  std::uint64_t Slot(std::size_t row, std::size_t column) const { return slots[row * columnCount + column]; }
  std::string_view Bytes(std::uint64_t offset) const;
};

}  // namespace velm::datapacket
