// Memory hints for the large buffers of packet text and values.
#pragma once

#include <cstddef>
#include <string>

namespace velm {

// Asks the system to back the (not yet touched) range with huge pages, which
// spares most page faults when a buffer of many megabytes is filled. Only a
// hint: ranges too small to hold a huge page are left alone.
void AdviseHugePages(void* begin, std::size_t length);

// A number of bytes for a message: "64 MiB" for whole mebibytes, likewise
// GiB and KiB, else "1000 Byte".
std::string MemorySizeText(std::size_t bytes);

// Sets the allocator up for a process that handles one page of packet text
// after another: buffers of a few hundred kilobytes stay in the heap and are
// reused page after page, instead of being mapped, faulted in and returned
// to the system each time. The harvester's main calls it first thing, and so
// does every benchmark that times page handling, so both see the same costs.
void KeepPageBuffersInTheHeap();

}  // namespace velm
