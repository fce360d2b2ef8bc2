#include "app/memory_limit_internal.h"

#include <unistd.h>

#include <charconv>
#include <limits>
#include <system_error>

#include "base/char_class.h"

namespace velm::app {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kDefaultFloor = 256 * kMiB;
constexpr std::size_t kUnknownMemoryLimit = 1024 * kMiB;
// The default leaves the rest of the machine's memory to other processes
// and to the system's file cache.
constexpr std::size_t kPhysicalMemoryShare = 4;

// The power of 1024 a suffix stands for, or -1.
int SuffixPower(char suffix) {
  switch (suffix) {
    case 'K':
    case 'k': return 1;
    case 'M':
    case 'm': return 2;
    case 'G':
    case 'g': return 3;
    case 'T':
    case 't': return 4;
    default: return -1;
  }
}

}  // namespace

bool ParseMemorySize(std::string_view text, std::size_t& bytes) {
  int power = 0;
  if (!text.empty() && !IsDigit(text.back())) {
    power = SuffixPower(text.back());
    if (power < 0) return false;
    text.remove_suffix(1);
  }
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  // Digits only: from_chars takes no sign or blank for an unsigned number,
  // and reports one that does not fit.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  for (int i = 0; i < power; ++i) {
    if (value > kMax / 1024) return false;
    value *= 1024;
  }
  if (value < kMinMemoryLimit) return false;
  bytes = value;
  return true;
}

std::size_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return kUnknownMemoryLimit;
  const std::size_t physical = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
  const std::size_t share = physical / kPhysicalMemoryShare / kMiB * kMiB;
  return share < kDefaultFloor ? kDefaultFloor : share;
}

}  // namespace velm::app
