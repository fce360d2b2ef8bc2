#include "base/base64.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velm {
namespace {

constexpr std::uint8_t kSkip = kBase64NoValue;
constexpr const auto& kDecode = base64_internal::kValueTable;
constexpr char kEncode[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELM_BASE64_SSSE3 1

// Sixteen alphabet bytes to twelve bytes at a time with SSSE3 byte shuffles:
// each byte's value is the byte plus an offset chosen by its high nibble
// ('/' shares its nibble with '+' but needs its own offset), and a pair of
// nibble tables marks every byte outside the alphabet. A block
// holding such a byte is left to the byte-wise loop, which skips it.
// Writes sixteen bytes at `dst`, twelve of them meant; returns the bytes
// of `text` consumed (a multiple of sixteen).
__attribute__((target("ssse3"))) std::size_t DecodeBlocksSsse3(const unsigned char* p, std::size_t size,
                                                               char*& dst) {
  const __m128i loNibbleBits = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                             0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i hiNibbleBits = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  constexpr std::size_t kTextBytes = 16;
  constexpr std::size_t kDecodedBytes = 12;
  constexpr int kAllClean = 0xFFFF;
  std::size_t done = 0;
  // Sixteen bytes stored for twelve: room for the four beyond them is there
  // while eight more bytes of text follow (three output bytes per four).
  for (; done + kTextBytes + 8 <= size; done += kTextBytes) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i lo = _mm_and_si128(text, nibble);
    const __m128i invalid =
        _mm_and_si128(_mm_shuffle_epi8(loNibbleBits, lo), _mm_shuffle_epi8(hiNibbleBits, hi));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != kAllClean) break;
    const __m128i offset = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), hi));
    const __m128i values = _mm_add_epi8(text, offset);
    // Pairs of six bits to twelve, pairs of twelve to twenty-four, then the
    // three bytes of each group in order.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(groups, pack));
    dst += kDecodedBytes;
  }
  return done;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

std::size_t Base64DecodeInto(std::string_view text, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  char* dst = out;
#if defined(VELM_BASE64_SSSE3)
  const bool blocks = HasSsse3();
#endif

  // Fast paths: whole groups of alphabet bytes, the common case of clean text.
  std::uint32_t acc = 0;
  int count = 0;
  while (p < end) {
    if (count == 0 && end - p >= 4) {
#if defined(VELM_BASE64_SSSE3)
      if (blocks) {
        const std::size_t done = DecodeBlocksSsse3(p, static_cast<std::size_t>(end - p), dst);
        p += done;
        if (end - p < 4) continue;
      }
#endif
      const std::uint32_t a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]],
                          d = kDecode[p[3]];
      if ((a | b | c | d) < 64) {  // kSkip has the high bit set
        const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
        dst[0] = static_cast<char>(v >> 16);
        dst[1] = static_cast<char>(v >> 8);
        dst[2] = static_cast<char>(v);
        dst += 3;
        p += 4;
        continue;
      }
    }
    const std::uint8_t value = kDecode[*p++];
    if (value == kSkip) continue;
    acc = acc << 6 | value;
    if (++count == 4) {
      *dst++ = static_cast<char>(acc >> 16);
      *dst++ = static_cast<char>(acc >> 8);
      *dst++ = static_cast<char>(acc);
      acc = 0;
      count = 0;
    }
  }
  if (count == 2) {
    *dst++ = static_cast<char>(acc >> 4);
  } else if (count == 3) {
    *dst++ = static_cast<char>(acc >> 10);
    *dst++ = static_cast<char>(acc >> 2);
  }
  return static_cast<std::size_t>(dst - out);
}

void Base64DecodeAppend(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + Base64DecodedBound(text.size()));
  out.resize(start + Base64DecodeInto(text, out.data() + start));
}

void Base64EncodeAppend(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  out.reserve(out.size() + (n + 2) / 3 * 4);
  for (; n >= 3; n -= 3, p += 3) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += kEncode[v >> 6 & 63];
    out += kEncode[v & 63];
  }
  if (n == 1) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16;
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += "==";
  } else if (n == 2) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8;
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += kEncode[v >> 6 & 63];
    out += '=';
  }
}

}  // namespace velm
