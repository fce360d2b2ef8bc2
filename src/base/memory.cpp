/*
 * Holds allocator and paging hints for large buffers, plus a byte-count formatter for messages;
 * the functions share no state and may be called in any order.
 */
#include "base/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>

namespace velm {
namespace {

constexpr int kMmapThreshold = 64 << 20;   // buffers below this come from the heap
constexpr int kTrimThreshold = 128 << 20;  // free heap kept before giving memory back

}  // namespace

void AdviseHugePages(void* begin, std::size_t length) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  // Rounds the start up and the end down to 2 MiB boundaries, so only whole huge pages inside the
  // range are advised: begin 0x1F0000 with length 5 MiB gives 0x200000 to 0x600000, four huge
  // pages.
  const std::uintptr_t alignedBegin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t alignedEnd = (first + length) & ~(kHugePage - 1);
  if (alignedEnd > alignedBegin) {
    madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
  }
#else
  (void)begin;
  (void)length;
#endif
}

std::string MemorySizeText(std::size_t bytes) {
  struct Unit {
    std::size_t bytes;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {std::size_t{1} << 30, "GiB"}, {std::size_t{1} << 20, "MiB"}, {1024, "KiB"}};
  for (const Unit& unit : kUnits) {
    // Takes the largest unit that divides the count exactly: 3145728 gives "3 MiB", 1536 gives
    // "1536 Byte"; zero skips every unit and prints "0 Byte".
    if (bytes != 0 && bytes % unit.bytes == 0) return std::to_string(bytes / unit.bytes) + " " + unit.name;
  }
  return std::to_string(bytes) + " Byte";
}

void KeepPageBuffersInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace velm
