// The memory velmpacket lets reading a packet take: the value of
// --max-memory, or a share of the machine's memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace velm::app {

// A smaller limit could not hold the reading windows and a record.
inline constexpr std::size_t kMinMemoryLimit = std::size_t{1} << 20;

// Reads SIZE: a whole number of bytes, or of KiB, MiB, GiB or TiB with the
// suffix K, M, G or T (either case). False for other text, a value that
// overflows, and one below kMinMemoryLimit.
bool ParseMemorySize(std::string_view text, std::size_t& bytes);

// A quarter of the physical memory, in whole MiB, at least 256 MiB; 1 GiB
// when the system does not tell its memory.
std::size_t DefaultMemoryLimit();

}  // namespace velm::app
