// Where velmscraper reads a password that is not on the command line: the
// first line of a file or of standard input, or a prompt on the terminal
// with echo off.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velm::app {

// A password source named on the command line cannot be read.
class PasswordInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Longest first line a password file may have; a longer one is refused
// rather than read without end.
inline constexpr std::size_t kMaxPasswordBytes = 4096;

// The first line of `text` without its line end (LF or CR LF).
std::string_view FirstLine(std::string_view text);

// The first line of the file at `path`; "-" reads it from `stdinFd`. Reads
// no further than that line. Raises PasswordInputError naming the file and
// the system's reason.
std::string ReadPasswordFile(const std::string& path, int stdinFd);

// Writes `prompt` to the terminal `ttyFd` and reads one line from it with
// echo off. The terminal's settings come back on every path: after the line,
// on a failure, and when a signal (Ctrl-C, hang-up, termination) ends the
// program while it waits. Empty when the terminal ends before a line does.
std::optional<std::string> PromptOnTerminal(int ttyFd, std::string_view prompt);

}  // namespace velm::app
