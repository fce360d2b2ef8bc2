/*
 * Hands out a packet's field descriptions and their parameters one call at a time, pulling tokens
 * through the shared reader state. NextField splits a field element's attributes into `pending`
 * and takes its own ones: key, type and flags. NextParameter hands out the rest first, then reads
 * the PARAMS attributes and PARAM elements that follow. A nested field opens a child Level and
 * moves fieldLevel to it, while currentFieldLevel keeps pointing at the field so its parameters
 * still reach it. Ending the parameters runs FinishField, which fixes the field's kind from type
 * and subtype and grows the value-buffer capacity.
 */
#include "datapacket/reader_stages_internal.h"

#include "base/text.h"
#include "datapacket/text_decoding_internal.h"
#include "datapacket/value_parsers_internal.h"

namespace velm::datapacket {
namespace {

bool IsTrue(const Attribute* attr) {
  return attr != nullptr && EqualsIgnoreAsciiCase(attr->value, "true");
}

// Splits on spaces, skipping runs of them, and parses each word as a 32-bit integer. A word that
// fails still takes its place as 0, so positions are kept: "3  x 5" gives {3, 0, 5} when "x"
// fails.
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
      // Whatever the raw spelling, the text is normalized to TRUE or FALSE and integer holds 0 or
      // 1.
      ParseBoolean(raw, value);
      param.integer = value;
      param.text = value ? "TRUE" : "FALSE";
      return;
    }
    case FieldType::Int8:
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::UInt8:
    case FieldType::UInt16:
    case FieldType::UInt32:
    case FieldType::UInt64: {
      std::int64_t value = 0;
      // Text that does not parse gives 0, while the raw text is still kept.
      if (!ParseInteger(raw, KindOf(param.type, Subtype::None), value)) value = 0;
      param.integer = value;
      param.text.assign(raw);
      return;
    }
    default: DecodeWideText(raw, param.text); return;
  }
}

// Bytes a value of the field needs in the value buffer: text and byte kinds
// their width and room for the end, every other kind the 64 bits of a Value.
std::size_t StorageOf(const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Guid: return static_cast<std::size_t>(field.width) + 1;
    case FieldKind::WideString: return static_cast<std::size_t>(field.width) + 2;
    case FieldKind::Bytes:
    // A negative width counts as zero, so a byte field always reserves at least two bytes.
    case FieldKind::VarBytes: return static_cast<std::size_t>(std::max(field.width, 0)) + 2;
    default: return sizeof(Value::bits);
  }
}

}  // namespace

std::uint16_t TDATAPACKET_READ::Impl::EndFieldList(bool& end) {
  Level& level = levels[static_cast<std::size_t>(fieldLevel)];
  level.listEnded = true;
  // listEnded is set before this check, so an empty list keeps failing on later calls instead of
  // reading on.
  if (level.fields.empty()) return kErrMismatch;
  end = true;
  if (level.parent >= 0) fieldLevel = level.parent;
  currentField = -1;
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::NextField(FieldDescription& field, bool& end) {
  end = false;
  if (noMetadata) return kErrNoMetadata;
  if (levels[static_cast<std::size_t>(fieldLevel)].listEnded) return EndFieldList(end);
  Token token;
  if (const auto rc = Read(token); rc != kOk) return rc;
  // A PARAMS start tag after the fields is put back for NextParameter; with currentField cleared,
  // its parameters change no field.
  if (token.kind == Token::kEnd || token.name == "PARAMS") {
    if (token.kind != Token::kEnd) PutBack(token);
    return EndFieldList(end);
  }
  // The field element's attributes go to `pending`: TakeAttribute marks the ones used here, and
  // the rest are handed out later as this field's parameters.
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
  // Provisional, from the type alone; FinishField recomputes kind once a SUBTYPE parameter may
  // have arrived.
  info.kind = KindOf(info.type, Subtype::None);
  info.form = FormOf(info.kind);
  field.key = info.key;
  field.name = fieldName ? Cut(fieldName->value, kMaxNameBytes) : info.key;
  field.type = info.type;
  field.flags = flags;
  field.tagForm = info.tagForm;
  field.level = levels[static_cast<std::size_t>(fieldLevel)].depth;

  Level& level = levels[static_cast<std::size_t>(fieldLevel)];
  level.fields.push_back(info);
  // Set before a nested level opens, so this field stays the owner of the parameters that follow.
  currentFieldLevel = fieldLevel;
  currentField = static_cast<int>(level.fields.size()) - 1;
  if (info.type == FieldType::Nested) return OpenNestedLevel(token);
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::OpenNestedLevel(const Token& fieldToken) {
  const int parentDepth = levels[static_cast<std::size_t>(fieldLevel)].depth;
  // Depths run from 0 to 62, so a field at depth 62 cannot open another level.
  if (parentDepth + 1 >= kMaxLevels) return kErrNotApplicable;
  if (fieldToken.Closed()) return kErrMismatch;  // no nested field list
  Token fields;
  if (const auto rc = Read(fields); rc != kOk) return rc;
  if (fields.kind == Token::kEnd) return kErrMismatch;
  Level child;
  child.parent = fieldLevel;
  child.depth = parentDepth + 1;
  child.listEnded = fields.Closed();
  // depth already counts the FIELDS start tag; NextParameter recognizes that tag's end by this
  // depth rather than by its name.
  child.listElementDepth = depth;
  levels.push_back(std::move(child));
  const int childIndex = static_cast<int>(levels.size()) - 1;
  // Indexed again after push_back, since growing `levels` may move the Level objects a reference
  // would point to.
  levels[static_cast<std::size_t>(fieldLevel)].fields.back().childLevel = childIndex;
  fieldLevel = childIndex;
  return kOk;
}

// The field's parameters are complete: its kind and storage are known.
std::uint16_t TDATAPACKET_READ::Impl::FinishField() {
  if (currentField < 0) return kOk;
  FieldInfo& field = *ParameterOwner();
  // Cleared before the width check, so a field that fails is not finished a second time.
  currentField = -1;
  field.kind = KindOf(field.type, field.subtype);
  field.form = FormOf(field.kind);
  if (field.type == FieldType::String && (!field.hasWidth || field.width <= 0)) return kErrInvalidParameter;
  // capacity only grows: a WideString of width 300 needs 302 bytes and raises it from the 258
  // minimum, while a String of width 20 needs 21 and leaves it unchanged.
  capacity = std::max(capacity, StorageOf(field));
  return kOk;
}

FieldInfo* TDATAPACKET_READ::Impl::ParameterOwner() {
  if (currentField < 0) return nullptr;
  // Uses currentFieldLevel, not fieldLevel: after a nested field opens its level, fieldLevel
  // already points at the child.
  return &levels[static_cast<std::size_t>(currentFieldLevel)].fields[static_cast<std::size_t>(currentField)];
}

void TDATAPACKET_READ::Impl::ApplyFieldParameter(const Parameter& param) {
  FieldInfo* field = ParameterOwner();
  if (field == nullptr) return;
  if (EqualsIgnoreAsciiCase(param.name, "WIDTH")) {
    field->width = static_cast<int>(param.integer);
    field->hasWidth = true;
  } else if (EqualsIgnoreAsciiCase(param.name, "SUBTYPE")) {
    field->subtype = LookupSubtype(param.text);
  }
}

bool TDATAPACKET_READ::Impl::TakePendingParameter(Parameter& param) {
  // Each call takes the next unused attribute of the element last split into `pending` and marks
  // it used, so each attribute is handed out once.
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

std::uint16_t TDATAPACKET_READ::Impl::ReadParamElement(const Token& token, Parameter& param) {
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
  // Without Type the value is wide text; an unknown Type name falls back to String.
  if (type != nullptr && !LookupFieldType(type->value, param.type)) param.type = FieldType::String;
  param.roundtrip = FindAttribute(attrs, "Roundtrip") != nullptr;
  param.fromParamElement = true;
  ConvertParameter(value->value, param);
  ApplyFieldParameter(param);
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::EndParameters(bool& end) {
  end = true;
  return FinishField();
}

std::uint16_t TDATAPACKET_READ::Impl::NextParameter(Parameter& param, bool& end) {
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
      // ReadEndTag has already lowered depth, so depth + 1 is the depth the closed element had; a
      // match means this end tag closes the current level's FIELDS element.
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
    // Any other element ends the parameters: only one with attributes is put back as the next
    // field, and one without attributes is consumed here.
    if (!attrs.empty()) PutBack(token);  // the next field
    return EndParameters(end);
  }
}

}  // namespace velm::datapacket
