// The velmpacket command: reads one packet file (or standard input), loads
// it into a record set and writes its records as CSV or JSON Lines.
#pragma once

#include <cstdio>

namespace velm::app {

// Runs the command with its arguments (argv[0] is the program name) and
// returns the exit code: 0 done, 1 failure (one line on `err`), 2 usage.
int RunPacketCli(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace velm::app
