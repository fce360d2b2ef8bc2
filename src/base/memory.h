// Memory hints for the large buffers of packet text and values.
#pragma once

#include <cstddef>

namespace velm {

// Asks the system to back the (not yet touched) range with huge pages, which
// spares most page faults when a buffer of many megabytes is filled. Only a
// hint: ranges too small to hold a huge page are left alone.
void AdviseHugePages(void* begin, std::size_t length);

}  // namespace velm
