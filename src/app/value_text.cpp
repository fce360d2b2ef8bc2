#include "app/value_text_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// --- numbers ---------------------------------------------------------------------

// Decimals of up to fifteen significant digits read back to distinct
// doubles, so the one such decimal that reads back to a value is its
// shortest text: no other of at most as many digits reads back to it.
constexpr double kBelowSixteenDigits = 1e15;
// Decimal places tried before the general search takes over.
constexpr int kMostFractionDigits = 8;
constexpr double kPowersOfTen[kMostFractionDigits + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// The exponent of scientific text of these decimals has two digits: "e+05".
constexpr std::size_t kExponentBytes = 4;

// The decimal m / 10^places that reads back to `value`, fewest places first;
// false when there is none of at most fifteen digits and kMostFractionDigits
// places. m and 10^places are exact doubles and their quotient is rounded
// as reading the decimal text rounds it.
bool ShortDecimalOf(double value, std::int64_t& m, int& places) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kBelowSixteenDigits) || value == 0) return false;  // also NaN; -0 keeps its sign
  for (places = 0; places <= kMostFractionDigits; ++places) {
    const double scaled = std::round(value * kPowersOfTen[places]);
    if (!(std::fabs(scaled) < kBelowSixteenDigits)) return false;
    if (scaled / kPowersOfTen[places] == value) {
      m = static_cast<std::int64_t>(scaled);
      // A rounded product may land on more places than needed.
      while (places > 0 && m % 10 == 0) m /= 10, --places;
      return m != 0;
    }
  }
  return false;
}

// The length of the scientific text of a decimal of `significant` digits.
std::size_t ScientificBytes(std::size_t significant) {
  return significant + (significant > 1 ? 1 : 0) + kExponentBytes;
}

}  // namespace

void AppendShortestDouble(double value, std::string& out) {
  std::int64_t m = 0;
  int places = 0;
  char text[64];
  if (ShortDecimalOf(value, m, places)) {
    // The digits of |m|, then the fixed text: "ddd", "dd.dd" or "0.00dd".
    char digits[24];
    const auto digitsEnd = std::to_chars(digits, digits + sizeof digits, m < 0 ? -m : m).ptr;
    const auto count = static_cast<std::size_t>(digitsEnd - digits);
    const auto fraction = static_cast<std::size_t>(places);
    char* p = text;
    if (m < 0) *p++ = '-';
    if (fraction == 0) {
      p = std::copy(digits, digitsEnd, p);
    } else if (count > fraction) {
      p = std::copy(digits, digitsEnd - fraction, p);
      *p++ = '.';
      p = std::copy(digitsEnd - fraction, digitsEnd, p);
    } else {
      *p++ = '0';
      *p++ = '.';
      p = std::fill_n(p, fraction - count, '0');
      p = std::copy(digits, digitsEnd, p);
    }
    // to_chars writes the shorter of fixed and scientific text, fixed on a
    // tie; the scientific one is left to it.
    std::size_t significant = count;
    if (fraction == 0) {
      while (significant > 1 && digits[significant - 1] == '0') --significant;
    }
    const auto fixedBytes = static_cast<std::size_t>(p - text) - (m < 0 ? 1 : 0);
    if (fixedBytes <= ScientificBytes(significant)) {
      out.append(text, p);
      return;
    }
  }
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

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
