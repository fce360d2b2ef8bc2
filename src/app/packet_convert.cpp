/*
 * Turns records into CSV rows or JSON Lines objects. RecordFormatter works out each field's kind,
 * value form and quoted JSON key once per record set, then formats whichever record the set is on
 * at each call. A nested value is written as a JSON array by a new RecordFormatter made for the
 * nested set. The writers step through a record set or a RecordStream, append each row to the
 * sink's text and call Commit between rows, so large output leaves in blocks.
 */
#include "app/packet_convert.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/moment_text_internal.h"
#include "app/value_text_internal.h"
#include "base/base64.h"
#include "base/number_text.h"

namespace velm::app {

namespace {

using datapacket::DateTimeValue;
using datapacket::FieldKind;
using datapacket::ValueForm;

enum class Style { kCsv, kJson };

// --- numbers ---------------------------------------------------------------------

// The shortest text that reads back to the same value.
void AppendShortestFloat(float value, std::string& out) {
  // Far more room than the shortest text of any float needs.
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// `value` as a field of `kind` holds it.
void AppendFloatOfKind(double value, FieldKind kind, std::string& out) {
  // A Float4 value is narrowed first so that it prints as the float it is: 0.1f held as a double
  // would print as 0.10000000149011612, while as a float it prints as 0.1.
  if (kind == FieldKind::Float4) {
    AppendShortestFloat(static_cast<float>(value), out);
  } else {
    AppendShortestDouble(value, out);
  }
}

// JSON has no text for infinities and NaN.
void AppendFloat(double value, FieldKind kind, Style style, std::string& out) {
  // In JSON, infinities and NaN become null; CSV takes whatever AppendFloatOfKind writes for them.
  if (style == Style::kJson && !std::isfinite(value)) {
    out += "null";
  } else {
    AppendFloatOfKind(value, kind, out);
  }
}

// --- records ----------------------------------------------------------------------

// The visible fields of one record set, with what is needed to write a value
// worked out once instead of per record.
class RecordFormatter {
 public:
  // Keeps a pointer to each TField of dataSet, so the formatter must not outlive it; each append
  // reads the record the set is on at that moment.
  explicit RecordFormatter(const TClientDataSet& dataSet) {
    columns_.reserve(static_cast<std::size_t>(dataSet.FieldCount()));
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
      const TField& field = dataSet.Fields(i);
      // The JSON key is the quoted name followed by ':'; a field Title gives "Title": with its
      // quotes.
      Column column{&field, field.Kind(), datapacket::FormOf(field.Kind()), {}};
      column.jsonKey.reserve(field.FieldName().size() + 4);
      AppendJsonText(field.FieldName(), TextEncoding::kUtf8, column.jsonKey);
      column.jsonKey += ':';
      columns_.push_back(std::move(column));
    }
  }

  void AppendCsvHeader(std::string& out) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i != 0) out += ',';
      // Names go through AppendCsvText, so a name with a comma or a quote is quoted.
      AppendCsvText(columns_[i].field->FieldName(), TextEncoding::kUtf8, out);
    }
    out += "\r\n";
  }

  // Not const, because nested values reuse the member nestedText_.
  void AppendCsvRow(std::string& out) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i != 0) out += ',';
      AppendCsvValue(columns_[i], out);
    }
    out += "\r\n";
  }

  void AppendJsonObject(std::string& out) const {
    out += '{';
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i != 0) out += ',';
      out += columns_[i].jsonKey;
      AppendJsonValue(columns_[i], out);
    }
    out += '}';
  }

 private:
  struct Column {
    const TField* field;
    FieldKind kind;
    ValueForm form;
    std::string jsonKey;  // "name":
  };

  std::vector<Column> columns_;
  std::string nestedText_;  // reused for nested values in CSV

  void AppendCsvValue(const Column& column, std::string& out) {
    const TField& field = *column.field;
    // Null and empty text look the same in CSV: text needs no null test.
    if (column.form == ValueForm::AnsiText) {
      // Ansi text is read as CP-1252 bytes; wide text is read as UTF-8.
      AppendCsvText(field.AsBytes(), TextEncoding::kCp1252, out);
    } else if (column.form == ValueForm::WideText) {
      AppendCsvText(field.AsBytes(), TextEncoding::kUtf8, out);
    } else if (column.form == ValueForm::Nested) {
      // A null nested field gives an empty cell; any other nested field becomes a JSON array
      // quoted as one CSV cell.
      if (field.IsNull()) return;
      // Kept as a member, so its capacity is reused from row to row.
      nestedText_.clear();
      AppendNestedArray(field, nestedText_);
      AppendCsvText(nestedText_, TextEncoding::kUtf8, out);
    } else {
      AppendScalar(column, Style::kCsv, out);
    }
  }

  static void AppendJsonValue(const Column& column, std::string& out) {
    const TField& field = *column.field;
    switch (column.form) {
      case ValueForm::AnsiText:
      case ValueForm::WideText:
      case ValueForm::Nested:
        if (field.IsNull()) {
          out += "null";
        } else if (column.form == ValueForm::Nested) {
          AppendNestedArray(field, out);
        } else {
          const auto encoding =
              column.form == ValueForm::AnsiText ? TextEncoding::kCp1252 : TextEncoding::kUtf8;
          // Null has already been ruled out, so an empty text here is written as "" and not as
          // null.
          AppendJsonText(field.AsBytes(), encoding, out);
        }
        return;
      default:
        // AppendScalar returns false for null and writes nothing then.
        if (!AppendScalar(column, Style::kJson, out)) out += "null";
    }
  }

  // Values whose text never holds a character that CSV must quote. False
  // for null, with nothing written.
  static bool AppendScalar(const Column& column, Style style, std::string& out) {
    const TField& field = *column.field;
    // One look-up for the value, whose stored bits the typed accessors
    // would read again.
    std::uint64_t bits;
    // False when the field is null.
    if (!field.ScalarBits(bits)) return false;
    const bool json = style == Style::kJson;
    if (IsMoment(column.form)) {
      // JSON has no date type, so moments become quoted strings.
      if (json) out += '"';
      AppendMoment(DateTimeValue::Unpack(bits), column.form, out);
      if (json) out += '"';
      return true;
    }
    switch (column.form) {
      case ValueForm::Signed: AppendDecimal(out, static_cast<std::int64_t>(bits)); break;
      // ui8 values are kept in 64 signed bits; their true value is unsigned.
      case ValueForm::Unsigned: AppendDecimal(out, bits); break;
      case ValueForm::Boolean: out += bits != 0 ? "true" : "false"; break;
      // The bits hold a double even for a Float4 field; AppendFloat narrows it by kind.
      case ValueForm::Float: AppendFloat(std::bit_cast<double>(bits), column.kind, style, out); break;
      // Decimals are read through AsText, not the bits.
      case ValueForm::Decimal: AppendDecimalField(field, style, out); break;
      case ValueForm::Bytes:
        if (json) out += '"';
        // Base64 contains no comma, quote or line break, so it needs no CSV quoting; JSON gets
        // quotes.
        Base64EncodeAppend(field.AsBytes(), out);
        if (json) out += '"';
        break;
      default:
        // Any other form gives null in JSON and an empty cell in CSV.
        if (json) out += "null";
        break;
    }
    return true;
  }

  static void AppendDecimalField(const TField& field, Style style, std::string& out) {
    const std::string text = field.AsText();
    // CSV keeps the text, quoted when needed; JSON writes it bare only when it reads as a JSON
    // number, and as a string otherwise.
    if (style == Style::kCsv) {
      AppendCsvText(text, TextEncoding::kUtf8, out);
    } else if (IsJsonNumber(text)) {
      out += text;
    } else {
      AppendJsonText(text, TextEncoding::kUtf8, out);
    }
  }

  // A nested value is written as a JSON array of its records' objects.
 public:
  // Public so that AppendNestedJson can reach it.
  static void AppendNestedArray(const TField& field, std::string& out) {
    out += '[';
    // The nested set is owned here and released on return.
    const std::unique_ptr<TClientDataSet> nested = field.NestedDataSet();
    // A missing or inactive nested set is written as [].
    if (nested != nullptr && nested->Active()) {
      // A fresh formatter, because each nested set has its own fields.
      const RecordFormatter formatter(*nested);
      nested->First();
      for (bool first = true; !nested->Eof(); nested->Next(), first = false) {
        if (!first) out += ',';
        formatter.AppendJsonObject(out);
      }
    }
    out += ']';
  }
};

}  // namespace

// --- public writers -----------------------------------------------------------------

void WriteCsv(TClientDataSet& dataSet, OutputSink& sink) {
  dataSet.First();  // a closed record set fails here, before any output
  RecordFormatter formatter(dataSet);
  formatter.AppendCsvHeader(sink.Text());
  // The header and rows use the pointers taken above, which follow the set's cursor.
  for (; !dataSet.Eof(); dataSet.Next()) {
    formatter.AppendCsvRow(sink.Text());
    sink.Commit();
  }
  // Flush and not FlushAll: the FILE's own buffer is left for the caller to flush.
  sink.Flush();
}

void WriteJsonLines(TClientDataSet& dataSet, OutputSink& sink) {
  dataSet.First();
  const RecordFormatter formatter(dataSet);
  for (; !dataSet.Eof(); dataSet.Next()) {
    formatter.AppendJsonObject(sink.Text());
    sink.Text() += '\n';
    sink.Commit();
  }
  sink.Flush();
}

namespace {

// Rows as the stream hands them on; the rows before a failure are written
// out before the failure goes on.
template <typename AppendRow>
void WriteRows(RecordStream& stream, OutputSink& sink, AppendRow appendRow) {
  // Only stream.Next is guarded; when it fails, the rows already appended are written out and the
  // FILE is flushed before the failure goes on, while a write failure from Commit or Flush passes
  // on unchanged.
  for (;;) {
    bool more = false;
    try {
      more = stream.Next();
    } catch (...) {
      sink.FlushAll();
      throw;
    }
    if (!more) break;
    // The formatter reads the record that Next has just moved to.
    appendRow(sink.Text());
    sink.Commit();
  }
  sink.Flush();
}

}  // namespace

void WriteCsv(PacketSource& source, OutputSink& sink, std::size_t windowBytes) {
  RecordStream stream(source, windowBytes);
  WriteCsv(stream, sink);
}

void WriteJsonLines(PacketSource& source, OutputSink& sink, std::size_t windowBytes) {
  RecordStream stream(source, windowBytes);
  WriteJsonLines(stream, sink);
}

void WriteCsv(RecordStream& stream, OutputSink& sink) {
  // The header is appended before any row is read, so it is written even when the stream gives no
  // rows.
  RecordFormatter formatter(stream.Records());
  formatter.AppendCsvHeader(sink.Text());
  WriteRows(stream, sink, [&formatter](std::string& out) { formatter.AppendCsvRow(out); });
}

void WriteJsonLines(RecordStream& stream, OutputSink& sink) {
  const RecordFormatter formatter(stream.Records());
  WriteRows(stream, sink, [&formatter](std::string& out) {
    formatter.AppendJsonObject(out);
    out += '\n';
  });
}

void AppendNestedJson(const TField& field, std::string& out) {
  RecordFormatter::AppendNestedArray(field, out);
}

// Reads through AsFloat, not the stored bits, then writes by the field's kind.
void AppendFloatText(const TField& field, std::string& out) {
  AppendFloatOfKind(field.AsFloat(), field.Kind(), out);
}

// A string-bound sink: Commit and Flush do nothing, so all the text collects in `text`.
std::string ToCsv(TClientDataSet& dataSet) {
  std::string text;
  OutputSink sink(text);
  WriteCsv(dataSet, sink);
  return text;
}

std::string ToJsonLines(TClientDataSet& dataSet) {
  std::string text;
  OutputSink sink(text);
  WriteJsonLines(dataSet, sink);
  return text;
}

}  // namespace velm::app
