#include "app/value_text_internal.h"

#include <cstddef>
#include <cstdint>

#include "base/char_class.h"
#include "base/text.h"
#include "base/word_scan.h"

namespace velm::app {

namespace {

// Bytes below this are control characters, which JSON strings must escape.
constexpr unsigned char kFirstUnescapedJsonByte = 0x20;

// A run of plain bytes ends at one of these. Windows-1252 text also stops
// at its high bytes, which are converted one by one.
constexpr StopBytes kCsvStops{.bytes = {',', '"', '\r', '\n'}, .count = 4};
constexpr StopBytes kJsonStops{.bytes = {'"', '\\'}, .count = 2, .below = kFirstUnescapedJsonByte};

constexpr StopBytes AndHighBytes(StopBytes stops) {
  stops.high = true;
  return stops;
}

// Appends `bytes`: runs without a byte of `kStops` whole, each stop byte
// through `appendStop`, and high bytes of Windows-1252 text as UTF-8.
template <StopBytes kStops, typename AppendStop>
void AppendRuns(std::string_view bytes, std::string& out, AppendStop appendStop) {
  for (;;) {
    const std::size_t run = StopRunLength<kStops>(bytes);
    out.append(bytes.data(), run);
    if (run == bytes.size()) return;
    const char c = bytes[run];
    if (kStops.high && static_cast<unsigned char>(c) >= 0x80) {
      AppendCp1252ByteAsUtf8(static_cast<unsigned char>(c), out);
    } else {
      appendStop(c, out);
    }
    bytes.remove_prefix(run + 1);
  }
}

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendJsonEscape(char byte, std::string& out) {
  const auto c = static_cast<unsigned char>(byte);
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  out.append(escape, sizeof escape);
}

// Most values need neither quotes nor conversion: one scan finds that out
// and one append writes them.
template <StopBytes kStops>
void AppendCsvTextOf(std::string_view bytes, std::string& out) {
  const std::size_t plain = StopRunLength<kStops>(bytes);
  if (plain == bytes.size()) {
    out.append(bytes);
    return;
  }
  const auto rest = bytes.substr(plain);
  if (StopRunLength<kCsvStops>(rest) == rest.size()) {
    // Only bytes to convert: no quotes.
    out.append(bytes.data(), plain);
    AppendRuns<kStops>(rest, out, [](char c, std::string& to) { to += c; });
    return;
  }
  out += '"';
  AppendRuns<kStops>(bytes, out, [](char c, std::string& to) {
    if (c == '"') to += '"';
    to += c;
  });
  out += '"';
}

}  // namespace

void AppendCsvText(std::string_view bytes, TextEncoding encoding, std::string& out) {
  if (encoding == TextEncoding::kUtf8) {
    AppendCsvTextOf<kCsvStops>(bytes, out);
  } else {
    AppendCsvTextOf<AndHighBytes(kCsvStops)>(bytes, out);
  }
}

// Bytes >= 0x80 never need escaping in either encoding, so only ASCII
// controls, '"' and '\' (and high bytes to convert) break a run.
void AppendJsonText(std::string_view bytes, TextEncoding encoding, std::string& out) {
  out += '"';
  if (encoding == TextEncoding::kUtf8) {
    AppendRuns<kJsonStops>(bytes, out, AppendJsonEscape);
  } else {
    AppendRuns<AndHighBytes(kJsonStops)>(bytes, out, AppendJsonEscape);
  }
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
