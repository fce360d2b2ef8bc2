// A read-only, in-memory record set loaded from XML data packet text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "datapacket/format.h"

namespace velm {

namespace datapacket {
struct Table;
}

// How values become text: the user's date, time and number formats.
// Date and time formats are strftime patterns.
struct FormatSettings {
  std::string shortDateFormat = "%m/%d/%y";
  std::string longTimeFormat = "%H:%M:%S";
  std::string decimalSeparator = ".";

  // The formats of the process's current C locale (LC_TIME, LC_NUMERIC).
  static FormatSettings FromCurrentLocale();
};

class TClientDataSet;

// Text values of one field that reading cut to the field's WIDTH, or read
// as empty text because they were longer than the packet's value buffer.
struct CutValueCount {
  std::string field;  // its name; "Outer.Inner" for a field of nested records
  int width = 0;      // the field's WIDTH
  std::size_t cut = 0;
  std::size_t emptied = 0;
};

// One visible field of a record set; its values are those of the record
// set's current record.
class TField {
 public:
  const std::string& FieldName() const { return name_; }
  datapacket::FieldKind Kind() const { return kind_; }
  // WIDTH for text kinds (characters for wide text), 0 otherwise.
  int Size() const { return size_; }
  bool ReadOnly() const { return readOnly_; }
  bool Required() const { return required_; }

  // Null, or no current record.
  bool IsNull() const;
  // The value as the user sees it; empty text for null.
  std::string AsString() const;

  // Typed access; a null value reads as 0, false, empty.
  std::int64_t AsInteger() const;
  bool AsBoolean() const;
  double AsFloat() const;
  datapacket::DateTimeValue AsDateTime() const;
  // Text kinds: the text as UTF-8. Byte kinds: the decoded bytes. Decimal
  // kinds: the canonical decimal text.
  std::string AsText() const;
  // The stored bytes: Windows-1252 bytes for single-byte text, UTF-8 for
  // wide text, raw bytes for byte kinds.
  std::string_view AsBytes() const;
  // Integer, boolean, floating-point and date/time kinds: the value in its
  // 64 stored bits (a double's bits; DateTimeValue::Unpack reads a moment's),
  // in one look-up for writers that visit every value; false for null.
  bool ScalarBits(std::uint64_t& bits) const { return Slot(bits); }
  // For a nested field: its records of the current record, as a record set.
  std::unique_ptr<TClientDataSet> NestedDataSet() const;

 private:
  friend class TClientDataSet;
  const TClientDataSet* owner_ = nullptr;
  std::string name_;
  datapacket::FieldKind kind_ = datapacket::FieldKind::String;
  int column_ = 0;  // position among the field descriptions of its level
  int size_ = 0;
  bool readOnly_ = false;
  bool required_ = false;

  bool Slot(std::uint64_t& bits) const;
};

class TClientDataSet {
 public:
  TClientDataSet();
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // Component name; prefixes the messages of EDatabaseError when not empty.
  std::string Name;

  // Closes, then loads the packet text and opens. Empty text leaves the
  // record set closed. Raises EDatabaseError or EDBClient.
  void XMLData(std::string_view text);
  // The same, taking over the text's storage to spare a copy of large packets.
  void XMLData(std::string&& text);

  // Loading text that, with the values read from it, needs more than
  // `bytes` raises EOutOfMemory before the memory is taken; 0, the default,
  // sets no limit. The text and its values count twice the text's size.
  void SetMemoryLimit(std::size_t bytes) { memoryLimit_ = bytes; }
  // The fields whose values the last load cut or emptied, in field order;
  // fields the record set does not show are left out.
  const std::vector<CutValueCount>& CutValues() const { return cutValues_; }

  bool Active() const { return table_ != nullptr; }
  void Close();

  void First();
  void Next();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  std::size_t RecordCount() const;
  // Index of the current record among the current records.
  std::size_t RecNo() const { return position_; }

  TField& FieldByName(std::string_view name);
  TField* FindField(std::string_view name);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) { return *fields_[static_cast<std::size_t>(index)]; }
  const TField& Fields(int index) const { return *fields_[static_cast<std::size_t>(index)]; }

  void SetFormats(FormatSettings formats) { formats_ = std::move(formats); }

 private:
  friend class TField;
  friend class RecordStream;
  std::shared_ptr<const datapacket::Table> table_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::size_t position_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  FormatSettings formats_;
  std::size_t memoryLimit_ = 0;
  std::vector<CutValueCount> cutValues_;

  void Load(std::string& buffer);
  void Open(std::shared_ptr<const datapacket::Table> table);
  void BuildFields();
  void CheckActive() const;
  [[noreturn]] void RaiseDatabaseError(const std::string& message) const;
};

}  // namespace velm
