// Console text output of velmscraper: UTF-8 text converted to the user's
// character set, written to one file descriptor, pushed out at once on a
// terminal and through a small buffer when redirected; and the progress
// display drawn with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/charset_encoder.h"

namespace velm::app {

inline constexpr std::string_view kLineEnd = "\r\n";

// Text for the console that must not steer the terminal: every control
// character (escape, bell, line breaks, backspace, C1 controls) as '?'. For
// texts the display is handed, such as data type names and the class name
// of a failure.
std::string ConsoleSafe(std::string_view utf8);
// The same for a failure message, except that the CR LF pairs our own
// messages break their lines with stay (a parse error quotes its source
// line on a line of its own). Text a peer sent is cleaned where a message
// quotes it, so a CR LF of the peer's never reaches this as such.
std::string ConsoleSafeMessage(std::string_view utf8);

// Writes console text to a file descriptor. Whether it is a terminal is
// found out on the first write, unless the caller says so. On a terminal
// every Write goes out before it returns; otherwise bytes gather in a
// 128-byte buffer that goes out whenever it is full and on Finish.
//
// A descriptor that refuses bytes (closed pipe, full disk) does not stop the
// program: the display is only a report of the harvest, so the writer stops
// writing and remembers the failure.
class ConsoleWriter {
 public:
  static constexpr std::size_t kBufferSize = 128;

  ConsoleWriter(int fd, CharsetEncoder encoder, std::optional<bool> isTerminal = std::nullopt);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // One write call: `utf8` converted to the character set.
  void Write(std::string_view utf8);
  // Makes written text visible now if the output is a terminal. Redirected
  // output keeps its buffer, so a file receives the same bytes either way.
  void PushOut();
  // Writes out whatever the buffer holds; for the end of the program.
  void Finish();

  bool Failed() const { return failed_; }

 private:
  int fd_;
  CharsetEncoder encoder_;
  std::optional<bool> isTerminal_;
  char buffer_[kBufferSize];
  std::size_t buffered_ = 0;
  bool failed_ = false;
  std::string converted_;  // reused between writes

  bool IsTerminal();
  void Buffer(std::string_view bytes);
  void WriteOut(std::string_view bytes);
};

// The two handlers of the progress display. The only memory of the display
// is the console itself: the cursor and what stands on the screen.
class ConsoleDisplay {
 public:
  explicit ConsoleDisplay(ConsoleWriter& console) : console_(console) {}

  // Starts a new line with the data type's name and a colon; an empty name
  // (the end of the data types) leaves the colon alone on its line.
  void ShowDataType(const std::string& name);
  // Writes the percentage and steps the cursor back onto its first digit,
  // so the next value overwrites this one.
  void ShowProgress(std::int32_t percent);

 private:
  ConsoleWriter& console_;
};

}  // namespace velm::app
