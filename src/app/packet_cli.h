// The velmpacket command: reads one packet file (or standard input), loads
// it into a record set and writes its records as CSV or JSON Lines.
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

// Runs the command with its arguments (argv[0] is the program name) and
// returns the exit code: 0 done, 1 failure (one line on `err`), 2 usage.
int RunPacketCli(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace velm::app
