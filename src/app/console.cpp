/*
 * Cleans text for the console and writes it out. ConsoleSafe and ConsoleSafeMessage pass text
 * through ControlsAsQuestionMarks; the message variant cleans each line apart so that its kLineEnd
 * pairs survive. ConsoleWriter converts every Write through its encoder into a reused string,
 * copies the result into a fixed buffer that is written out when full, and flushes at once on a
 * terminal. ConsoleDisplay builds its texts and hands them to the writer.
 */
#include "app/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/peer_text.h"

namespace velm::app {

std::string ConsoleSafe(std::string_view utf8) {
  return ControlsAsQuestionMarks(utf8);
}

std::string ConsoleSafeMessage(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  for (std::size_t lineStart = 0;;) {
    // Once no line end remains, lineEnd is npos and substr takes the rest; for "a\r\nb" this gives
    // "a", CR LF, then "b".
    const std::size_t lineEnd = utf8.find(kLineEnd, lineStart);
    safe += ControlsAsQuestionMarks(utf8.substr(lineStart, lineEnd - lineStart));
    if (lineEnd == std::string_view::npos) return safe;
    safe += kLineEnd;
    lineStart = lineEnd + kLineEnd.size();
  }
}

// --- ConsoleWriter ----------------------------------------------------------

ConsoleWriter::ConsoleWriter(int fd, CharsetEncoder encoder, std::optional<bool> isTerminal)
    : fd_(fd), encoder_(std::move(encoder)), isTerminal_(isTerminal) {}

ConsoleWriter::~ConsoleWriter() { Finish(); }

void ConsoleWriter::Write(std::string_view utf8) {
  converted_.clear();
  encoder_.Encode(utf8, converted_);
  Buffer(converted_);
  PushOut();
}

void ConsoleWriter::PushOut() {
  if (IsTerminal()) Finish();
}

void ConsoleWriter::Finish() {
  if (buffered_ == 0) return;
  // Emptying the count first makes a second Finish, such as the destructor's, a no-op.
  const std::size_t size = std::exchange(buffered_, 0);
  WriteOut(std::string_view(buffer_, size));
}

bool ConsoleWriter::IsTerminal() {
  // Decided on the first write, when the output is first used.
  if (!isTerminal_) isTerminal_ = isatty(fd_) == 1;
  return *isTerminal_;
}

void ConsoleWriter::Buffer(std::string_view bytes) {
  while (!bytes.empty()) {
    // With 100 bytes buffered and 50 to add, 28 fill the buffer and go out, then 22 start it
    // afresh.
    const std::size_t taken = std::min(bytes.size(), kBufferSize - buffered_);
    std::memcpy(buffer_ + buffered_, bytes.data(), taken);
    buffered_ += taken;
    bytes.remove_prefix(taken);
    if (buffered_ == kBufferSize) Finish();
  }
}

void ConsoleWriter::WriteOut(std::string_view bytes) {
  // A short write loops on the remainder; once failed_ is set it stays set and later bytes are
  // dropped.
  while (!failed_ && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output inherited in non-blocking mode: wait until it takes bytes.
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) failed_ = true;
    } else if (written == 0 || errno != EINTR) {
      // EINTR retries the write; a zero return or any other error ends output for good.
      failed_ = true;
    }
  }
}

// --- ConsoleDisplay ---------------------------------------------------------

void ConsoleDisplay::ShowDataType(const std::string& name) {
  std::string text(kLineEnd);
  text += ConsoleSafe(name);
  text += ':';
  console_.Write(text);
  console_.PushOut();
}

void ConsoleDisplay::ShowProgress(std::int32_t percent) {
  std::string text = std::to_string(percent);
  // For 42 this gives "42\b\b", leaving the cursor on the 4.
  text.append(text.size(), '\b');
  console_.Write(text);
  console_.PushOut();
}

}  // namespace velm::app
