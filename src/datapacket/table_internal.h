// Storage of a loaded record set: one schema per field level, one table of
// values per loaded level. Internal to the data packet library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datapacket/format.h"
#include "datapacket/reader_internal.h"

namespace velm::datapacket {

struct Column {
  std::string name;         // the description's name, as UTF-8
  std::string fieldNameParam;  // text of a FIELDNAME parameter, when given
  bool hasFieldNameParam = false;
  FieldKind kind = FieldKind::String;
  ValueForm form = ValueForm::AnsiText;
  int width = 0;
  std::uint8_t flags = 0;
  std::shared_ptr<struct Schema> nested;  // nested kind only
  std::size_t clipIndex = 0;              // its entry in the loader's ClipCounts
};

// Text values of one field that reading cut to WIDTH or emptied.
struct ClipCount {
  std::size_t cut = 0;
  std::size_t emptied = 0;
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

// Values of one level, row by row, in chunks of rows so that growing never
// copies what is stored. Text, byte and decimal values live in the arena as a
// 32-bit length followed by the bytes; a slot holds its offset. A table that
// holds one streamed record at a time may instead point at values that stand
// in the packet text as they are: such a slot holds kViewSlot and the index of
// its entry in views, valid as long as the text read for the record is.
struct Table {
  static constexpr std::size_t kRowsPerChunk = 1024;
  static constexpr std::uint64_t kViewSlot = std::uint64_t{1} << 63;

  std::shared_ptr<const Schema> schema;
  std::size_t columnCount = 0;
  std::size_t rowCount = 0;
  std::vector<std::unique_ptr<std::uint64_t[]>> slotChunks;
  std::vector<std::unique_ptr<std::uint8_t[]>> nullChunks;
  std::string arena;
  std::vector<std::string_view> views;           // see kViewSlot
  std::vector<std::unique_ptr<Table>> children;  // nested values
  std::vector<std::uint32_t> order;              // visiting order of the rows

  // Storage for row `row`, allocated when first asked for.
  std::uint64_t* RowSlots(std::size_t row) {
    EnsureChunk(row);
    return &slotChunks[row / kRowsPerChunk][row % kRowsPerChunk * columnCount];
  }
  std::uint8_t* RowNulls(std::size_t row) {
    EnsureChunk(row);
    return &nullChunks[row / kRowsPerChunk][row % kRowsPerChunk * columnCount];
  }
  bool IsNull(std::size_t row, std::size_t column) const {
    return nullChunks[row / kRowsPerChunk][row % kRowsPerChunk * columnCount + column] != 0;
  }
  std::uint64_t Slot(std::size_t row, std::size_t column) const {
    return slotChunks[row / kRowsPerChunk][row % kRowsPerChunk * columnCount + column];
  }
  // True when row `row` needs storage not allocated yet.
  bool NeedsChunk(std::size_t row) const { return row / kRowsPerChunk >= slotChunks.size(); }
  // The bytes one row's slots and null flags take.
  std::size_t RowBytes() const { return columnCount * (sizeof(std::uint64_t) + 1); }
  std::string_view Bytes(std::uint64_t offset) const {
    if ((offset & kViewSlot) != 0) return views[offset & ~kViewSlot];
    std::uint32_t length;
    std::memcpy(&length, arena.data() + offset, sizeof length);
    return {arena.data() + offset + sizeof length, length};
  }

 private:
  void EnsureChunk(std::size_t row) {
    while (slotChunks.size() <= row / kRowsPerChunk) {
      slotChunks.emplace_back(new std::uint64_t[kRowsPerChunk * columnCount]);
      nullChunks.emplace_back(new std::uint8_t[kRowsPerChunk * columnCount]);
    }
  }
};

}  // namespace velm::datapacket
