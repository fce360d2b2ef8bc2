// Filling the tables of a record set from the pull reader: the whole packet
// at once for a loaded record set, or one record at a time for a stream.
// Internal to the data packet library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datapacket/reader_internal.h"
#include "datapacket/record_set.h"
#include "datapacket/table_internal.h"

namespace velm::datapacket {

// Shorter packet text (byte order mark and closing zero byte included) is
// no packet at all.
inline constexpr std::size_t kMinPacketBytes = 22;

// A failure code of the reader, carried out of the loading code.
struct ReadFailure {
  std::uint16_t code;
};

// Raises ReadFailure for any code but kOk.
void Check(std::uint16_t code);

// Raises EOutOfMemory: `what` ("Ein Datensatz") does not fit into the
// memory limit `limit`.
[[noreturn]] void RaiseOverMemoryLimit(std::string_view what, std::size_t limit);

// The name each field of `schema` shows under in a record set; none for
// the fields it does not show (hidden ones and links).
std::vector<std::optional<std::string>> ShownFieldNames(const Schema& schema);

// The shown fields of `schema` and its nested levels with cut or emptied
// values, from a loader's ClipCounts.
std::vector<CutValueCount> CountCutValues(const Schema& schema, const std::vector<ClipCount>& counts);

// Drives the reader over one packet and fills the tables.
class Loader {
 public:
  Loader(TDATAPACKET_READ& reader, std::size_t packetBytes) : reader_(reader), packetBytes_(packetBytes) {}

  // The whole packet, records in their visiting order.
  std::unique_ptr<Table> Load();

  // The packet's fields and parameters, up to its first record.
  std::shared_ptr<Schema> LoadSchema();
  // Reads one record of the top level (with its nested records) into the
  // next row of `table`; a hidden record leaves rowCount as it was. False
  // when no record follows. A record that fails leaves ClipCounts as they
  // were, so that it can be read again.
  bool ReadRecord(Table& table);

  // Rows read from now on whose storage takes more than `bytes` raise
  // EOutOfMemory: `what` does not fit into `memoryLimit`. Unbounded until
  // called.
  void LimitRowStorage(std::size_t bytes, std::size_t memoryLimit, std::string_view what);

  // Text values that lie in [begin, end), the text being read, are pointed
  // at instead of copied until the next call; the caller keeps that text as
  // it is while it uses the records read. Nothing is pointed at until called.
  void PointIntoText(const char* begin, const char* end) {
    viewBegin_ = reinterpret_cast<std::uintptr_t>(begin);
    viewEnd_ = reinterpret_cast<std::uintptr_t>(end);
  }

  // Per field (Column::clipIndex), the values of the records read so far
  // that were cut to WIDTH or emptied.
  const std::vector<ClipCount>& ClipCounts() const { return clipCounts_; }

  static std::unique_ptr<Table> NewTable(std::shared_ptr<const Schema> schema);

 private:
  TDATAPACKET_READ& reader_;
  std::size_t packetBytes_;
  int nextReaderLevel_ = 0;
  std::size_t capacity_ = 0;
  Value value_;
  std::vector<ClipCount> clipCounts_;
  // Cut or emptied values of the record being read: (clipIndex, what).
  std::vector<std::pair<std::size_t, Clip>> recordClips_;
  std::size_t rowStorageLeft_ = ~std::size_t{0};
  std::size_t memoryLimit_ = 0;
  std::string_view overLimit_;                  // what does not fit, for the failure
  std::uintptr_t viewBegin_ = 0, viewEnd_ = 0;  // see PointIntoText

  void ReadParameters(std::vector<Parameter>& into);
  void ReadFieldList(Schema& schema);
  static void BuildOrder(Schema& schema);
  void ReadRecords(Table& table);
  bool ReadRow(Table& table);
  void ChargeRow(const Table& table);
  // Forms whose values are their slot's bits: numbers, flags, moments. A
  // nested value's slot names its child table; the other values' text
  // lives in the arena or the packet text.
  static bool StoresBits(ValueForm form) {
    return form != ValueForm::AnsiText && form != ValueForm::WideText && form != ValueForm::Decimal &&
           form != ValueForm::Bytes && form != ValueForm::None && form != ValueForm::Nested;
  }
  // The slot of value_: its place among the views or in the arena.
  std::uint64_t StoreText(Table& table);
  // The slot of a nested value: its child table, read now.
  std::uint64_t StoreNested(Table& table, const Column& column);
  static int CompareValues(const Table& table, const Column& column, const SortKey& key, std::uint32_t a,
                           std::uint32_t b);
  static void SortRows(Table& table);
};

}  // namespace velm::datapacket
