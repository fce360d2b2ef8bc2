/*
 * Loads XML data packet text into a Table. TClientDataSet::Load prepares the text, adding the byte
 * order mark and closing zero byte and checking size and memory. It then drives a Loader.
 * LoadSchema reads the field lists of all levels and their parameters, ReadRecord fills one row
 * per top-level record and reads nested tables in place, and SortRows builds the visiting order
 * from DEFAULT_ORDER and PRIMARY_KEY. Reader failures travel as ReadFailure up to Load, which
 * turns them into EDBClient, and the set opens only after the whole table is built.
 */
#include "datapacket/record_set.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "base/text.h"
#include "datapacket/reader_internal.h"
#include "datapacket/record_loader_internal.h"
#include "datapacket/table_internal.h"

namespace velm {

using datapacket::Schema;
using datapacket::Table;

namespace datapacket {

namespace {

constexpr std::uint8_t kHiddenRowStates = 1 | 2 | 32;
constexpr std::size_t kMaxSortFields = 16;
// Parts of a DEFAULT_ORDER or PRIMARY_KEY entry.
constexpr std::int64_t kOrderFieldNumber = 0x3FFF;
// An entry's low 14 bits hold the 1-based field number, bit 14 asks for case-insensitive order and
// bit 15 for descending order. For example, 32770 names the second field, descending.
constexpr std::int64_t kOrderIgnoreCase = 16384;
constexpr std::int64_t kOrderDescending = 32768;

}  // namespace

void Check(std::uint16_t code) {
  if (code != kOk) throw ReadFailure{code};
}

void RaiseOverMemoryLimit(std::string_view what, std::size_t limit) {
  throw EOutOfMemory(std::string(what) + " passt nicht in die Speichergrenze von " + MemorySizeText(limit) +
                     ".");
}

std::unique_ptr<Table> Loader::Load() {
  const std::shared_ptr<const Schema> schema = LoadSchema();
  auto table = NewTable(schema);
  // Decoded values never outgrow their packet text, so one reservation
  // spares the arena every copy; pages never written cost no memory.
  table->arena.reserve(packetBytes_);
  AdviseHugePages(table->arena.data(), table->arena.capacity());
  while (ReadRecord(*table)) {
  }
  SortRows(*table);
  return table;
}

std::shared_ptr<Schema> Loader::LoadSchema() {
  auto schema = std::make_shared<Schema>();
  // The field lists come before the packet's parameters, so they are read in that order;
  // ValueCapacity is taken only once the schema is read.
  ReadFieldList(*schema);
  ReadParameters(schema->params);
  BuildOrder(*schema);
  capacity_ = reader_.ValueCapacity();
  return schema;
}

void Loader::ReadParameters(std::vector<Parameter>& into) {
  for (;;) {
    Parameter param;
    bool end;
    Check(reader_.NextParameter(param, end));
    if (end) return;
    into.push_back(std::move(param));
  }
}

void Loader::ReadFieldList(Schema& schema) {
  // Reader levels are numbered in the order field lists are met, depth first: the top level is 0
  // and each nested list takes the next number.
  const int readerLevel = nextReaderLevel_++;
  for (;;) {
    FieldDescription field;
    bool end;
    Check(reader_.NextField(field, end));
    if (end) break;
    Column column;
    column.name.assign(field.name);
    column.flags = field.flags;
    std::vector<Parameter> params;
    ReadParameters(params);
    for (auto& param : params) {
      if (EqualsIgnoreAsciiCase(param.name, "FIELDNAME")) {
        column.fieldNameParam = param.text;
        column.hasFieldNameParam = true;
      }
    }
    if (field.type == FieldType::Nested) {
      // The nested field list follows the field's own parameters, then
      // the nested level's packet parameters.
      column.nested = std::make_shared<Schema>();
      ReadFieldList(*column.nested);
      ReadParameters(column.nested->params);
      BuildOrder(*column.nested);
    }
    const int index = static_cast<int>(schema.columns.size());
    // Kind and width are asked for only after a nested field's own list is read, using this
    // level's number and the field's position in it.
    column.kind = reader_.KindOfField(readerLevel, index);
    column.form = FormOf(column.kind);
    column.width = reader_.FieldWidth(readerLevel, index);
    // clipIndex counts fields over all levels, so each field at any depth has its own counter in
    // clipCounts_.
    column.clipIndex = clipCounts_.size();
    clipCounts_.emplace_back();
    schema.columns.push_back(std::move(column));
  }
}

void Loader::BuildOrder(Schema& schema) {
  bool haveDefault = false;
  const auto columns = static_cast<std::int64_t>(schema.columns.size());
  for (const auto& param : schema.params) {
    if (EqualsIgnoreAsciiCase(param.name, "DEFAULT_ORDER")) {
      haveDefault = true;
      // A later DEFAULT_ORDER replaces an earlier one. Numbers outside 1 to the column count are
      // skipped, and repeated columns are kept.
      schema.order.clear();
      for (const std::int64_t entry : param.numbers) {
        const std::int64_t number = entry & kOrderFieldNumber;
        if (number < 1 || number > columns) continue;
        schema.order.push_back(
            {static_cast<int>(number - 1), (entry & kOrderDescending) != 0, (entry & kOrderIgnoreCase) != 0});
      }
    } else if (haveDefault && EqualsIgnoreAsciiCase(param.name, "PRIMARY_KEY")) {
      // PRIMARY_KEY counts only after a DEFAULT_ORDER. Its columns not yet in the order are
      // appended ascending and case-sensitive.
      std::vector<SortKey> extra;
      for (const std::int64_t entry : param.numbers) {
        const std::int64_t number = entry & kOrderFieldNumber;
        if (number < 1 || number > columns) continue;
        const int column = static_cast<int>(number - 1);
        const auto listed = [column](const SortKey& key) { return key.column == column; };
        if (std::none_of(schema.order.begin(), schema.order.end(), listed) &&
            std::none_of(extra.begin(), extra.end(), listed)) {
          extra.push_back({column, false, false});
        }
      }
      // The key columns are added all together or not at all. With 14 order keys, three new key
      // columns would make 17, so none of them are added.
      if (schema.order.size() + extra.size() <= kMaxSortFields) {
        schema.order.insert(schema.order.end(), extra.begin(), extra.end());
      }
    }
  }
}

std::unique_ptr<Table> Loader::NewTable(std::shared_ptr<const Schema> schema) {
  auto table = std::make_unique<Table>();
  table->columnCount = schema->columns.size();
  table->schema = std::move(schema);
  return table;
}

void Loader::ReadRecords(Table& table) {
  while (ReadRow(table)) {
  }
  // Each nested table is sorted on its own, before its outer row is finished.
  SortRows(table);
}

bool Loader::ReadRecord(Table& table) {
  // Clips of nested records land in recordClips_ as well, since their rows are read within this
  // one, so all are counted together.
  recordClips_.clear();
  const bool read = ReadRow(table);
  // Counts change only after ReadRow returns; a throw leaves them as they were.
  for (const auto& [index, clip] : recordClips_) {
    ClipCount& count = clipCounts_[index];
    ++(clip == Clip::kCut ? count.cut : count.emptied);
  }
  return read;
}

void Loader::LimitRowStorage(std::size_t bytes, std::size_t memoryLimit, std::string_view what) {
  rowStorageLeft_ = bytes;
  memoryLimit_ = memoryLimit;
  overLimit_ = what;
}

void Loader::ChargeRow(const Table& table) {
  // A chunk's pages take memory once written: a new chunk's first row
  // writes into a page of each of its two arrays.
  constexpr std::size_t kPageBytes = 4096;
  std::size_t bytes = table.RowBytes();
  // Example: a 48-byte row that starts a new chunk is charged 48 + 8192 bytes.
  if (table.NeedsChunk(table.rowCount)) bytes += 2 * kPageBytes;
  // The check comes before the subtraction, so a row that fails leaves the budget unchanged.
  if (bytes > rowStorageLeft_) RaiseOverMemoryLimit(overLimit_, memoryLimit_);
  rowStorageLeft_ -= bytes;
}

bool Loader::ReadRow(Table& table) {
  const Schema& schema = *table.schema;
  const std::size_t columns = table.columnCount;
  std::uint8_t rowState;
  bool end;
  Check(reader_.NextRecord(rowState, end));
  if (end) return false;
  ChargeRow(table);
  // The row is written at the end; a hidden one is overwritten next.
  std::uint64_t* slots = table.RowSlots(table.rowCount);
  std::uint8_t* nulls = table.RowNulls(table.rowCount);
  const std::size_t children = table.children.size();
  const std::size_t arena = table.arena.size();
  const std::size_t views = table.views.size();
  for (std::size_t c = 0; c < columns; ++c) {
    Check(reader_.NextValue(capacity_, value_));
    // A null value leaves its slot unwritten.
    nulls[c] = value_.null;
    const Clip clip = value_.clip;  // a nested value's records reuse value_
    if (!value_.null) {
      const Column& column = schema.columns[c];
      if (StoresBits(column.form)) {
        slots[c] = value_.bits;
      } else {
        // Numbers, flags and moments sit in the slot itself. A text slot indexes the arena or
        // views, and a nested slot indexes children.
        slots[c] = column.form == ValueForm::Nested ? StoreNested(table, column) : StoreText(table);
      }
    }
    if (clip != Clip::kNone) recordClips_.emplace_back(schema.columns[c].clipIndex, clip);
  }
  if (rowState & kHiddenRowStates) {
    // Kept by the format but never visited: no need to hold on to it.
    table.children.resize(children);
    // Going back to the sizes from before the row drops what its values added, nested tables
    // included.
    table.arena.resize(arena);
    table.views.resize(views);
  } else {
    ++table.rowCount;
  }
  return true;
}

std::uint64_t Loader::StoreText(Table& table) {
  const auto at = reinterpret_cast<std::uintptr_t>(value_.text.data());
  // A view is taken only when the whole text lies within [viewBegin_, viewEnd_); the slot then
  // carries kViewSlot together with the view's index.
  if (at >= viewBegin_ && at < viewEnd_ && value_.text.size() <= viewEnd_ - at) {
    table.views.push_back(value_.text);
    return Table::kViewSlot | (table.views.size() - 1);
  }
  const auto length = static_cast<std::uint32_t>(value_.text.size());
  const std::uint64_t offset = table.arena.size();
  // Example: with 10 arena bytes, "abc" puts its 4-byte length at offset 10 and its bytes at 14 to
  // 16, and the slot is 10. The length keeps only the low 32 bits of the size.
  table.arena.append(reinterpret_cast<const char*>(&length), sizeof length);
  table.arena.append(value_.text);
  return offset;
}

std::uint64_t Loader::StoreNested(Table& table, const Column& column) {
  // This is read before ReadRecords, which reuses value_ for the nested records.
  const bool hasRecords = value_.hasNestedRecords;
  auto child = NewTable(column.nested);
  // Without records, the child table stays empty and gets no visiting order.
  if (hasRecords) ReadRecords(*child);
  table.children.push_back(std::move(child));
  return table.children.size() - 1;
}

int Loader::CompareValues(const Table& table, const Column& column, const SortKey& key, std::uint32_t a,
                          std::uint32_t b) {
  const auto c = static_cast<std::size_t>(key.column);
  const bool nullA = table.IsNull(a, c), nullB = table.IsNull(b, c);
  // Nulls order before any value, and two nulls compare equal.
  if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
  const std::uint64_t x = table.Slot(a, c), y = table.Slot(b, c);
  switch (column.form) {
    case ValueForm::AnsiText: {
      // Byte by byte through the code page: no text is built per comparison.
      const std::string_view s = table.Bytes(x), t = table.Bytes(y);
      for (std::size_t i = 0; i < std::min(s.size(), t.size()); ++i) {
        char32_t u = Cp1252ToUnicode(static_cast<unsigned char>(s[i]));
        char32_t v = Cp1252ToUnicode(static_cast<unsigned char>(t[i]));
        if (key.ignoreCase) u = FoldCase(u), v = FoldCase(v);
        if (u != v) return u < v ? -1 : 1;
      }
      // When one text is a prefix of the other, the shorter one comes first.
      return s.size() == t.size() ? 0 : (s.size() < t.size() ? -1 : 1);
    }
    case ValueForm::WideText:
    case ValueForm::Bytes:
    case ValueForm::None: {
      if (key.ignoreCase) return CompareIgnoreCase(table.Bytes(x), table.Bytes(y));
      const int r = table.Bytes(x).compare(table.Bytes(y));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case ValueForm::Signed: {
      const auto u = static_cast<std::int64_t>(x), v = static_cast<std::int64_t>(y);
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    case ValueForm::Float: {
      double u, v;
      std::memcpy(&u, &x, sizeof u);
      std::memcpy(&v, &y, sizeof v);
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    case ValueForm::Decimal: {
      double u = 0, v = 0;
      const std::string_view s = table.Bytes(x), t = table.Bytes(y);
      std::from_chars(s.data(), s.data() + s.size(), u);
      std::from_chars(t.data(), t.data() + t.size(), v);
      // Decimal text is compared by its double value, so digits beyond double precision do not
      // affect the order.
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    case ValueForm::SqlTimestampOffset: {
      // Compare the moments, not the local clock readings.
      const auto moment = [](std::uint64_t bits) {
        const DateTimeValue d = DateTimeValue::Unpack(bits);
        // The key keeps calendar order because months stay below 13 and days below 32. The offset
        // then moves the local reading to a common clock. The result is an ordering key, not
        // elapsed time.
        return (((static_cast<std::int64_t>(d.year) * 13 + d.month) * 32 + d.day) * 1440 + d.hour * 60 +
                d.minute - d.offsetMinutes) *
                   60000 +
               d.second * 1000 + d.millisecond;
      };
      const std::int64_t u = moment(x), v = moment(y);
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    // Nested values never order rows.
    case ValueForm::Nested: return 0;
    default:  // unsigned, boolean, packed dates and times
      return x == y ? 0 : (x < y ? -1 : 1);
  }
}

void Loader::SortRows(Table& table) {
  table.order.resize(table.rowCount);
  for (std::uint32_t i = 0; i < table.order.size(); ++i) table.order[i] = i;
  const Schema& schema = *table.schema;
  // With no keys, or fewer than two rows, the identity order stays.
  if (schema.order.empty() || table.rowCount < 2) return;
  // The stable sort keeps reading order for rows equal on all keys; descending reverses each key's
  // result on its own.
  std::stable_sort(table.order.begin(), table.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    for (const SortKey& key : schema.order) {
      const Column& column = schema.columns[static_cast<std::size_t>(key.column)];
      const int r = CompareValues(table, column, key, a, b);
      if (r != 0) return key.descending ? r > 0 : r < 0;
    }
    return false;
  });
}

namespace {

// True when the UTF-8 text holds at least two UTF-16 units.
bool HasTwoUnits(std::string_view text) {
  if (text.size() < 2) return false;
  std::size_t length;
  // If the first character ends before the text does, a second character follows. A single
  // character counts two units only when its lead byte is of four-byte form.
  DecodeUtf8(text.data(), text.size(), length);
  // A lead byte of four-byte form counts two units even when its sequence
  // is malformed.
  return length < text.size() || Utf16UnitsOfLead(static_cast<unsigned char>(text[0])) == 2;
}

}  // namespace
}  // namespace datapacket

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

void TClientDataSet::XMLData(std::string_view text) {
  std::string buffer;
  // Four spare bytes leave room for the three-byte mark and the closing zero, so Load adds them
  // without reallocating.
  buffer.reserve(text.size() + 4);
  buffer.assign(text);
  Load(buffer);
}

void TClientDataSet::XMLData(std::string&& text) {
  // The moved-in text's storage is reused, so a large packet is not copied.
  std::string buffer = std::move(text);
  Load(buffer);
}

void TClientDataSet::Load(std::string& buffer) {
  // Closing first means a failed load leaves the set closed, with no cut values.
  Close();
  cutValues_.clear();
  if (buffer.empty()) return;
  // Text of at least two UTF-16 units that lacks a UTF-8 mark gets one in front.
  if (datapacket::HasTwoUnits(buffer) && !buffer.starts_with(kUtf8Bom)) buffer.insert(0, kUtf8Bom);
  // The closing zero counts in the size checked next and in the size passed to the reader.
  buffer.push_back('\0');
  if (buffer.size() < datapacket::kMinPacketBytes) RaiseDatabaseError("Ungültiges Datenpaket");
  // The text and the values read from it, never longer than the text, are
  // held at once; the rows' slots are charged as they are allocated.
  if (memoryLimit_ != 0 && buffer.size() > memoryLimit_ / 2) {
    // Text over half the limit fails before any reading starts.
    datapacket::RaiseOverMemoryLimit("Das Datenpaket", memoryLimit_);
  }
  std::unique_ptr<Table> table;
  std::uint16_t failure = datapacket::kOk;
  try {
    datapacket::TDATAPACKET_READ reader;
    datapacket::Check(reader.ReadHeader(buffer.data(), buffer.size()));
    datapacket::Loader loader(reader, buffer.size());
    // Here the text is at most half the limit, so the row budget, the limit less twice the text,
    // cannot wrap. For example, a 1000-byte limit with 300 bytes of text leaves 400 bytes for
    // rows.
    if (memoryLimit_ != 0)
      loader.LimitRowStorage(memoryLimit_ - 2 * buffer.size(), memoryLimit_, "Das Datenpaket");
    // PointIntoText is not called here, so every text value is copied into the arena and the
    // packet text can be freed afterwards.
    table = loader.Load();
    cutValues_ = datapacket::CountCutValues(*table->schema, loader.ClipCounts());
  } catch (const datapacket::ReadFailure& e) {
    // A ReadFailure's code, or kErrNoMemory for std::bad_alloc, becomes an EDBClient below. Any
    // other exception leaves this method at once, with the set closed.
    failure = e.code;
  } catch (const std::bad_alloc&) {
    failure = datapacket::kErrNoMemory;
  }
  if (failure != datapacket::kOk) throw EDBClient(datapacket::FailureMessage(failure), failure);
  buffer = std::string();  // the packet text is no longer needed
  // Open runs only once the whole table has loaded.
  Open(std::shared_ptr<const Table>(std::move(table)));
}

}  // namespace velm
