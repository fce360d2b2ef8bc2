// Scanning text eight bytes at a time. The hot loops over packet text, CSV
// values and SOAP results look for a few stop bytes in long plain runs; a
// 64-bit word tells at once whether any of its bytes can stop the run.
#pragma once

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

inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// True when one of the eight bytes of `word` is 0x80 or above.
constexpr bool WordHasHighByte(std::uint64_t word) { return (word & kWordHighBits) != 0; }

// True when one of the eight bytes of `word` equals `byte`.
constexpr bool WordHasByte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kWordOnes * byte);  // a zero byte where `byte` stands
  return ((x - kWordOnes) & ~x & kWordHighBits) != 0;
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

// Length of the leading run of ASCII bytes (below 0x80).
inline std::size_t AsciiRun(std::string_view text) {
  return RunLength(
      text, [](std::uint64_t word) { return WordHasHighByte(word); },
      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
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
