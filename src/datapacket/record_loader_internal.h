// Filling the tables of a record set from the pull reader: the whole packet
// at once for a loaded record set, or one record at a time for a stream.
// Internal to the data packet library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "datapacket/reader_internal.h"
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
  // when no record follows.
  bool ReadRecord(Table& table);

  static std::unique_ptr<Table> NewTable(std::shared_ptr<const Schema> schema);

 private:
  TDATAPACKET_READ& reader_;
  std::size_t packetBytes_;
  int nextReaderLevel_ = 0;
  std::size_t capacity_ = 0;
  Value value_;

  void ReadParameters(std::vector<Parameter>& into);
  void ReadFieldList(Schema& schema);
  static void BuildOrder(Schema& schema);
  void ReadRecords(Table& table);
  std::uint64_t Store(Table& table, const Column& column);
  static int CompareValues(const Table& table, const Column& column, const SortKey& key, std::uint32_t a,
                           std::uint32_t b);
  static void SortRows(Table& table);
};

}  // namespace velm::datapacket
