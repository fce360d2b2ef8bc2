// Feeds arbitrary bytes to the record set as packet text. A packet that
// loads is read completely: every field of every record through each
// accessor, then through both writers, whose output must be well-formed
// UTF-8, RFC 4180 CSV with one field per column, and one valid JSON object
// per line. The record set may reject input only with its own exceptions;
// anything else (a crash, a sanitizer report, a foreign exception, output
// that breaks its format) is a finding. The same bytes then pass through the
// streaming writer in a window of a size the input picks: it must give the
// loaded record set's CSV, or its failure after whole rows only.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <algorithm>
#include <cstring>

#include "app/output_sink.h"
#include "app/packet_convert.h"
#include "base/exception.h"
#include "datapacket/record_set.h"
#include "datapacket/record_stream.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view output) {
  const auto shown = static_cast<int>(output.size() > 2000 ? 2000 : output.size());
  std::fprintf(stderr, "output check failed: %s\n%.*s\n", what, shown, output.data());
  std::abort();
}

// --- output checks -----------------------------------------------------------------

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Checks the CSV text record by record: each record has `columns` fields
// (an empty record counts as one empty field), `records` records in all.
void CheckCsv(std::string_view csv, std::size_t columns, std::size_t records) {
  const std::size_t expectedFields = columns == 0 ? 1 : columns;
  std::size_t pos = 0, recordCount = 0;
  while (pos < csv.size()) {
    std::size_t fields = 0;
    for (;;) {
      ++fields;
      if (pos < csv.size() && csv[pos] == '"') {
        ++pos;
        for (;;) {
          if (pos >= csv.size()) Fail("CSV: unterminated quoted field", csv);
          if (csv[pos] == '"') {
            if (pos + 1 < csv.size() && csv[pos + 1] == '"') {
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          ++pos;
        }
      } else {
        while (pos < csv.size() && csv[pos] != ',' && csv[pos] != '\r') {
          if (csv[pos] == '"' || csv[pos] == '\n') Fail("CSV: quote or line feed in unquoted field", csv);
          ++pos;
        }
      }
      if (pos < csv.size() && csv[pos] == ',') {
        ++pos;
        continue;
      }
      if (csv.substr(pos, 2) != "\r\n") Fail("CSV: field not followed by ',' or CR LF", csv);
      pos += 2;
      break;
    }
    if (fields != expectedFields) Fail("CSV: wrong number of fields", csv);
    ++recordCount;
  }
  if (recordCount != records) Fail("CSV: wrong number of records", csv);
}

// A strict JSON syntax check (RFC 8259) of one value.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : text_(text) {}

  bool Object() {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    do {
      if (!String() || !Take(':') || !Value()) return false;
    } while (Take(','));
    return Take('}');
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool Digits() {
    const std::size_t start = pos_;
    while (Peek() >= '0' && Peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool Value() {
    if (++depth_ > 200) return false;
    bool ok;
    switch (Peek()) {
      case '{': ok = Object(); break;
      case '[': ok = Array(); break;
      case '"': ok = String(); break;
      case 't': ok = Word("true"); break;
      case 'f': ok = Word("false"); break;
      case 'n': ok = Word("null"); break;
      default: ok = Number(); break;
    }
    --depth_;
    return ok;
  }

  bool Array() {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!Value()) return false;
    } while (Take(','));
    return Take(']');
  }

  bool String() {
    if (!Take('"')) return false;
    for (;;) {
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      const char escape = Peek();
      ++pos_;
      if (escape == 'u') {
        for (int k = 0; k < 4; ++k, ++pos_) {
          if (!std::isxdigit(static_cast<unsigned char>(Peek()))) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
        return false;
      }
    }
  }

  bool Number() {
    Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
};

void CheckJsonLines(std::string_view json, std::size_t records) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < json.size();) {
    const std::size_t end = json.find('\n', start);
    if (end == std::string_view::npos) Fail("JSON: last line without line feed", json);
    JsonChecker checker(json.substr(start, end - start));
    if (!checker.Object() || !checker.AtEnd()) Fail("JSON: line is not one object", json.substr(start, end - start));
    ++lines;
    start = end + 1;
  }
  if (lines != records) Fail("JSON: wrong number of lines", json);
}

// --- reading -----------------------------------------------------------------------

void ReadField(const velm::TField& field, std::string& sink) {
  sink += field.AsString();
  sink += field.AsText();
  sink += field.AsBytes();
  sink += field.IsNull() ? 'n' : 'v';
  sink += static_cast<char>(field.AsInteger());
  sink += field.AsBoolean() ? 't' : 'f';
  sink += static_cast<char>(field.AsFloat() > 0);
  sink += static_cast<char>(field.AsDateTime().Pack());
  if (field.Kind() == velm::datapacket::FieldKind::Nested) {
    if (const auto nested = field.NestedDataSet(); nested != nullptr && nested->Active()) {
      sink += velm::app::ToJsonLines(*nested);
    }
  }
}

void ReadAllRecords(velm::TClientDataSet& dataSet, std::string& sink) {
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    for (int i = 0; i < dataSet.FieldCount(); ++i) ReadField(dataSet.Fields(i), sink);
  }
  dataSet.Next();  // past the end: must stay put
  for (int i = 0; i < dataSet.FieldCount(); ++i) ReadField(dataSet.Fields(i), sink);
}

void CheckWriters(velm::TClientDataSet& dataSet) {
  const std::string csv = velm::app::ToCsv(dataSet);
  const std::string json = velm::app::ToJsonLines(dataSet);
  if (!IsWellFormedUtf8(csv)) Fail("CSV is not UTF-8", csv);
  if (!IsWellFormedUtf8(json)) Fail("JSON is not UTF-8", json);
  const std::size_t records = dataSet.RecordCount();
  CheckCsv(csv, static_cast<std::size_t>(dataSet.FieldCount()), records + 1);
  CheckJsonLines(json, records);
}

// --- streaming ---------------------------------------------------------------------

struct Conversion {
  std::string csv;
  std::string failure;  // "Class: message", empty when none
};

// As velmpacket converted before streaming: empty text is no packet.
Conversion Loaded(const std::string& text) {
  Conversion result;
  try {
    if (text.empty()) throw velm::EDatabaseError("Ungültiges Datenpaket");
    velm::TClientDataSet dataSet;
    dataSet.XMLData(text);
    result.csv = velm::app::ToCsv(dataSet);
  } catch (const velm::Exception& e) {
    result.failure = std::string(e.ClassName()) + ": " + e.Message();
  }
  return result;
}

Conversion Streamed(const std::string& text, std::size_t window) {
  Conversion result;
  velm::app::OutputSink sink(result.csv);
  velm::TextPacketSource source(text);
  try {
    velm::app::WriteCsv(source, sink, window);
  } catch (const velm::Exception& e) {
    result.failure = std::string(e.ClassName()) + ": " + e.Message();
  }
  return result;
}

void CheckStreaming(const std::string& text) {
  // Small windows make records and metadata cross window ends.
  const std::size_t window = 64 + (text.empty() ? 0 : static_cast<unsigned char>(text.back()) * 4);
  const Conversion loaded = Loaded(text);
  const Conversion streamed = Streamed(text, window);
  if (streamed.failure != loaded.failure) {
    Fail("streamed failure differs from the loaded one", streamed.failure + " / " + loaded.failure);
  }
  if (loaded.failure.empty() && streamed.csv != loaded.csv) Fail("streamed CSV differs", streamed.csv);
  if (!loaded.failure.empty() && !streamed.csv.empty() && !streamed.csv.ends_with("\r\n")) {
    Fail("streamed rows before a failure end inside a row", streamed.csv);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CheckStreaming(text);
  std::string sink;
  try {
    velm::TClientDataSet dataSet;
    dataSet.XMLData(std::move(text));
    if (!dataSet.Active()) return 0;
    ReadAllRecords(dataSet, sink);
    CheckWriters(dataSet);
  } catch (const velm::Exception&) {
    // The record set's own rejections of bad packets.
  }
  return 0;
}
