#include "base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/word_scan.h"

namespace velm {

using text_internal::kCp1252High;

char32_t DecodeUtf8(const char* p, std::size_t avail, std::size_t& length) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char lead = s[0];
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t code;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= avail || (s[i] & 0xC0) != 0x80) {
      length = i;
      return 0xFFFD;
    }
    code = code << 6 | (s[i] & 0x3Fu);
  }
  length = need;
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  return code;
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

unsigned char UnicodeToCp1252(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<unsigned char>(code);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == code) return static_cast<unsigned char>(0x80 + i);
  }
  return '?';
}

namespace {

using text_internal::Utf8Form;
constexpr const std::array<Utf8Form, 128>& kHighForms = text_internal::kCp1252HighForms;

// Packet text is mostly ASCII: sixteen bytes without a high byte are taken
// whole, and only the high bytes of the other blocks are looked up.
constexpr std::size_t kBlock = 16;

std::size_t BytewiseUtf8Length(const char* p, std::size_t count) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    length += byte < 0x80 ? 1 : kHighForms[byte - 0x80].length;
  }
  return length;
}

// Bit i is set when byte 0x80 + i takes three bytes in UTF-8 (its
// character lies beyond U+07FF); the rest of the block takes two.
constexpr std::uint32_t MakeThreeByteForms() {
  std::uint32_t bits = 0;
  for (std::uint32_t i = 0; i < 32; ++i) bits |= (kHighForms[i].length == 3 ? 1u : 0u) << i;
  return bits;
}
constexpr std::uint32_t kThreeByteForms = MakeThreeByteForms();

// The extra bytes of the three-byte forms among the bytes 0x80..0x9F of a
// block, which stand at the bits of `c1`.
std::size_t ThreeByteExtras(const char* p, unsigned c1) {
  std::size_t extras = 0;
  for (; c1 != 0; c1 &= c1 - 1) {
    const unsigned byte = static_cast<unsigned char>(p[std::countr_zero(c1)]);
    extras += kThreeByteForms >> (byte - 0x80) & 1u;
  }
  return extras;
}

// Writes the UTF-8 form of `count` bytes at `p` to `dst`; returns its end.
char* WriteBytewise(const char* p, std::size_t count, char* dst) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte < 0x80) {
      *dst++ = static_cast<char>(byte);
    } else {
      const Utf8Form& form = kHighForms[byte - 0x80];
      std::memcpy(dst, form.bytes, form.length);
      dst += form.length;
    }
  }
  return dst;
}

// Writes a block of sixteen bytes with the high bytes `high`. The ASCII
// runs between high bytes are copied sixteen bytes at a time and every
// form three bytes at a time, which writes up to sixteen bytes past the
// block's own end: the caller leaves that much room.
// The sixteen-byte copies read from the block itself when a block of text
// follows it, else from a padded copy, so that every read stays inside.
char* WriteBlock(const char* p, unsigned high, bool textFollows, char* dst) {
  if (high == 0) {
    std::memcpy(dst, p, kBlock);
    return dst + kBlock;
  }
  char padded[2 * kBlock] = {};
  const char* source = p;
  if (!textFollows) source = static_cast<const char*>(std::memcpy(padded, p, kBlock));
  std::size_t done = 0;
  while (high != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(high));
    high &= high - 1;
    std::memcpy(dst, source + done, kBlock);
    dst += at - done;
    const Utf8Form& form = kHighForms[static_cast<unsigned char>(p[at]) - 0x80];
    std::memcpy(dst, form.bytes, sizeof form.bytes);
    dst += form.length;
    done = at + 1;
  }
  std::memcpy(dst, source + done, kBlock);
  return dst + (kBlock - done);
}

}  // namespace

// One byte for every byte, one more for every high byte, and one more
// again for the three-byte forms. The high bytes are counted in byte lanes
// without a branch (packet text has them at random), summed before a lane
// can overflow; the block 0x80..0x9F is rare and looked up.
std::size_t Cp1252AsUtf8Length(std::string_view ansi) {
  const char* p = ansi.data();
  const char* const end = p + ansi.size();
  std::size_t length = ansi.size();
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i c1Bits = _mm_set1_epi8(static_cast<char>(0x80));
  constexpr unsigned kBlocksPerSum = 255;
  while (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
    __m128i highBytes = zero;
    for (unsigned n = 0; n < kBlocksPerSum && end - p >= static_cast<std::ptrdiff_t>(kBlock);
         ++n, p += kBlock) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      highBytes = _mm_sub_epi8(highBytes, _mm_cmplt_epi8(bytes, zero));
      const auto c1 =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, topBits), c1Bits)));
      if (c1 != 0) length += ThreeByteExtras(p, c1);
    }
    const __m128i sums = _mm_sad_epu8(highBytes, zero);
    length += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  for (; end - p >= static_cast<std::ptrdiff_t>(kBlock); p += kBlock) {
    const unsigned high = HighBytesOf16(p);
    if (high != 0) length += BytewiseUtf8Length(p, kBlock) - kBlock;
  }
#endif
  return length + BytewiseUtf8Length(p, static_cast<std::size_t>(end - p)) -
         static_cast<std::size_t>(end - p);
}

void AppendCp1252AsUtf8(std::string_view ansi, std::string& out) {
  // Measured first, so that the text is written once into its room; the
  // room has a block to spare for the whole-block copies, cut off at the end.
  const std::size_t start = out.size();
  const std::size_t length = Cp1252AsUtf8Length(ansi);
  out.resize(start + length + kBlock);
  char* dst = out.data() + start;
  const char* p = ansi.data();
  const char* const end = p + ansi.size();
  for (; end - p >= static_cast<std::ptrdiff_t>(kBlock); p += kBlock) {
    dst = WriteBlock(p, HighBytesOf16(p), end - p >= static_cast<std::ptrdiff_t>(2 * kBlock), dst);
  }
  WriteBytewise(p, static_cast<std::size_t>(end - p), dst);
  out.resize(start + length);
}

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  AppendCp1252AsUtf8(ansi, out);
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length;
    const char32_t code = DecodeUtf8(utf8.data() + i, utf8.size() - i, length);
    out += static_cast<char>(UnicodeToCp1252(code));
    i += length;
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) units += Utf16UnitsOfLead(static_cast<unsigned char>(c));
  return units;
}

std::size_t Utf8PrefixOfUnits(std::string_view utf8, std::size_t units, SplitPair atLimit) {
  std::size_t bytes = 0;
  while (bytes < utf8.size() && units > 0) {
    const auto lead = static_cast<unsigned char>(utf8[bytes]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t width = length == 4 ? 2 : 1;
    if (width > units && atLimit == SplitPair::kLeaveOut) break;
    units -= std::min(units, width);
    bytes = std::min(utf8.size(), bytes + length);
    while (bytes < utf8.size() && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return bytes;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, shifted in two ranges.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                 // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t la, lb;
    const char32_t ca = FoldCase(DecodeUtf8(a.data() + i, a.size() - i, la));
    const char32_t cb = FoldCase(DecodeUtf8(b.data() + j, b.size() - j, lb));
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return CompareIgnoreCase(a, b) == 0;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace velm
