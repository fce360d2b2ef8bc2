#include "datapacket/text_decoding_internal.h"

#include <algorithm>
#include <cstring>

#include "base/char_class.h"
#include "base/text.h"
#include "base/word_scan.h"

namespace velm::datapacket {
namespace {

// What a reference stands for, and where the text goes on behind it.
struct Reference {
  char32_t code;
  bool numeric;
  const char* next;
};

// Decimal references of up to this many digits never reach the bits the
// general reading masks off.
constexpr std::ptrdiff_t kShortDecimalDigits = 7;

// `q` stands behind "&#".
Reference ReadNumericReference(const char* q, const char* end) {
  if (q < end && IsDigit(*q)) {
    // The usual spelling of a character, a few decimal digits, in one pass.
    const char* const limit = end - q > kShortDecimalDigits ? q + kShortDecimalDigits : end;
    const char* digit = q;
    std::uint32_t number = 0;
    do {
      number = number * 10 + static_cast<std::uint32_t>(*digit - '0');
      ++digit;
    } while (digit < limit && IsDigit(*digit));
    if (digit < end && *digit == ';') return {number, true, digit + 1};
  }
  const bool hex = q < end && *q == 'x';
  if (hex) ++q;
  std::uint32_t number = 0;
  for (; q < end && *q != ';'; ++q) {
    const char c = *q;
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (hex && ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'f') {
      digit = ToLowerAscii(c) - 'a' + 10;
    } else {
      // Stop counting but still run to the semicolon.
      while (q < end && *q != ';') ++q;
      break;
    }
    number = number * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    number &= 0xFFFFFFu;  // keeps the low bits that matter, no overflow
  }
  return {number, true, q < end ? q + 1 : end};
}

inline Reference ResolveReference(const char* p, const char* end) {
  // `p` stands on '&'. The letter after it decides; the standard spelling's
  // length is skipped without looking at the rest.
  const char next = p + 1 < end ? p[1] : '\0';
  std::size_t skip;
  char32_t code;
  switch (next) {
    case 'l': code = '<', skip = 4; break;
    case 'g': code = '>', skip = 4; break;
    case 'q': code = '"', skip = 6; break;
    case 'a':
      if (p + 2 < end && p[2] == 'p') {
        code = '\'', skip = 6;
      } else {
        code = '&', skip = 5;
      }
      break;
    case '#': return ReadNumericReference(p + 2, end);
    default: return {U'&', false, p + 1};
  }
  return {code, false, static_cast<std::size_t>(end - p) < skip ? end : p + skip};
}

}  // namespace

std::size_t PlainTextRun(std::string_view text) {
  return StopRunLength<StopBytes{.bytes = {'&'}, .count = 1, .high = true}>(text);
}

namespace {

bool StopsPlainText(char c) {
  return c == '&' || static_cast<unsigned char>(c) >= 0x80;
}

// The Windows-1252 byte of a two-byte UTF-8 sequence (lead 0xC2..0xDF and
// one continuation byte), which is always well-formed: what DecodeUtf8 and
// UnicodeToCp1252 give, without the search for most of them.
unsigned char Cp1252OfTwoBytes(unsigned char lead, unsigned char next) {
  const char32_t code = (lead & 0x1Fu) << 6 | (next & 0x3Fu);
  return code >= 0xA0 && code <= 0xFF ? static_cast<unsigned char>(code) : UnicodeToCp1252(code);
}

}  // namespace

void DecodeAnsiText(std::string_view raw, std::string& out) {
  // Every reference and every character gives one byte: the result is never
  // longer than the text, so it is written straight into room made once.
  const std::size_t start = out.size();
  out.resize(start + raw.size());
  out.resize(static_cast<std::size_t>(PutAnsiText(raw, out.data() + start) - out.data()));
}

char* PutAnsiText(std::string_view raw, char* dst) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    // References and characters often follow each other: no run is looked
    // for between them.
    if (!StopsPlainText(*p)) {
      const std::size_t run = PlainTextRun(std::string_view(p, static_cast<std::size_t>(end - p)));
      std::memcpy(dst, p, run);
      dst += run;
      p += run;
      if (p == end) break;
    }
    if (*p == '&') {
      const Reference reference = ResolveReference(p, end);
      *dst++ = static_cast<char>(reference.numeric ? (reference.code & 0xFF) : reference.code);
      p = reference.next;
      continue;
    }
    const auto lead = static_cast<unsigned char>(*p);
    if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      *dst++ = static_cast<char>(Cp1252OfTwoBytes(lead, static_cast<unsigned char>(p[1])));
      p += 2;
      continue;
    }
    // One UTF-8 sequence by its lead byte, converted on its own.
    std::size_t length = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : lead <= 0xF7 ? 4 : 1;
    length = std::min(length, static_cast<std::size_t>(end - p));
    const char* const sequenceEnd = p + length;
    while (p < sequenceEnd) {
      std::size_t used;
      *dst++ =
          static_cast<char>(UnicodeToCp1252(DecodeUtf8(p, static_cast<std::size_t>(sequenceEnd - p), used)));
      p += used;
    }
  }
  return dst;
}

std::size_t DecodeWideText(std::string_view raw, std::string& out) {
  // A byte gives at most three (a malformed one U+FFFD), so the result is
  // written straight into room made once.
  const std::size_t start = out.size();
  out.resize(start + kWideTextGrowth * raw.size());
  std::size_t units = 0;
  out.resize(static_cast<std::size_t>(PutWideText(raw, out.data() + start, units) - out.data()));
  return units;
}

char* PutWideText(std::string_view raw, char* dst, std::size_t& units) {
  char32_t pendingHigh = 0;  // a numeric high surrogate waiting for its pair
  auto flushHigh = [&] {
    if (pendingHigh) dst = PutUtf8(0xFFFD, dst);
    pendingHigh = 0;
  };
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    const std::size_t run =
        StopsPlainText(*p) ? 0 : PlainTextRun(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (run > 0) {
      flushHigh();
      std::memcpy(dst, p, run);
      dst += run;
      units += run;
      p += run;
    }
    if (p == end) break;
    if (*p == '&') {
      const Reference reference = ResolveReference(p, end);
      p = reference.next;
      const char32_t code = reference.numeric ? reference.code & 0xFFFF : reference.code;
      ++units;
      if (code >= 0xDC00 && code <= 0xDFFF && pendingHigh) {
        dst = PutUtf8(0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00), dst);
        pendingHigh = 0;
        continue;
      }
      flushHigh();
      if (code >= 0xD800 && code <= 0xDBFF) {
        pendingHigh = code;
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        dst = PutUtf8(0xFFFD, dst);
      } else {
        dst = PutUtf8(code, dst);
      }
      continue;
    }
    flushHigh();
    std::size_t used;
    const char32_t code = DecodeUtf8(p, static_cast<std::size_t>(end - p), used);
    dst = PutUtf8(code, dst);
    units += code >= 0x10000 ? 2 : 1;
    p += used;
  }
  flushHigh();
  return dst;
}

}  // namespace velm::datapacket
