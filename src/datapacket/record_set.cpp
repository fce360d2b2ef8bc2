/*
 * Reads the field values of the record set's current record and moves through its records. Each
 * TField holds a column index into its owner's shared Table and reads the 64-bit slot of the row
 * that position_ selects through the table's visiting order. The typed accessors then interpret
 * that slot by the field's value form. ShownFieldNames decides which columns become fields and
 * under which unique name. BuildFields and CountCutValues both use it, so field names and
 * cut-value reports agree.
 */
#include "datapacket/record_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "datapacket/reader_internal.h"
#include "datapacket/record_loader_internal.h"
#include "datapacket/table_internal.h"

namespace velm {

using datapacket::Column;
using datapacket::DateTimeValue;
using datapacket::FieldKind;
using datapacket::Schema;
using datapacket::Table;
using datapacket::ValueForm;

// --- TField -------------------------------------------------------------------

bool TField::Slot(std::uint64_t& bits) const {
  const TClientDataSet& set = *owner_;
  if (!set.table_ || set.table_->rowCount == 0) return false;
  const Table& table = *set.table_;
  // position_ counts records in visiting order; table.order maps it to the row where the values
  // are stored, as sorted by the loader.
  const std::size_t row = table.order[set.position_];
  if (table.IsNull(row, static_cast<std::size_t>(column_))) return false;
  bits = table.Slot(row, static_cast<std::size_t>(column_));
  return true;
}

bool TField::IsNull() const {
  std::uint64_t bits;
  return !Slot(bits);
}

std::string_view TField::AsBytes() const {
  std::uint64_t bits;
  if (!Slot(bits)) return {};
  switch (FormOf(kind_)) {
    case ValueForm::AnsiText: case ValueForm::WideText: case ValueForm::Decimal:
    case ValueForm::Bytes: case ValueForm::None:
      // Only these forms keep an index of stored bytes in the slot; the other forms hold the value
      // itself, so they give no bytes.
      return owner_->table_->Bytes(bits);
    default:
      return {};
  }
}

std::int64_t TField::AsInteger() const {
  std::uint64_t bits;
  if (!Slot(bits)) return 0;
  switch (FormOf(kind_)) {
    case ValueForm::Signed: case ValueForm::Unsigned: case ValueForm::Boolean:
      return static_cast<std::int64_t>(bits);
    case ValueForm::Float:
      // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Decimal and text
      // forms give 0.
      return static_cast<std::int64_t>(std::llround(AsFloat()));
    default:
      return 0;
  }
}

bool TField::AsBoolean() const {
  std::uint64_t bits;
  // A floating-point value always reads false, even when it is not 0.
  return Slot(bits) && FormOf(kind_) != ValueForm::Float && bits != 0;
}

double TField::AsFloat() const {
  std::uint64_t bits;
  if (!Slot(bits)) return 0;
  switch (FormOf(kind_)) {
    case ValueForm::Float: {
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case ValueForm::Signed: case ValueForm::Boolean:
      return static_cast<double>(static_cast<std::int64_t>(bits));
    case ValueForm::Unsigned:
      // UInt64 bits are read as a signed 64-bit number first, as AsInteger reads them; narrower
      // unsigned kinds convert directly.
      return kind_ == FieldKind::UInt64 ? static_cast<double>(static_cast<std::int64_t>(bits))
                                        : static_cast<double>(bits);
    case ValueForm::Decimal: {
      double value = 0;
      const std::string_view text = AsBytes();
      // from_chars takes '.' whatever the locale; text it cannot parse leaves 0.
      std::from_chars(text.data(), text.data() + text.size(), value);
      return value;
    }
    default:
      return 0;
  }
}

DateTimeValue TField::AsDateTime() const {
  std::uint64_t bits;
  switch (FormOf(kind_)) {
    case ValueForm::Date: case ValueForm::Time: case ValueForm::DateTime:
    case ValueForm::SqlTimestamp: case ValueForm::SqlTimestampOffset:
      // The form is checked before the slot is read; any other kind, or a null value, gives a
      // default DateTimeValue.
      if (Slot(bits)) return DateTimeValue::Unpack(bits);
      break;
    default:
      break;
  }
  return {};
}

std::string TField::AsText() const {
  switch (FormOf(kind_)) {
    case ValueForm::AnsiText: return Cp1252ToUtf8(AsBytes());
    case ValueForm::WideText: case ValueForm::Decimal: case ValueForm::Bytes: case ValueForm::None:
      return std::string(AsBytes());
    default:
      // Numbers, flags and moments come out through AsString, formatted with the record set's
      // formats.
      return AsString();
  }
}

std::unique_ptr<TClientDataSet> TField::NestedDataSet() const {
  auto nested = std::make_unique<TClientDataSet>();
  nested->formats_ = owner_->formats_;
  std::uint64_t bits;
  // A field that is not nested, or a null value, leaves the returned record set closed; the
  // pointer itself is never null.
  if (kind_ == FieldKind::Nested && Slot(bits)) {
    const Table& child = *owner_->table_->children[bits];
    // The child table lives as long as the outer table: share its ownership.
    nested->Open(std::shared_ptr<const Table>(owner_->table_, &child));
  }
  return nested;
}

// --- TClientDataSet -----------------------------------------------------------

TClientDataSet::TClientDataSet() : formats_(FormatSettings::FromCurrentLocale()) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::Close() {
  fields_.clear();
  table_.reset();
  position_ = 0;
  // Both flags are true for a closed record set, as for an empty one.
  eof_ = bof_ = true;
}

void TClientDataSet::Open(std::shared_ptr<const Table> table) {
  table_ = std::move(table);
  BuildFields();
  position_ = 0;
  bof_ = true;
  // table must not be null; an empty table opens with Eof already true.
  eof_ = table_->rowCount == 0;
}

namespace datapacket {

std::vector<std::optional<std::string>> ShownFieldNames(const Schema& schema) {
  std::vector<std::optional<std::string>> names(schema.columns.size());
  std::vector<std::string> taken;
  const auto isTaken = [&taken](std::string_view name) {
    return std::any_of(taken.begin(), taken.end(), [name](const std::string& t) { return EqualsIgnoreCase(t, name); });
  };
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    const Column& column = schema.columns[i];
    // Link fields neither show nor take a name, so they never push another field's name to a
    // suffix.
    if (column.flags & datapacket::kFlagLinkField) continue;
    // Names are read as UTF-8; a cut multi-byte character becomes U+FFFD.
    std::string ownName;
    for (std::size_t pos = 0; pos < column.name.size();) {
      std::size_t length;
      AppendUtf8(DecodeUtf8(column.name.data() + pos, column.name.size() - pos, length), ownName);
      pos += length;
    }
    std::string name = ownName;
    // When the own name is 31 UTF-16 units long and a FIELDNAME parameter exists, that parameter
    // gives the name instead.
    if (Utf16Length(name) == 31 && column.hasFieldNameParam) name = column.fieldNameParam;
    if (isTaken(name)) {
      // Suffixes are tried in turn on the own name, not on the parameter. With "Name" taken, a
      // second "NAME" becomes "NAME_1", or "NAME_2" if that is taken too, since case is ignored.
      for (int suffix = 1;; ++suffix) {
        std::string candidate = ownName + "_" + std::to_string(suffix);
        if (!isTaken(candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    // Hidden fields take their name before being left out, so a later shown field with the same
    // name still gets a suffix.
    taken.push_back(name);
    if (column.flags & datapacket::kFlagHidden) continue;
    names[i] = std::move(name);
  }
  return names;
}

namespace {

void CountCutValuesOf(const Schema& schema, const std::vector<ClipCount>& counts, const std::string& prefix,
                      std::vector<CutValueCount>& out) {
  const std::vector<std::optional<std::string>> names = ShownFieldNames(schema);
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    const Column& column = schema.columns[i];
    if (!names[i]) continue;
    const std::string name = prefix + *names[i];
    // A nested level's fields are listed before their outer field, each with the outer name and a
    // dot in front.
    if (column.nested != nullptr) CountCutValuesOf(*column.nested, counts, name + ".", out);
    // clipIndex numbers fields over all levels, so one counts vector serves the whole schema.
    const ClipCount& count = counts[column.clipIndex];
    if (count.cut != 0 || count.emptied != 0) out.push_back({name, column.width, count.cut, count.emptied});
  }
}

}  // namespace

std::vector<CutValueCount> CountCutValues(const Schema& schema, const std::vector<ClipCount>& counts) {
  std::vector<CutValueCount> out;
  CountCutValuesOf(schema, counts, "", out);
  return out;
}

}  // namespace datapacket

void TClientDataSet::BuildFields() {
  const Schema& schema = *table_->schema;
  std::vector<std::optional<std::string>> names = datapacket::ShownFieldNames(schema);
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    const Column& column = schema.columns[i];
    if (!names[i]) continue;
    auto field = std::make_unique<TField>();
    field->owner_ = this;
    field->name_ = std::move(*names[i]);
    field->kind_ = column.kind;
    // column_ counts all columns of the level, hidden ones included, so it indexes the table's
    // slots directly.
    field->column_ = static_cast<int>(i);
    // For wide text, WIDTH is halved to give characters; other text kinds use WIDTH as it is, and
    // non-text kinds get 0.
    field->size_ = column.kind == FieldKind::WideString ? column.width / 2
                   : datapacket::IsTextKind(column.kind) ? column.width
                                                         : 0;
    field->readOnly_ = column.flags & datapacket::kFlagReadOnly;
    field->required_ = column.flags & datapacket::kFlagRequired;
    fields_.push_back(std::move(field));
  }
}

void TClientDataSet::RaiseDatabaseError(const std::string& message) const {
  throw EDatabaseError(Name.empty() ? message : Name + ": " + message);
}

void TClientDataSet::CheckActive() const {
  if (!Active()) RaiseDatabaseError("Operation bei geschlossener Datenmenge nicht ausführbar");
}

void TClientDataSet::First() {
  CheckActive();
  position_ = 0;
  eof_ = table_->rowCount == 0;
  bof_ = true;
}

void TClientDataSet::Next() {
  CheckActive();
  if (eof_) return;
  bof_ = false;
  // On the last record Eof is set without moving, so the position stays on the last record; Bof
  // clears on the first call even then.
  if (position_ + 1 < table_->rowCount) {
    ++position_;
  } else {
    eof_ = true;
  }
}

// A closed record set counts 0 records.
std::size_t TClientDataSet::RecordCount() const { return table_ ? table_->rowCount : 0; }

TField* TClientDataSet::FindField(std::string_view name) {
  for (auto& field : fields_) {
    // Returns the first match, ignoring case. ShownFieldNames keeps names unique in that sense, so
    // at most one field matches.
    if (EqualsIgnoreCase(field->name_, name)) return field.get();
  }
  return nullptr;
}

TField& TClientDataSet::FieldByName(std::string_view name) {
  TField* field = FindField(name);
  if (field == nullptr) RaiseDatabaseError("Das Feld '" + std::string(name) + "' wurde nicht gefunden");
  return *field;
}

}  // namespace velm
