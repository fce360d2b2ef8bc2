// The pull reader's shared state and what its stages hand each other:
// tokens, attributes and field levels. One stage per file: reader_tokens.cpp
// cuts the text into elements, reader_encoding.cpp reads the header and picks
// the encoding, reader_metadata.cpp hands out fields and parameters,
// reader_records.cpp records and values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/char_class.h"
#include "datapacket/reader_internal.h"

namespace velm::datapacket {

// A field without an attribute in the current record.
inline constexpr std::size_t kNoAttribute = ~std::size_t{0};

// Elements open at once; a deeper packet is a mismatch.
inline constexpr int kMaxOpenElements = 63;
inline constexpr int kMaxLevels = 63;  // the packet's own level and 62 nested ones
// Field keys and names, and the names of attribute parameters, are cut here.
inline constexpr std::size_t kMaxNameBytes = 31;
// Names of PARAM elements are cut here.
inline constexpr std::size_t kMaxParamNameBytes = 255;
// The value buffer is never smaller than this, whatever the fields.
inline constexpr std::size_t kMinValueCapacity = 258;

// Between tokens every byte from 0x01 to 0x20 is blank; the zero byte ends
// the text, so a skip never runs past it.
inline const char* SkipSpace(const char* p) {
  while (IsCharClass(*p, kCharControlSpace)) ++p;
  return p;
}

// True when `name` equals the first name.size() bytes of `word`.
inline bool IsPrefixOf(std::string_view name, std::string_view word) {
  return name.size() <= word.size() && word.compare(0, name.size(), name) == 0;
}

inline std::string_view Cut(std::string_view text, std::size_t limit) {
  return text.substr(0, std::min(text.size(), limit));
}

struct Attribute {
  std::string_view name;
  std::string_view value;
  bool used = false;
  // Leading bytes of the value without a reference or a byte above 0x7F:
  // all of it when it needs no decoding.
  std::size_t plainBytes = 0;
};

struct Token {
  enum Kind : std::uint8_t { kStart, kEmpty, kEnd };
  Kind kind = kStart;
  bool leaf = false;  // a start tag without child elements; its end tag is read
  std::string_view name;
  const char* attrBegin = nullptr;  // the attribute area, when there is one
  const char* attrEnd = nullptr;
  std::string_view text;  // a leaf's text

  bool Closed() const { return kind == kEmpty || leaf; }
};

// Splits an attribute area. Stops at the first attribute without '=' or
// whose value is not double-quoted; that one and the rest are ignored.
// Blanks are those between tokens: an area never holds the zero byte, since
// it ends before the first one.
void SplitAttributes(const char* p, const char* end, std::vector<Attribute>& out);
const Attribute* FindAttribute(const std::vector<Attribute>& attrs, std::string_view name);
// Marks the first unused attribute of that name as used.
Attribute* TakeAttribute(std::vector<Attribute>& attrs, std::string_view name);

struct FieldInfo {
  std::string_view key;
  FieldType type = FieldType::String;
  Subtype subtype = Subtype::None;
  FieldKind kind = FieldKind::String;
  ValueForm form = ValueForm::AnsiText;
  bool tagForm = false;
  int width = 0;
  bool hasWidth = false;
  int childLevel = -1;
};

struct Level {
  int parent = -1;
  int depth = 0;
  std::vector<FieldInfo> fields;
  bool listEnded = false;
  int listElementDepth = -1;  // open-element depth of this level's FIELDS
  // Record reading.
  std::vector<Attribute> recordAttrs;
  // When `mapped`, the attribute of each field of the current record (or
  // kNoAttribute), found in one walk; else each value searches for its own.
  std::vector<std::size_t> attrOfField;
  bool mapped = false;
  int keysDistinct = -1;       // whether the attribute-form keys differ; -1 not yet known
  bool rowStateIsKey = false;  // a field's attribute is named RowState (known with keysDistinct)
  std::size_t valueIndex = 0;
  bool recordOpen = false;  // the current record's end tag is still to come
};

struct TDATAPACKET_READ::Impl {
  std::string ownBuffer;  // only when the input needs a terminator or conversion
  const char* p = nullptr;
  const char* bufferEnd = nullptr;

  std::array<std::string_view, kMaxOpenElements> stack;
  int depth = 0;

  bool hasPutBack = false;
  Token putBack;

  std::vector<Attribute> pending;  // attributes of the element being described
  std::vector<Level> levels;
  int fieldLevel = 0;
  // The field whose parameters are being read: a nested field's level is
  // already open when its parameters arrive, so its own level is kept.
  int currentFieldLevel = 0;
  int currentField = -1;
  bool noMetadata = false;

  bool recordsBegun = false;
  bool recordsDone = false;
  int recordLevel = 0;
  std::size_t capacity = kMinValueCapacity;
  std::string scratch;
  // Decoded text values are written here. It only grows, so that making
  // room for a value costs no clearing of bytes it may not use.
  std::string textRoom;

  // --- tokens (reader_tokens.cpp) --------------------------------------------

  std::uint16_t SkipDeclaration();
  std::uint16_t SkipComment();
  std::string_view ScanName();
  std::uint16_t ReadEndTag(Token& token);
  std::uint16_t ReadStartTag(Token& token);
  std::uint16_t ReadRaw(Token& token);

  std::uint16_t Read(Token& token) {
    if (hasPutBack) {
      hasPutBack = false;
      token = putBack;
      return kOk;
    }
    return ReadRaw(token);
  }

  void PutBack(const Token& token) {
    putBack = token;
    hasPutBack = true;
  }

  // --- header and encoding (reader_encoding.cpp) -----------------------------

  bool DeclaredUtf8(const char* declBegin) const;
  bool WellFormedUtf8() const;
  void ConvertFromAnsi();
  std::uint16_t ReadHeader(const char* buffer, std::size_t length);

  // --- fields and parameters (reader_metadata.cpp) ---------------------------

  std::uint16_t EndFieldList(bool& end);
  std::uint16_t NextField(FieldDescription& field, bool& end);
  std::uint16_t OpenNestedLevel(const Token& fieldToken);
  std::uint16_t FinishField();
  FieldInfo* ParameterOwner();
  void ApplyFieldParameter(const Parameter& param);
  bool TakePendingParameter(Parameter& param);
  std::uint16_t ReadParamElement(const Token& token, Parameter& param);
  std::uint16_t EndParameters(bool& end);
  std::uint16_t NextParameter(Parameter& param, bool& end);

  // --- records and values (reader_records.cpp) -------------------------------

  std::uint16_t BeginRecords(bool& end);
  static void MapRecordAttributes(Level& level);
  std::uint16_t NextRecord(std::uint8_t& rowState, bool& end);
  const Attribute* FindRecordAttribute(const Level& level, std::size_t index, std::string_view key) const;
  std::uint16_t NextNestedValue(const FieldInfo& field, Value& value);
  std::uint16_t NextValue(std::size_t valueCapacity, Value& value);
  // Room for `bytes` of decoded text in textRoom.
  char* TextRoom(std::size_t bytes);
  // `plainBytes`: the leading bytes of `raw` known to need no decoding (see
  // Attribute::plainBytes).
  void DecodeText(const FieldInfo& field, std::string_view raw, std::size_t plainBytes,
                  std::size_t valueCapacity, Value& value);
  void DecodeValue(const FieldInfo& field, std::string_view raw, std::size_t plainBytes,
                   std::size_t valueCapacity, Value& value);

  // --- text that arrives in windows (reader_window.cpp) ----------------------

  // What reading one record changes, so that the record can be read again
  // once more text has arrived.
  struct Mark {
    const char* p = nullptr;
    int depth = 0;
    std::array<std::string_view, kMaxOpenElements> stack;
    bool hasPutBack = false;
    Token putBack;
    int recordLevel = 0;
    bool recordsBegun = false;
    bool recordsDone = false;
    std::vector<std::pair<std::size_t, bool>> levelStates;  // valueIndex, recordOpen
  };
  Mark mark;
  // Names of open elements whose text left the window, by depth.
  std::array<std::string, kMaxOpenElements> keptNames;

  void SetMark();
  void ReturnToMark();
  const char* KeepFrom() const;
  void MoveWindow(const WindowMove& move);
};

}  // namespace velm::datapacket
