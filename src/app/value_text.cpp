#include "app/value_text_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Writes `bytes` at `dst`: runs without a byte of `kStops` whole, each stop
// byte through `putStop`, and high bytes of Windows-1252 text as UTF-8.
// Returns the end of what it wrote; the caller makes room for the worst.
template <StopBytes kStops, typename PutStop>
char* PutRuns(std::string_view bytes, char* dst, PutStop putStop) {
  for (;;) {
    const std::size_t run = StopRunLength<kStops>(bytes);
    std::memcpy(dst, bytes.data(), run);
    dst += run;
    if (run == bytes.size()) return dst;
    const auto c = static_cast<unsigned char>(bytes[run]);
    if (kStops.high && c >= 0x80) {
      const text_internal::Utf8Form& form = text_internal::kCp1252HighForms[c - 0x80];
      std::memcpy(dst, form.bytes, sizeof form.bytes);
      dst += form.length;
    } else {
      dst = putStop(static_cast<char>(c), dst);
    }
    bytes.remove_prefix(run + 1);
  }
}

// Makes room for `bytes` written at most `growth` times as long plus
// `extra` bytes, lets `put` write, and keeps what it wrote.
template <typename Put>
void AppendPut(std::string_view bytes, std::size_t growth, std::size_t extra, std::string& out, Put put) {
  const std::size_t start = out.size();
  out.resize(start + growth * bytes.size() + extra);
  char* const begin = out.data() + start;
  out.resize(start + static_cast<std::size_t>(put(begin) - begin));
}

constexpr char kHexDigits[] = "0123456789abcdef";
// Longest JSON escape of one byte: \u00XX.
constexpr std::size_t kJsonEscapeBytes = 6;
// Longest UTF-8 form of one Windows-1252 byte.
constexpr std::size_t kCp1252Utf8Bytes = 3;
// The quotes around a quoted CSV field or a JSON string.
constexpr std::size_t kEnclosingQuotes = 2;

char* PutJsonEscape(char byte, char* dst) {
  const auto c = static_cast<unsigned char>(byte);
  if (c == '"' || c == '\\') {
    *dst++ = '\\';
    *dst++ = static_cast<char>(c);
    return dst;
  }
  const char escape[kJsonEscapeBytes] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  std::memcpy(dst, escape, sizeof escape);
  return dst + sizeof escape;
}

char* PutByte(char c, char* dst) {
  *dst = c;
  return dst + 1;
}

char* PutCsvQuoted(char c, char* dst) {
  if (c == '"') *dst++ = '"';
  *dst = c;
  return dst + 1;
}

// Most values need neither quotes nor conversion: one scan finds that out
// and one append writes them. The others are written in one more pass
// each, straight into the output.
template <StopBytes kStops>
void AppendCsvTextOf(std::string_view bytes, std::string& out) {
  const std::size_t plain = StopRunLength<kStops>(bytes);
  if (plain == bytes.size()) {
    out.append(bytes);
    return;
  }
  constexpr StopBytes kQuotedStops{.bytes = {'"'}, .count = 1, .high = kStops.high};
  constexpr StopBytes kConvertStops{.high = kStops.high};
  const auto rest = bytes.substr(plain);
  const bool quoted = StopRunLength<kCsvStops>(rest) != rest.size();
  AppendPut(bytes, kCp1252Utf8Bytes, kEnclosingQuotes, out, [&](char* dst) {
    if (quoted) *dst++ = '"';
    std::memcpy(dst, bytes.data(), plain);
    dst += plain;
    if (quoted) {
      dst = PutRuns<kQuotedStops>(rest, dst, PutCsvQuoted);
      *dst++ = '"';
      return dst;
    }
    return PutRuns<kConvertStops>(rest, dst, PutByte);
  });
}

template <StopBytes kStops>
void AppendJsonTextOf(std::string_view bytes, std::string& out) {
  const std::size_t plain = StopRunLength<kStops>(bytes);
  if (plain == bytes.size()) {
    out += '"';
    out.append(bytes);
    out += '"';
    return;
  }
  AppendPut(bytes, kJsonEscapeBytes, kEnclosingQuotes, out, [&](char* dst) {
    *dst++ = '"';
    std::memcpy(dst, bytes.data(), plain);
    dst = PutRuns<kStops>(bytes.substr(plain), dst + plain, PutJsonEscape);
    *dst++ = '"';
    return dst;
  });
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
  if (encoding == TextEncoding::kUtf8) {
    AppendJsonTextOf<kJsonStops>(bytes, out);
  } else {
    AppendJsonTextOf<AndHighBytes(kJsonStops)>(bytes, out);
  }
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
