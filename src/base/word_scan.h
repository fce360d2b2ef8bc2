// Scanning text eight bytes at a time. The hot loops over packet text, CSV
// values and SOAP results look for a few stop bytes in long plain runs; a
// 64-bit word tells at once whether any of its bytes can stop the run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velm {

inline constexpr std::uint64_t kWordOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kWordHighBits = 0x8080808080808080u;

// The eight bytes at `p`, the first one in the lowest bits whatever the
// machine's byte order, so that the lowest marked byte is the first one.
inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Marks: the high bit of each byte of `word` that matches. A borrow may also
// mark bytes above the first match, never below it, so a mark tells exactly
// whether and where the first match stands (see FirstMarked).

// Bytes that are 0x80 or above.
constexpr std::uint64_t MarkHighBytes(std::uint64_t word) {
  return word & kWordHighBits;
}

// Bytes equal to `byte`.
constexpr std::uint64_t MarkByte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kWordOnes * byte);  // a zero byte where `byte` stands
  return (x - kWordOnes) & ~x & kWordHighBits;
}

// Bytes below `limit` (at most 0x80).
constexpr std::uint64_t MarkBytesBelow(std::uint64_t word, unsigned char limit) {
  return (word - kWordOnes * limit) & ~word & kWordHighBits;
}

// Index of the first marked byte of a mark that is not zero.
constexpr std::size_t FirstMarked(std::uint64_t mark) {
  return static_cast<std::size_t>(std::countr_zero(mark)) / 8;
}

// True when one of the eight bytes of `word` is 0x80 or above.
constexpr bool WordHasHighByte(std::uint64_t word) {
  return MarkHighBytes(word) != 0;
}

// True when one of the eight bytes of `word` equals `byte`.
constexpr bool WordHasByte(std::uint64_t word, unsigned char byte) {
  return MarkByte(word, byte) != 0;
}

// True when one of the eight bytes of `word` is below `bound` (at most 0x80).
constexpr bool WordHasByteBelow(std::uint64_t word, unsigned char bound) {
  return ((word - kWordOnes * bound) & ~word & kWordHighBits) != 0;
}

// Length of the leading run of `text` in which no byte stops: whole words are
// passed while `wordMayStop(word)` is false, the rest byte by byte while
// `byteStops(c)` is false. `wordMayStop` must be true for every word that
// holds a stopping byte.
template <typename WordTest, typename ByteTest>
std::size_t RunLength(std::string_view text, WordTest wordMayStop, ByteTest byteStops) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    if (wordMayStop(LoadWord(text.data() + i))) break;
  }
  while (i < text.size() && !byteStops(text[i])) ++i;
  return i;
}

// The `n` (below 8) bytes at `p` as the low bytes of a word, the others
// zero: two loads that may overlap instead of a copy byte by byte.
inline std::uint64_t LoadPartialWord(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  if (n >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, s, 4);
    std::memcpy(&high, s + n - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    return std::uint64_t{low} | std::uint64_t{high} << (8 * (n - 4));
  }
  if (n == 0) return 0;
  // One, two or three bytes: the first, the middle and the last.
  return std::uint64_t{s[0]} | std::uint64_t{s[n / 2]} << (8 * (n / 2)) |
         std::uint64_t{s[n - 1]} << (8 * (n - 1));
}

// The bytes a run ends at: up to four given bytes, every byte below a limit
// (0: none; at most 0x80), and with `high` every byte 0x80 or above.
struct StopBytes {
  char bytes[4] = {};
  int count = 0;
  unsigned char below = 0;
  bool high = false;
};

// Marks the stop bytes in a word.
template <StopBytes kStops>
std::uint64_t MarkStops(std::uint64_t word) {
  std::uint64_t mark = 0;
  for (int i = 0; i < kStops.count; ++i) mark |= MarkByte(word, static_cast<unsigned char>(kStops.bytes[i]));
  if constexpr (kStops.below != 0) mark |= MarkBytesBelow(word, kStops.below);
  if constexpr (kStops.high) mark |= MarkHighBytes(word);
  return mark;
}

#if defined(__SSE2__)
// One bit for each stop byte of sixteen, the first byte in the lowest bit.
template <StopBytes kStops>
unsigned MarkStops16(__m128i block) {
  __m128i mark = _mm_setzero_si128();
  for (int i = 0; i < kStops.count; ++i) {
    mark = _mm_or_si128(mark, _mm_cmpeq_epi8(block, _mm_set1_epi8(kStops.bytes[i])));
  }
  if constexpr (kStops.below != 0) {
    const __m128i last = _mm_set1_epi8(static_cast<char>(kStops.below - 1));
    mark = _mm_or_si128(mark, _mm_cmpeq_epi8(_mm_min_epu8(block, last), block));
  }
  unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(mark));
  if constexpr (kStops.high) bits |= static_cast<unsigned>(_mm_movemask_epi8(block));
  return bits;
}
#endif

// Length of the leading run of `text` before the first stop byte. No byte
// is looked at twice: the mark of a block says where its first stop byte
// stands. Sixteen bytes at a time where the machine has SSE2 (every x86-64),
// else eight; the last bytes are one block filled up with zero bytes behind
// the text, which count only when nothing in the text is marked.
template <StopBytes kStops>
std::size_t StopRunLength(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (const unsigned marked = MarkStops16<kStops>(block); marked != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(marked));
    }
  }
  if (i == size) return size;
  const std::size_t rest = size - i;
  const std::uint64_t low = rest >= 8 ? LoadWord(data + i) : LoadPartialWord(data + i, rest);
  const std::uint64_t high = rest > 8 ? LoadPartialWord(data + i + 8, rest - 8) : 0;
  const __m128i last = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  const unsigned marked = MarkStops16<kStops>(last);
  return marked == 0 ? size : std::min(size, i + static_cast<std::size_t>(std::countr_zero(marked)));
#else
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t marked = MarkStops<kStops>(LoadWord(data + i)); marked != 0) {
      return i + FirstMarked(marked);
    }
  }
  if (i == size) return size;
  const std::uint64_t marked = MarkStops<kStops>(LoadPartialWord(data + i, size - i));
  return marked == 0 ? size : std::min(size, i + FirstMarked(marked));
#endif
}

// Length of the leading run of ASCII bytes (below 0x80).
inline std::size_t AsciiRun(std::string_view text) {
  return StopRunLength<StopBytes{.high = true}>(text);
}

inline bool IsAscii(std::string_view text) { return AsciiRun(text) == text.size(); }

// Bit i is set when byte i of the sixteen at `p` is 0x80 or above. One SSE2
// instruction where the target has it (every x86-64 does); elsewhere two
// words, looked at byte by byte only when they hold a high byte.
inline unsigned HighBytesOf16(const char* p) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
  if (!WordHasHighByte(LoadWord(p) | LoadWord(p + 8))) return 0;
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= static_cast<unsigned>(static_cast<unsigned char>(p[i]) >> 7) << i;
  return mask;
#endif
}

}  // namespace velm
