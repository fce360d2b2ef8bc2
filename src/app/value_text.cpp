#include "app/value_text_internal.h"

#include <cstddef>
#include <cstdint>

#include "base/char_class.h"
#include "base/text.h"
#include "base/word_scan.h"

namespace velm::app {

namespace {

// Windows-1252 text is mostly ASCII: its runs are appended as they stand,
// and only the high bytes between them go through the conversion, which
// makes room for three bytes each.
void AppendEncoded(std::string_view bytes, TextEncoding encoding, std::string& out) {
  if (encoding == TextEncoding::kUtf8) {
    out.append(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t ascii = AsciiRun(bytes);
    out.append(bytes.data(), ascii);
    bytes.remove_prefix(ascii);
    std::size_t high = 0;
    while (high < bytes.size() && static_cast<unsigned char>(bytes[high]) >= 0x80) ++high;
    if (high != 0) AppendCp1252AsUtf8(bytes.substr(0, high), out);
    bytes.remove_prefix(high);
  }
}

bool IsCsvSpecial(char c) {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool WordMayHoldCsvSpecial(std::uint64_t word) {
  return WordHasByte(word, ',') || WordHasByte(word, '"') || WordHasByte(word, '\r') ||
         WordHasByte(word, '\n');
}

// Tests eight bytes at a time: most values need no quotes, and this test
// runs over every byte of text written.
bool NeedsCsvQuotes(std::string_view bytes) {
  return RunLength(bytes, WordMayHoldCsvSpecial, IsCsvSpecial) != bytes.size();
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes below this are control characters, which JSON strings must escape.
constexpr unsigned char kFirstUnescapedJsonByte = 0x20;

void AppendJsonEscape(unsigned char c, std::string& out) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void AppendCsvText(std::string_view bytes, TextEncoding encoding, std::string& out) {
  if (!NeedsCsvQuotes(bytes)) {
    AppendEncoded(bytes, encoding, out);
    return;
  }
  out += '"';
  std::size_t start = 0;
  for (std::size_t quote; (quote = bytes.find('"', start)) != std::string_view::npos; start = quote + 1) {
    AppendEncoded(bytes.substr(start, quote + 1 - start), encoding, out);
    out += '"';
  }
  AppendEncoded(bytes.substr(start), encoding, out);
  out += '"';
}

// Copies unescaped runs whole; bytes >= 0x80 never need escaping in either
// encoding, so only ASCII controls, '"' and '\' break a run.
void AppendJsonText(std::string_view bytes, TextEncoding encoding, std::string& out) {
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= kFirstUnescapedJsonByte && c != '"' && c != '\\') continue;
    AppendEncoded(bytes.substr(runStart, i - runStart), encoding, out);
    AppendJsonEscape(c, out);
    runStart = i + 1;
  }
  AppendEncoded(bytes.substr(runStart), encoding, out);
  out += '"';
}

bool IsJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digitsFrom = [&text](std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    return pos - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t intStart = i;
  const std::size_t intDigits = digitsFrom(i);
  if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digitsFrom(i) == 0) return false;
  }
  return i == text.size();
}

}  // namespace velm::app
