#include "datapacket/reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/char_class.h"
#include "base/text.h"
#include "base/word_scan.h"
#include "datapacket/text_decoding_internal.h"
#include "datapacket/value_parsers_internal.h"

namespace velm::datapacket {
namespace {

constexpr int kMaxOpenElements = 63;
constexpr int kMaxLevels = 63;  // the packet's own level and 62 nested ones
constexpr std::size_t kMaxNameBytes = 31;
constexpr std::size_t kMaxParamNameBytes = 255;
constexpr std::size_t kMinCapacity = 258;

// Between tokens every byte from 0x01 to 0x20 is blank; the zero byte ends
// the text, so a skip never runs past it.
inline const char* SkipSpace(const char* p) {
  while (IsCharClass(*p, kCharControlSpace)) ++p;
  return p;
}

// True when `name` equals the first name.size() bytes of `word`.
bool IsPrefixOf(std::string_view name, std::string_view word) {
  return name.size() <= word.size() && word.compare(0, name.size(), name) == 0;
}

std::string_view Cut(std::string_view text, std::size_t limit) {
  return text.substr(0, std::min(text.size(), limit));
}

struct Attribute {
  std::string_view name;
  std::string_view value;
  bool used = false;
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
  bool IsStartOrEmpty() const { return kind != kEnd; }
};

// Splits an attribute area. Stops at the first attribute without '=' or
// whose value is not double-quoted; that one and the rest are ignored.
// Blanks are those between tokens: an area never holds the zero byte, since
// it ends before the first one.
void SplitAttributes(const char* p, const char* end, std::vector<Attribute>& out) {
  out.clear();
  if (p == nullptr) return;
  for (;;) {
    while (p < end && IsCharClass(*p, kCharControlSpace)) ++p;
    if (p >= end) return;
    const char* nameBegin = p;
    // The area holds no '>', so the name runs to the next '='.
    const auto* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
    if (eq == nullptr) return;
    const char* nameEnd = eq;
    while (nameEnd > nameBegin && IsCharClass(nameEnd[-1], kCharControlSpace)) --nameEnd;
    p = eq + 1;
    while (p < end && IsCharClass(*p, kCharControlSpace)) ++p;
    if (p >= end || *p != '"') return;
    const char* valueBegin = p + 1;
    const auto* close = static_cast<const char*>(
        std::memchr(valueBegin, '"', static_cast<std::size_t>(end - valueBegin)));
    if (close == nullptr) return;
    out.push_back({std::string_view(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)),
                   std::string_view(valueBegin, static_cast<std::size_t>(close - valueBegin)), false});
    p = close + 1;
  }
}

// Names are short: a plain loop beats a call to memcmp.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const Attribute* FindAttribute(const std::vector<Attribute>& attrs, std::string_view name) {
  for (const auto& attr : attrs) {
    if (attr.name == name) return &attr;
  }
  return nullptr;
}

Attribute* TakeAttribute(std::vector<Attribute>& attrs, std::string_view name) {
  for (auto& attr : attrs) {
    if (!attr.used && attr.name == name) {
      attr.used = true;
      return &attr;
    }
  }
  return nullptr;
}

bool IsTrue(const Attribute* attr) {
  return attr != nullptr && EqualsIgnoreAsciiCase(attr->value, "true");
}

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
  std::size_t valueIndex = 0;
  bool recordOpen = false;  // the current record's end tag is still to come
  bool started = false;
};

void ParseNumberList(std::string_view text, std::vector<std::int64_t>& numbers) {
  numbers.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') ++pos;
    if (pos > start) {
      std::int64_t value = 0;
      if (!ParseInteger(text.substr(start, pos - start), FieldKind::Int32, value)) value = 0;
      numbers.push_back(value);
    }
  }
}

// Converts a parameter's value text by its value type.
void ConvertParameter(std::string_view raw, Parameter& param) {
  param.text.clear();
  param.integer = 0;
  param.numbers.clear();
  switch (param.type) {
    case FieldType::IntArray:
    case FieldType::UIntArray:
      param.text.assign(raw);
      ParseNumberList(raw, param.numbers);
      return;
    case FieldType::Boolean: {
      bool value = false;
      ParseBoolean(raw, value);
      param.integer = value;
      param.text = value ? "TRUE" : "FALSE";
      return;
    }
    case FieldType::Int8: case FieldType::Int16: case FieldType::Int32: case FieldType::Int64:
    case FieldType::UInt8: case FieldType::UInt16: case FieldType::UInt32: case FieldType::UInt64: {
      std::int64_t value = 0;
      if (!ParseInteger(raw, KindOf(param.type, Subtype::None), value)) value = 0;
      param.integer = value;
      param.text.assign(raw);
      return;
    }
    default:
      DecodeWideText(raw, param.text);
      return;
  }
}

std::size_t StorageOf(const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::String: case FieldKind::FixedChar: case FieldKind::Guid:
      return static_cast<std::size_t>(field.width) + 1;
    case FieldKind::WideString:
      return static_cast<std::size_t>(field.width) + 2;
    case FieldKind::Bytes: case FieldKind::VarBytes:
      return static_cast<std::size_t>(std::max(field.width, 0)) + 2;
    default:
      return 8;
  }
}

}  // namespace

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
  std::size_t capacity = kMinCapacity;
  std::string scratch;

  // --- tokens ---------------------------------------------------------------

  std::uint16_t SkipDeclaration() {
    for (;;) {
      while (*p != '?' && *p != '\0') ++p;
      if (*p == '\0') return kErrMismatch;
      const char* q = SkipSpace(p + 1);
      if (*q == '>') {
        p = q + 1;
        return kOk;
      }
      ++p;
    }
  }

  std::uint16_t SkipComment() {
    for (;;) {
      while (*p != '-' && *p != '\0') ++p;
      if (*p == '\0') return kErrMismatch;
      const char* q = SkipSpace(p + 1);
      if (*q == '-') {
        q = SkipSpace(q + 1);
        if (*q == '>') {
          p = q + 1;
          return kOk;
        }
      }
      ++p;
    }
  }

  std::string_view ScanName() {
    const char* begin = p;
    while (!IsCharClass(*p, kCharNameStop)) ++p;
    return {begin, static_cast<std::size_t>(p - begin)};
  }

  std::uint16_t ReadEndTag(Token& token) {
    p = SkipSpace(p);
    token.kind = Token::kEnd;
    token.leaf = false;
    token.name = ScanName();
    token.attrBegin = token.attrEnd = nullptr;
    p = SkipSpace(p);
    if (*p != '>') return kErrMismatch;
    ++p;
    if (depth == 0 || stack[static_cast<std::size_t>(depth - 1)] != token.name) return kErrMismatch;
    --depth;
    return kOk;
  }

  std::uint16_t ReadStartTag(Token& token) {
    if (depth >= kMaxOpenElements) return kErrMismatch;
    token.name = ScanName();
    token.attrBegin = token.attrEnd = nullptr;
    token.text = {};
    if (*p == ' ') {
      // The attribute area runs to the first '>' or "/>", quotes or not; a
      // "/>" always ends at the first '>' there is.
      token.attrBegin = p;
      const auto* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(bufferEnd - p)));
      p = gt == nullptr ? bufferEnd : (gt[-1] == '/' && gt - 1 > token.attrBegin ? gt - 1 : gt);
      token.attrEnd = p;
    }
    p = SkipSpace(p);
    if (*p == '/') {
      p = SkipSpace(p + 1);
      if (*p != '>') return kErrMismatch;
      ++p;
      token.kind = Token::kEmpty;
      token.leaf = false;
      return kOk;
    }
    if (*p != '>') return kErrMismatch;
    ++p;
    token.kind = Token::kStart;
    stack[static_cast<std::size_t>(depth++)] = token.name;
    const char* q = SkipSpace(p);
    if (*q == '<' && *SkipSpace(q + 1) != '/') {
      token.leaf = false;  // a child element follows
      return kOk;
    }
    token.leaf = true;
    const auto* lt = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(bufferEnd - q)));
    const char* textEnd = lt == nullptr ? bufferEnd : lt;
    token.text = {q, static_cast<std::size_t>(textEnd - q)};
    p = textEnd;
    Token end;
    if (const auto rc = ReadRaw(end); rc != kOk) return rc;
    return end.kind == Token::kEnd ? kOk : kErrMismatch;
  }

  // Reads the next element, skipping declarations and comments.
  std::uint16_t ReadRaw(Token& token) {
    for (;;) {
      p = SkipSpace(p);
      if (*p != '<') return kErrMismatch;
      p = SkipSpace(p + 1);
      switch (*p) {
        case '?':
          if (const auto rc = SkipDeclaration(); rc != kOk) return rc;
          continue;
        case '!':
          if (const auto rc = SkipComment(); rc != kOk) return rc;
          continue;
        case '/':
          ++p;
          return ReadEndTag(token);
        default:
          return ReadStartTag(token);
      }
    }
  }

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

  // --- header ---------------------------------------------------------------

  // Without a byte order mark the declaration decides: UTF-8 only when it
  // says so and the whole buffer is well-formed UTF-8, else Windows-1252.
  bool DeclaredUtf8(const char* declBegin) const {
    const char* q = declBegin;
    while (*q != '\0' && !(*q == '?' && *SkipSpace(q + 1) == '>')) ++q;
    std::vector<Attribute> attrs;
    SplitAttributes(declBegin, q, attrs);
    for (const auto& attr : attrs) {
      if (EqualsIgnoreAsciiCase(attr.name, "encoding") && EqualsIgnoreAsciiCase(attr.value, "UTF-8")) {
        return true;
      }
    }
    return false;
  }

  bool WellFormedUtf8() const {
    for (const char* q = p; q < bufferEnd;) {
      q += AsciiRun(std::string_view(q, static_cast<std::size_t>(bufferEnd - q)));
      if (q == bufferEnd) break;
      std::size_t length;
      if (DecodeUtf8(q, static_cast<std::size_t>(bufferEnd - q), length) == 0xFFFD) return false;
      q += length;
    }
    return true;
  }

  void ConvertFromAnsi() {
    std::string converted;
    AppendCp1252AsUtf8(std::string_view(p, static_cast<std::size_t>(bufferEnd - p)), converted);
    converted += '\0';
    ownBuffer = std::move(converted);
    p = ownBuffer.data();
    bufferEnd = static_cast<const char*>(std::memchr(p, '\0', ownBuffer.size()));
  }

  std::uint16_t ReadHeader(const char* buffer, std::size_t length) {
    if (length == 0 || buffer[length - 1] != '\0') {
      ownBuffer.assign(buffer, length);
      ownBuffer += '\0';
      buffer = ownBuffer.data();
      length = ownBuffer.size();
    }
    p = buffer;
    // The first zero byte ends the text; nothing after it is ever read.
    bufferEnd = static_cast<const char*>(std::memchr(buffer, '\0', length));
    const bool bom = length >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0;
    if (bom) p += 3;
    p = SkipSpace(p);
    if (*p != '<') return kErrMismatch;
    const char* afterLt = SkipSpace(p + 1);
    if (!bom) {
      const bool utf8 = *afterLt == '?' && DeclaredUtf8(afterLt + 1) && WellFormedUtf8();
      if (!utf8) {
        ConvertFromAnsi();
        p = SkipSpace(p);
        afterLt = SkipSpace(p + 1);
      }
    }
    if (*afterLt == '?') {
      p = afterLt + 1;
      if (const auto rc = SkipDeclaration(); rc != kOk) return rc;
    }
    Token token;
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind != Token::kStart) return kErrMismatch;
    if (IsPrefixOf(token.name, "DATAPACKET")) {
      if (const auto rc = Read(token); rc != kOk) return rc;
      if (token.kind != Token::kStart) return kErrMismatch;
    }
    levels.emplace_back();
    if (IsPrefixOf(token.name, "METADATA")) {
      if (const auto rc = Read(token); rc != kOk) return rc;
      if (token.kind == Token::kEnd || !IsPrefixOf(token.name, "FIELDS")) return kErrMismatch;
      if (token.Closed()) levels[0].listEnded = true;  // no FIELD inside
      levels[0].listElementDepth = depth;
      return kOk;
    }
    if (IsPrefixOf(token.name, "ROWDATA")) {
      noMetadata = true;
      return kOk;
    }
    return kErrMismatch;
  }

  // --- fields and parameters ------------------------------------------------

  std::uint16_t EndFieldList(bool& end) {
    Level& level = levels[static_cast<std::size_t>(fieldLevel)];
    level.listEnded = true;
    if (level.fields.empty()) return kErrMismatch;
    end = true;
    if (level.parent >= 0) fieldLevel = level.parent;
    currentField = -1;
    return kOk;
  }

  std::uint16_t NextField(FieldDescription& field, bool& end) {
    end = false;
    if (noMetadata) return kErrNoMetadata;
    if (levels[static_cast<std::size_t>(fieldLevel)].listEnded) return EndFieldList(end);
    Token token;
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind == Token::kEnd || token.name == "PARAMS") {
      if (token.kind != Token::kEnd) PutBack(token);
      return EndFieldList(end);
    }
    SplitAttributes(token.attrBegin, token.attrEnd, pending);
    FieldInfo info;
    const Attribute* key = TakeAttribute(pending, "attrname");
    if (key == nullptr) {
      key = TakeAttribute(pending, "tagname");
      info.tagForm = true;
    }
    if (key == nullptr) return kErrMismatch;
    const Attribute* typeName = TakeAttribute(pending, "fieldtype");
    if (typeName == nullptr || !LookupFieldType(typeName->value, info.type)) return kErrInvalidFieldType;
    std::uint8_t flags = 0;
    if (IsTrue(TakeAttribute(pending, "readonly"))) flags |= kFlagReadOnly;
    if (IsTrue(TakeAttribute(pending, "hidden"))) flags |= kFlagHidden;
    if (IsTrue(TakeAttribute(pending, "required"))) flags |= kFlagRequired;
    if (IsTrue(TakeAttribute(pending, "linkfield"))) flags |= kFlagLinkField;
    const Attribute* fieldName = TakeAttribute(pending, "fieldname");

    info.key = Cut(key->value, kMaxNameBytes);
    info.kind = KindOf(info.type, Subtype::None);
    info.form = FormOf(info.kind);
    field.key = info.key;
    field.name = fieldName ? Cut(fieldName->value, kMaxNameBytes) : info.key;
    field.type = info.type;
    field.flags = flags;
    field.tagForm = info.tagForm;
    field.level = levels[static_cast<std::size_t>(fieldLevel)].depth;
    field.paramsFollow = (token.kind == Token::kStart && !token.leaf) ||
                         std::any_of(pending.begin(), pending.end(), [](const Attribute& a) { return !a.used; });

    Level& level = levels[static_cast<std::size_t>(fieldLevel)];
    level.fields.push_back(info);
    currentFieldLevel = fieldLevel;
    currentField = static_cast<int>(level.fields.size()) - 1;
    if (info.type == FieldType::Nested) return OpenNestedLevel(token);
    return kOk;
  }

  std::uint16_t OpenNestedLevel(const Token& fieldToken) {
    const int parentDepth = levels[static_cast<std::size_t>(fieldLevel)].depth;
    if (parentDepth + 1 >= kMaxLevels) return kErrNotApplicable;
    if (fieldToken.Closed()) return kErrMismatch;  // no nested field list
    Token fields;
    if (const auto rc = Read(fields); rc != kOk) return rc;
    if (fields.kind == Token::kEnd) return kErrMismatch;
    Level child;
    child.parent = fieldLevel;
    child.depth = parentDepth + 1;
    child.listEnded = fields.Closed();
    child.listElementDepth = depth;
    levels.push_back(std::move(child));
    const int childIndex = static_cast<int>(levels.size()) - 1;
    levels[static_cast<std::size_t>(fieldLevel)].fields.back().childLevel = childIndex;
    fieldLevel = childIndex;
    return kOk;
  }

  // The field's parameters are complete: its kind and storage are known.
  std::uint16_t FinishField() {
    if (currentField < 0) return kOk;
    FieldInfo& field = *ParameterOwner();
    currentField = -1;
    field.kind = KindOf(field.type, field.subtype);
    field.form = FormOf(field.kind);
    if (field.type == FieldType::String && (!field.hasWidth || field.width <= 0)) return kErrInvalidParameter;
    capacity = std::max(capacity, StorageOf(field));
    return kOk;
  }

  FieldInfo* ParameterOwner() {
    if (currentField < 0) return nullptr;
    return &levels[static_cast<std::size_t>(currentFieldLevel)].fields[static_cast<std::size_t>(currentField)];
  }

  void ApplyFieldParameter(const Parameter& param) {
    FieldInfo* field = ParameterOwner();
    if (field == nullptr) return;
    if (EqualsIgnoreAsciiCase(param.name, "WIDTH")) {
      field->width = static_cast<int>(param.integer);
      field->hasWidth = true;
    } else if (EqualsIgnoreAsciiCase(param.name, "SUBTYPE")) {
      field->subtype = LookupSubtype(param.text);
    }
  }

  bool TakePendingParameter(Parameter& param) {
    for (auto& attr : pending) {
      if (attr.used) continue;
      attr.used = true;
      param.name.assign(Cut(attr.name, kMaxNameBytes));
      param.type = ParameterType(param.name);
      param.roundtrip = false;
      param.fromParamElement = false;
      ConvertParameter(attr.value, param);
      ApplyFieldParameter(param);
      return true;
    }
    return false;
  }

  std::uint16_t ReadParamElement(const Token& token, Parameter& param) {
    std::vector<Attribute> attrs;
    SplitAttributes(token.attrBegin, token.attrEnd, attrs);
    const Attribute* name = FindAttribute(attrs, "Name");
    const Attribute* value = FindAttribute(attrs, "Value");
    if (name == nullptr || value == nullptr) return kErrMismatch;
    const Attribute* type = FindAttribute(attrs, "Type");
    param.name.clear();
    DecodeWideText(name->value, param.name);
    if (param.name.size() > kMaxParamNameBytes) param.name.resize(kMaxParamNameBytes);
    param.type = FieldType::WideString;
    if (type != nullptr && !LookupFieldType(type->value, param.type)) param.type = FieldType::String;
    param.roundtrip = FindAttribute(attrs, "Roundtrip") != nullptr;
    param.fromParamElement = true;
    ConvertParameter(value->value, param);
    ApplyFieldParameter(param);
    return kOk;
  }

  std::uint16_t EndParameters(bool& end) {
    end = true;
    return FinishField();
  }

  std::uint16_t NextParameter(Parameter& param, bool& end) {
    end = false;
    if (noMetadata) return kErrNoMetadata;
    for (;;) {
      if (TakePendingParameter(param)) return kOk;
      Token token;
      if (const auto rc = Read(token); rc != kOk) return rc;
      if (token.kind == Token::kEnd) {
        // The field list's element may carry a shortened name: its end tag
        // is known by the depth it closes.
        Level& level = levels[static_cast<std::size_t>(fieldLevel)];
        if (!level.listEnded && depth + 1 == level.listElementDepth) {
          level.listEnded = true;
          return EndParameters(end);
        }
        if (token.name == "PARAMS") continue;
        return EndParameters(end);  // </METADATA>, </FIELD> and the like
      }
      if (token.name == "PARAMS") {
        SplitAttributes(token.attrBegin, token.attrEnd, pending);
        continue;  // attribute-less PARAMS is simply passed over
      }
      if (token.name == "PARAM") return ReadParamElement(token, param);
      std::vector<Attribute> attrs;
      SplitAttributes(token.attrBegin, token.attrEnd, attrs);
      if (!attrs.empty()) PutBack(token);  // the next field
      return EndParameters(end);
    }
  }

  // --- records --------------------------------------------------------------

  std::uint16_t BeginRecords(bool& end) {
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
    if (first.name.substr(0, 3) != "ROW") return kErrMismatch;
    if (first.kind == Token::kEnd) {
      recordsDone = true;
      end = true;
      return kOk;
    }
    PutBack(first);
    levels[0].started = true;
    return kOk;
  }

  std::uint16_t NextRecord(std::uint8_t& rowState, bool& end) {
    end = false;
    rowState = 0;
    if (noMetadata) return kErrNoMetadata;
    if (recordsDone) {
      end = true;
      return kOk;
    }
    if (!recordsBegun) {
      if (const auto rc = FinishField(); rc != kOk) return rc;
      if (const auto rc = BeginRecords(end); rc != kOk || end) return rc;
    }
    Level& level = levels[static_cast<std::size_t>(recordLevel)];
    Token token;
    if (level.recordOpen) {
      if (const auto rc = Read(token); rc != kOk) return rc;
      if (token.kind != Token::kEnd) return kErrMismatch;  // the record's end tag
      level.recordOpen = false;
    }
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind == Token::kEnd) {
      end = true;
      if (level.parent >= 0) {
        recordLevel = level.parent;
      } else {
        recordsDone = true;  // nothing after </ROWDATA> is read
      }
      return kOk;
    }
    SplitAttributes(token.attrBegin, token.attrEnd, level.recordAttrs);
    level.valueIndex = 0;
    level.recordOpen = !token.Closed();
    if (const Attribute* state = FindAttribute(level.recordAttrs, "RowState")) {
      std::int64_t value = 0;
      if (ParseInteger(state->value, FieldKind::UInt8, value)) rowState = static_cast<std::uint8_t>(value);
    }
    return kOk;
  }

  const Attribute* FindRecordAttribute(const Level& level, std::size_t index, std::string_view key) const {
    const auto& attrs = level.recordAttrs;
    const std::size_t count = attrs.size();
    if (count == 0) return nullptr;
    std::size_t i = index < count ? index : 0;
    for (std::size_t n = 0; n < count; ++n) {
      if (SameName(attrs[i].name, key)) return &attrs[i];
      if (++i == count) i = 0;
    }
    return nullptr;
  }

  std::uint16_t NextNestedValue(const FieldInfo& field, Value& value) {
    Token token;
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind == Token::kEnd || !IsPrefixOf(token.name, field.key)) {
      PutBack(token);
      return kOk;
    }
    value.null = false;
    if (token.Closed()) return kOk;
    Level& child = levels[static_cast<std::size_t>(field.childLevel)];
    child.recordOpen = false;
    recordLevel = field.childLevel;
    value.hasNestedRecords = true;
    return kOk;
  }

  std::uint16_t NextValue(std::size_t valueCapacity, Value& value) {
    value = Value{};
    Level& level = levels[static_cast<std::size_t>(recordLevel)];
    if (level.valueIndex >= level.fields.size()) return kErrMismatch;
    const std::size_t index = level.valueIndex++;
    const FieldInfo& field = level.fields[index];
    if (field.kind == FieldKind::Nested) return NextNestedValue(field, value);
    std::string_view raw;
    if (field.tagForm) {
      Token token;
      if (const auto rc = Read(token); rc != kOk) return rc;
      if (!token.Closed() || !IsPrefixOf(token.name, field.key)) return kErrMismatch;
      if (token.text.empty()) return kOk;
      raw = token.text;
    } else {
      const Attribute* attr = FindRecordAttribute(level, index, field.key);
      if (attr == nullptr) return kOk;
      raw = attr->value;
    }
    DecodeValue(field, raw, valueCapacity, value);
    return kOk;
  }

  void DecodeText(const FieldInfo& field, std::string_view raw, std::size_t valueCapacity, Value& value) {
    const bool bounded = field.kind != FieldKind::Memo && field.kind != FieldKind::WideMemo;
    std::size_t length;
    if (field.form == ValueForm::WideText) {
      scratch.clear();
      length = DecodeWideText(raw, scratch) * 2;
      value.text = scratch;
    } else if (const std::size_t plain = PlainTextRun(raw); plain < raw.size()) {
      scratch.assign(raw.data(), plain);
      DecodeAnsiText(raw.substr(plain), scratch);
      value.text = scratch;
      length = scratch.size();
    } else {
      value.text = raw;  // plain ASCII reads as it stands
      length = raw.size();
    }
    value.null = false;
    if (bounded && length + 1 > valueCapacity) {
      value.text = {};  // too long for the value buffer
      return;
    }
    if (field.form == ValueForm::AnsiText && bounded &&
        value.text.size() > static_cast<std::size_t>(field.width)) {
      value.text = value.text.substr(0, static_cast<std::size_t>(field.width));
    }
  }

  void DecodeValue(const FieldInfo& field, std::string_view raw, std::size_t valueCapacity, Value& value) {
    DateTimeValue when;
    switch (field.form) {
      case ValueForm::AnsiText:
      case ValueForm::WideText:
        DecodeText(field, raw, valueCapacity, value);
        return;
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
          if (field.kind == FieldKind::Float4) number = static_cast<double>(static_cast<float>(number));
          value.null = false;
          std::memcpy(&value.bits, &number, sizeof number);
        }
        return;
      }
      case ValueForm::Decimal:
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
};

TDATAPACKET_READ::TDATAPACKET_READ() : impl_(new Impl) {}
TDATAPACKET_READ::~TDATAPACKET_READ() { delete impl_; }

std::uint16_t TDATAPACKET_READ::ReadHeader(const char* buffer, std::size_t length) {
  return impl_->ReadHeader(buffer, length);
}
std::uint16_t TDATAPACKET_READ::NextField(FieldDescription& field, bool& end) {
  return impl_->NextField(field, end);
}
std::uint16_t TDATAPACKET_READ::NextParameter(Parameter& param, bool& end) {
  return impl_->NextParameter(param, end);
}
std::uint16_t TDATAPACKET_READ::NextRecord(std::uint8_t& rowState, bool& end) {
  return impl_->NextRecord(rowState, end);
}
std::uint16_t TDATAPACKET_READ::NextValue(std::size_t capacity, Value& value) {
  return impl_->NextValue(capacity, value);
}

FieldKind TDATAPACKET_READ::KindOfField(int level, int index) const {
  const FieldInfo& field = impl_->levels[static_cast<std::size_t>(level)].fields[static_cast<std::size_t>(index)];
  return KindOf(field.type, field.subtype);
}
int TDATAPACKET_READ::FieldWidth(int level, int index) const {
  return impl_->levels[static_cast<std::size_t>(level)].fields[static_cast<std::size_t>(index)].width;
}
std::size_t TDATAPACKET_READ::ValueCapacity() const { return impl_->capacity; }
int TDATAPACKET_READ::RecordLevel() const { return impl_->recordLevel; }

}  // namespace velm::datapacket
