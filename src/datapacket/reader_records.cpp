/*
 * Hands out records and their field values level by level, once the metadata stage has filled each
 * Level's fields. On its first call NextRecord finishes the last field and opens ROWDATA. Each
 * call then reads one record element, splits its attributes into the current level's recordAttrs
 * and pairs them with fields. NextValue hands out one value per call in field order, from an
 * attribute or from a leaf child element. A nested field with records switches recordLevel to its
 * child level; the same NextRecord calls read that level's records until its end tag returns to
 * the parent.
 */
#include "datapacket/reader_stages_internal.h"

#include <algorithm>
#include <cstring>

#include "base/word_scan.h"
#include "datapacket/text_decoding_internal.h"
#include "datapacket/value_parsers_internal.h"

namespace velm::datapacket {
namespace {

// Names are short: up to sixteen bytes are compared in two words that may
// overlap, instead of a call to memcmp or a loop byte by byte.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  // Ten bytes, for example, compare bytes 0-7 and 2-9; the overlap covers every byte at least
  // once.
  if (n >= 8 && n <= 16) {
    return LoadWord(a.data()) == LoadWord(b.data()) &&
           LoadWord(a.data() + n - 8) == LoadWord(b.data() + n - 8);
  }
  if (n < 8) return LoadPartialWord(a.data(), n) == LoadPartialWord(b.data(), n);
  return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace

std::uint16_t TDATAPACKET_READ::Impl::BeginRecords(bool& end) {
  recordsBegun = true;
  Token rowData;
  if (const auto rc = Read(rowData); rc != kOk) return rc;
  if (rowData.kind == Token::kEnd || rowData.name != "ROWDATA") return kErrMismatch;
  if (rowData.Closed()) {
    recordsDone = true;
    end = true;
    return kOk;
  }
  Token first;
  if (const auto rc = Read(first); rc != kOk) return rc;
  // The prefix test accepts both a record element and ROWDATA's own end tag, since "ROWDATA"
  // begins with "ROW".
  if (first.name.substr(0, 3) != "ROW") return kErrMismatch;
  if (first.kind == Token::kEnd) {
    recordsDone = true;
    end = true;
    return kOk;
  }
  PutBack(first);
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::NextRecord(std::uint8_t& rowState, bool& end) {
  end = false;
  rowState = 0;
  if (noMetadata) return kErrNoMetadata;
  if (recordsDone) {
    end = true;
    return kOk;
  }
  if (!recordsBegun) {
    // The last field's parameters may never have been ended by NextParameter; finishing it here
    // fixes its kind and the value capacity before any value is decoded.
    if (const auto rc = FinishField(); rc != kOk) return rc;
    if (const auto rc = BeginRecords(end); rc != kOk || end) return rc;
  }
  Level& level = levels[static_cast<std::size_t>(recordLevel)];
  Token token;
  // The previous record was a start tag, so its end tag must come next. That holds only once its
  // child elements, meaning tag-form values and nested records, have all been read.
  if (level.recordOpen) {
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind != Token::kEnd) return kErrMismatch;  // the record's end tag
    level.recordOpen = false;
  }
  if (const auto rc = Read(token); rc != kOk) return rc;
  // An end tag ends this level's records: a nested level returns to its parent, whose record is
  // still open, and the top level's </ROWDATA> ends reading.
  if (token.kind == Token::kEnd) {
    end = true;
    if (level.parent >= 0) {
      recordLevel = level.parent;
    } else {
      recordsDone = true;  // nothing after </ROWDATA> is read
    }
    return kOk;
  }
  // Each level has its own recordAttrs, so a parent record's attributes survive while its nested
  // records are read.
  SplitAttributes(token.attrBegin, token.attrEnd, level.recordAttrs);
  MapRecordAttributes(level);
  level.valueIndex = 0;
  level.recordOpen = !token.Closed();
  // A record whose every attribute is some field's has no RowState of its
  // own: no search for it then.
  const bool mayHaveState = !level.mapped || level.rowStateIsKey;
  if (const Attribute* state = mayHaveState ? FindAttribute(level.recordAttrs, "RowState") : nullptr) {
    std::int64_t value = 0;
    if (ParseInteger(state->value, FieldKind::UInt8, value)) rowState = static_cast<std::uint8_t>(value);
  }
  return kOk;
}

namespace {

bool UsesAttribute(const FieldInfo& field) {
  return !field.tagForm && field.kind != FieldKind::Nested;
}

bool KeysDistinct(const std::vector<FieldInfo>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = i + 1; j < fields.size(); ++j) {
      if (UsesAttribute(fields[i]) && UsesAttribute(fields[j]) && SameBytes(fields[i].key, fields[j].key)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Writers put a record's attributes in field order, leaving out nulls. One
// walk over fields and attributes together then pairs them up; when it uses
// up every attribute and no two keys are alike, each field's attribute is
// the only one of its name, which is what the search from the field's own
// position would find, and a field left without one has none.
void TDATAPACKET_READ::Impl::MapRecordAttributes(Level& level) {
  // Worked out on a level's first record and kept, since a level's fields do not change while
  // records are read.
  if (level.keysDistinct < 0) {
    level.keysDistinct = KeysDistinct(level.fields) ? 1 : 0;
    level.rowStateIsKey = std::any_of(level.fields.begin(), level.fields.end(), [](const FieldInfo& field) {
      return UsesAttribute(field) && field.key == "RowState";
    });
  }
  level.mapped = false;
  // With duplicate keys the walk could pair an attribute with the wrong field, so each value
  // searches instead.
  if (level.keysDistinct == 0) return;
  const auto& attrs = level.recordAttrs;
  level.attrOfField.resize(level.fields.size());
  std::size_t next = 0;
  for (std::size_t f = 0; f < level.fields.size(); ++f) {
    const FieldInfo& field = level.fields[f];
    // Fields A, B, C with attributes A, C pair A with 0, leave B without one and pair C with 1;
    // every attribute is used, so the record is mapped. With attributes C, A only C pairs, and
    // mapping is off.
    if (UsesAttribute(field) && next < attrs.size() && SameBytes(attrs[next].name, field.key)) {
      level.attrOfField[f] = next++;
    } else {
      level.attrOfField[f] = kNoAttribute;
    }
  }
  // A leftover attribute, such as a RowState that no field names, turns mapping off for this
  // record.
  level.mapped = next == attrs.size();
}

const Attribute* TDATAPACKET_READ::Impl::FindRecordAttribute(const Level& level, std::size_t index,
                                                             std::string_view key) const {
  const auto& attrs = level.recordAttrs;
  const std::size_t count = attrs.size();
  if (count == 0) return nullptr;
  // Starts at the field's own position and wraps round once, so among duplicate names the first at
  // or after that position wins; an index past the end starts at 0.
  std::size_t i = index < count ? index : 0;
  for (std::size_t n = 0; n < count; ++n) {
    if (SameBytes(attrs[i].name, key)) return &attrs[i];
    if (++i == count) i = 0;
  }
  return nullptr;
}

std::uint16_t TDATAPACKET_READ::Impl::NextNestedValue(const FieldInfo& field, Value& value) {
  Token token;
  if (const auto rc = Read(token); rc != kOk) return rc;
  // The element's name need only be a leading part of the field's key; any other token is put
  // back, and the value stays as Value{} left it.
  if (token.kind == Token::kEnd || !IsPrefixOf(token.name, field.key)) {
    PutBack(token);
    return kOk;
  }
  value.null = false;
  if (token.Closed()) return kOk;
  Level& child = levels[static_cast<std::size_t>(field.childLevel)];
  child.recordOpen = false;
  recordLevel = field.childLevel;
  // Tells the caller to read the child level's records with NextRecord before asking for this
  // record's next value.
  value.hasNestedRecords = true;
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::NextValue(std::size_t valueCapacity, Value& value) {
  value = Value{};
  Level& level = levels[static_cast<std::size_t>(recordLevel)];
  // More calls than the level has fields is a mismatch; NextRecord resets valueIndex for each
  // record.
  if (level.valueIndex >= level.fields.size()) return kErrMismatch;
  const std::size_t index = level.valueIndex++;
  const FieldInfo& field = level.fields[index];
  if (field.kind == FieldKind::Nested) return NextNestedValue(field, value);
  std::string_view raw;
  std::size_t plainBytes = 0;
  if (field.tagForm) {
    Token token;
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (!token.Closed() || !IsPrefixOf(token.name, field.key)) return kErrMismatch;
    if (token.text.empty()) return kOk;
    raw = token.text;
    if (field.form == ValueForm::AnsiText || field.form == ValueForm::WideText) {
      // Only the text forms use plainBytes; the others pass 0, which DecodeValue never reads.
      plainBytes = PlainTextRun(raw);
    }
  } else {
    const Attribute* attr = nullptr;
    if (!level.mapped) {
      attr = FindRecordAttribute(level, index, field.key);
    } else if (level.attrOfField[index] != kNoAttribute) {
      attr = &level.recordAttrs[level.attrOfField[index]];
    }
    if (attr == nullptr) return kOk;
    raw = attr->value;
    plainBytes = attr->plainBytes;
  }
  DecodeValue(field, raw, plainBytes, valueCapacity, value);
  return kOk;
}

char* TDATAPACKET_READ::Impl::TextRoom(std::size_t bytes) {
  if (textRoom.size() < bytes) textRoom.resize(bytes);
  return textRoom.data();
}

void TDATAPACKET_READ::Impl::DecodeText(const FieldInfo& field, std::string_view raw, std::size_t plainBytes,
                                        std::size_t valueCapacity, Value& value) {
  const bool bounded = field.kind != FieldKind::Memo && field.kind != FieldKind::WideMemo;
  std::size_t length;
  if (field.form == ValueForm::WideText) {
    // Length counts two bytes per unit, so 10 plain ASCII bytes give a length of 20.
    if (plainBytes == raw.size()) {
      value.text = raw;  // plain ASCII reads as it stands, one unit a byte
      length = raw.size() * 2;
    } else {
      char* const room = TextRoom(kWideTextGrowth * raw.size());
      std::size_t units = 0;
      value.text = {room, static_cast<std::size_t>(PutWideText(raw, room, units) - room)};
      length = units * 2;
    }
  } else if (plainBytes < raw.size()) {
    char* const room = TextRoom(raw.size());
    std::memcpy(room, raw.data(), plainBytes);
    value.text = {room,
                  static_cast<std::size_t>(PutAnsiText(raw.substr(plainBytes), room + plainBytes) - room)};
    length = value.text.size();
  } else {
    value.text = raw;  // plain ASCII reads as it stands
    length = raw.size();
  }
  value.null = false;
  // The value plus one byte must fit the buffer. With capacity 258, 257 ANSI bytes fit but 258 are
  // emptied, and so are 129 wide units (258 bytes). The emptied value stays non-null.
  if (bounded && length + 1 > valueCapacity) {
    value.text = {};  // too long for the value buffer
    value.clip = Clip::kEmptied;
    return;
  }
  // ANSI text of a bounded field longer than its width is cut: with width 10, a 12-byte value
  // keeps its first 10 bytes. Wide text is not cut.
  if (field.form == ValueForm::AnsiText && bounded &&
      value.text.size() > static_cast<std::size_t>(field.width)) {
    value.text = value.text.substr(0, static_cast<std::size_t>(field.width));
    value.clip = Clip::kCut;
  }
}

void TDATAPACKET_READ::Impl::DecodeValue(const FieldInfo& field, std::string_view raw, std::size_t plainBytes,
                                         std::size_t valueCapacity, Value& value) {
  DateTimeValue when;
  switch (field.form) {
    case ValueForm::AnsiText:
    case ValueForm::WideText: DecodeText(field, raw, plainBytes, valueCapacity, value); return;
    case ValueForm::Signed:
    case ValueForm::Unsigned: {
      std::int64_t number;
      if (ParseInteger(raw, field.kind, number)) {
        value.null = false;
        value.bits = static_cast<std::uint64_t>(number);
      }
      return;
    }
    case ValueForm::Boolean: {
      bool flag;
      if (ParseBoolean(raw, flag)) {
        value.null = false;
        value.bits = flag;
      }
      return;
    }
    case ValueForm::Float: {
      double number;
      if (ParseFloat(raw, number)) {
        // A four-byte float is rounded through float, so the stored double holds exactly the
        // float's value.
        if (field.kind == FieldKind::Float4) number = static_cast<double>(static_cast<float>(number));
        value.null = false;
        std::memcpy(&value.bits, &number, sizeof number);
      }
      return;
    }
    case ValueForm::Decimal:
      // Decimal and byte values are views of `scratch`, which the next such value overwrites.
      if (ParseDecimal(raw, scratch)) {
        value.null = false;
        value.text = scratch;
      }
      return;
    case ValueForm::Date:
      if (ParseDate(raw, when)) value.null = false;
      break;
    case ValueForm::Time:
      if (ParseTime(raw, when)) value.null = false;
      break;
    case ValueForm::DateTime:
      if (ParseDateTime(raw, when)) value.null = false;
      break;
    case ValueForm::SqlTimestamp:
    case ValueForm::SqlTimestampOffset:
      if (ParseSqlTimestamp(raw, field.form == ValueForm::SqlTimestampOffset, when)) {
        value.null = false;
      }
      break;
    case ValueForm::Bytes:
      scratch.clear();
      DecodeBytes(raw, scratch);
      value.null = false;
      value.text = scratch;
      return;
    case ValueForm::Nested:
    case ValueForm::None:
      value.null = false;
      value.text = raw;
      return;
  }
  if (!value.null) value.bits = when.Pack();
}

}  // namespace velm::datapacket
