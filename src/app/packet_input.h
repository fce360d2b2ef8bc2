// Reading the packet text velmpacket converts, from a file or standard
// input, in the shape the record set takes it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/exception.h"

namespace velm::app {

// The packet file cannot be opened.
VELM_DECLARE_EXCEPTION(EFOpenError, Exception);
// The packet file or standard input fails while being read.
VELM_DECLARE_EXCEPTION(EReadError, Exception);

// Capacity kept free behind the text, so that the record set can add its
// byte order mark and closing zero byte without moving the text.
inline constexpr std::size_t kPacketSpareBytes = 4;

// The whole rest of `file` as the record set takes packet text: behind a
// byte order mark (one only, when the text brings its own), with
// kPacketSpareBytes of spare capacity; empty for empty input. Raises
// EReadError.
std::string ReadPacketText(std::FILE* file);
// The whole file at `path`. Raises EFOpenError or EReadError.
std::string ReadPacketFile(const std::string& path);

}  // namespace velm::app
