#include "harvest/adler32_internal.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velm {
namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums, started below the modulus, still fit
// 32 bits (zlib's NMAX).
constexpr std::size_t kMaxRun = 5552;

struct Sums {
  std::uint32_t a;
  std::uint32_t b;
};

void AddBytewise(const unsigned char* p, std::size_t count, Sums& sums) {
  for (std::size_t i = 0; i < count; ++i) {
    sums.a += p[i];
    sums.b += sums.a;
  }
}

#if defined(__SSE2__)
constexpr std::size_t kVector = 16;

std::uint32_t LaneSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

// Adds `vectors` blocks of sixteen bytes (at most kMaxRun bytes in all).
// Byte i of a block adds (16 - i) times itself to b, and every block adds
// 16 times the bytes before it: the second sum is kept in lanes and folded
// in once at the end of the run.
void AddVectors(const unsigned char* p, std::size_t vectors, Sums& sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i byteSums = zero;      // bytes so far
  __m128i earlierSums = zero;   // before each block, the bytes so far
  __m128i weightedSums = zero;  // bytes weighted by their place in their block
  for (std::size_t v = 0; v < vectors; ++v, p += kVector) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    earlierSums = _mm_add_epi32(earlierSums, byteSums);
    byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(bytes, zero));
    weightedSums = _mm_add_epi32(weightedSums, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
    weightedSums = _mm_add_epi32(weightedSums, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
  }
  const std::uint64_t count = vectors * kVector;
  const std::uint64_t b =
      sums.b + count * sums.a + kVector * std::uint64_t{LaneSum(earlierSums)} + LaneSum(weightedSums);
  sums.a += LaneSum(byteSums);
  sums.b = static_cast<std::uint32_t>(b % kModulus);
}
#endif

}  // namespace

std::uint32_t Adler32(std::string_view bytes, std::uint32_t adler) {
  Sums sums{adler & 0xFFFF, adler >> 16};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t run = left < kMaxRun ? left : kMaxRun;
#if defined(__SSE2__)
    // Whole blocks first; fewer than sixteen bytes are left only at the end.
    if (run >= kVector) {
      run -= run % kVector;
      AddVectors(p, run / kVector, sums);
    } else {
      AddBytewise(p, run, sums);
    }
#else
    AddBytewise(p, run, sums);
#endif
    sums.a %= kModulus;
    sums.b %= kModulus;
    p += run;
    left -= run;
  }
  return sums.b << 16 | sums.a;
}

}  // namespace velm
