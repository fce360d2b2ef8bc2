// Single-pass pull reader of XML data packets. It builds no document tree:
// element names point into the buffer, attribute lists are split on demand,
// and each call hands out one field description, parameter or value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datapacket/field_types_internal.h"

namespace velm::datapacket {

enum FieldFlag : std::uint8_t {
  kFlagReadOnly = 1,
  kFlagHidden = 2,
  kFlagRequired = 4,
  kFlagLinkField = 8,
};

struct FieldDescription {
  std::string_view name;  // at most 31 bytes, `fieldname` when given
  std::string_view key;   // the record attribute or child element name
  FieldType type = FieldType::String;
  std::uint8_t flags = 0;
  bool tagForm = false;
  int level = 0;  // 0 for the packet's own fields
};

struct Parameter {
  std::string name;   // UTF-8
  FieldType type = FieldType::String;
  std::string text;   // text values with references resolved, as UTF-8
  std::int64_t integer = 0;            // integer and boolean types
  std::vector<std::int64_t> numbers;   // array types
  bool roundtrip = false;
  bool fromParamElement = false;
};

// What reading did to a text value too long for its field.
enum class Clip : std::uint8_t {
  kNone,
  kCut,      // cut to the field's WIDTH
  kEmptied,  // longer than the value buffer: read as empty text
};

// One value handed out by NextValue. `text` points into the reader's value
// buffer and stays valid until the next call.
struct Value {
  bool null = true;
  std::uint64_t bits = 0;   // integers, booleans (0/1), doubles, packed dates
  std::string_view text;    // text, byte and decimal kinds
  bool hasNestedRecords = false;  // nested kind: records of the next level follow
  Clip clip = Clip::kNone;
};

// The text of a packet that is read in windows: the bytes [keepBegin,
// keepEnd) of the old window now start at newBegin, and the text goes on to
// newEnd, where a zero byte stands. Text from dropBegin up to keepBegin is
// gone.
struct WindowMove {
  const char* dropBegin;
  const char* keepBegin;
  const char* keepEnd;
  const char* newBegin;
  const char* newEnd;
};

class TDATAPACKET_READ {
 public:
  TDATAPACKET_READ();
  ~TDATAPACKET_READ();
  // The reader's state points into the packet text or into its own
  // converted copy of it; a copy of the reader would point into the original's.
  TDATAPACKET_READ(const TDATAPACKET_READ&) = delete;
  TDATAPACKET_READ& operator=(const TDATAPACKET_READ&) = delete;

  // Every step returns 0 or a failure code; the first failure ends reading.
  std::uint16_t ReadHeader(const char* buffer, std::size_t length);
  std::uint16_t NextField(FieldDescription& field, bool& end);
  std::uint16_t NextParameter(Parameter& param, bool& end);
  std::uint16_t NextRecord(std::uint8_t& rowState, bool& end);
  std::uint16_t NextValue(std::size_t capacity, Value& value);

  // Reading text that arrives piece by piece, one window at a time. A window
  // that ends inside a record makes the record fail with kErrMismatch and
  // Position() == the window's end; SetMark before the record, ReturnToMark
  // and a larger window let it be read again. Windows move only between
  // records of the packet's own level.
  const char* Position() const;
  void SetMark();
  void ReturnToMark();
  // The first byte of the window the reader still needs.
  const char* KeepFrom() const;
  void MoveWindow(const WindowMove& move);

  // The reader's kind of each field of a level, known once its parameters
  // are read (SUBTYPE refines the type).
  FieldKind KindOfField(int level, int index) const;
  int FieldWidth(int level, int index) const;
  // max(258, largest storage of any field): the value buffer's size.
  std::size_t ValueCapacity() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velm::datapacket
