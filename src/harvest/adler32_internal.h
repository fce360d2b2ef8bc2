// The Adler-32 checksum that ends a zlib stream.
#pragma once

#include <cstdint>
#include <string_view>

namespace velm {

inline constexpr std::uint32_t kAdler32Start = 1;

// The checksum of `bytes` continued from `adler` (kAdler32Start for the
// first bytes), the same value zlib's adler32() gives.
std::uint32_t Adler32(std::string_view bytes, std::uint32_t adler = kAdler32Start);

}  // namespace velm
