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
constexpr std::uint64_t MarkHighBytes(std::uint64_t word) { return word & kWordHighBits; }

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
constexpr bool WordHasHighByte(std::uint64_t word) { return MarkHighBytes(word) != 0; }

// True when one of the eight bytes of `word` equals `byte`.
constexpr bool WordHasByte(std::uint64_t word, unsigned char byte) { return MarkByte(word, byte) != 0; }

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
    if constexpr (std::endian::native == std::endian::big) low = __builtin_bswap32(low), high = __builtin_bswap32(high);
    return std::uint64_t{low} | std::uint64_t{high} << (8 * (n - 4));
  }
  if (n == 0) return 0;
  // One, two or three bytes: the first, the middle and the last.
  return std::uint64_t{s[0]} | std::uint64_t{s[n / 2]} << (8 * (n / 2)) | std::uint64_t{s[n - 1]} << (8 * (n - 1));
}

// Length of the leading run of `text` before the first byte that `mark`
// (built from the Mark functions above) marks. No byte is looked at twice:
// the mark of a word says where its first stopping byte stands. The last
// bytes are scanned as one word filled up with zero bytes behind the text,
// which count only when nothing in the text is marked.
template <typename WordMark>
std::size_t MarkedRunLength(std::string_view text, WordMark mark) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t marked = mark(LoadWord(data + i)); marked != 0) return i + FirstMarked(marked);
  }
  if (i == size) return size;
  const std::uint64_t marked = mark(LoadPartialWord(data + i, size - i));
  return marked == 0 ? size : std::min(size, i + FirstMarked(marked));
}

// Length of the leading run of ASCII bytes (below 0x80).
inline std::size_t AsciiRun(std::string_view text) {
  return MarkedRunLength(text, [](std::uint64_t word) { return MarkHighBytes(word); });
}

inline bool IsAscii(std::string_view text) { return AsciiRun(text) == text.size(); }

}  // namespace velm
