#include "app/password_input_internal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace velm::app {
namespace {

// Reads up to the first line feed, at most kMaxPasswordBytes + 2 bytes (the
// longest line and its CR LF), one byte at a time so that nothing after the
// line is taken from a shared standard input.
std::string ReadFirstLine(int fd, const std::string& name) {
  std::string line;
  for (;;) {
    char byte;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PasswordInputError("cannot read password file " + name + ": " + std::strerror(errno));
    }
    if (got == 0 || byte == '\n') break;
    line += byte;
    if (line.size() > kMaxPasswordBytes + 1) {
      throw PasswordInputError("the first line of password file " + name + " is longer than " +
                               std::to_string(kMaxPasswordBytes) + " bytes");
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxPasswordBytes) {
    throw PasswordInputError("the first line of password file " + name + " is longer than " +
                             std::to_string(kMaxPasswordBytes) + " bytes");
  }
  return line;
}

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the prompt is a courtesy; reading goes on
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The terminal whose echo is off, for the signal handlers. Only one prompt
// runs at a time.
volatile sig_atomic_t gPromptFd = -1;
termios gSavedTerminal;

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndResignal(int signalNumber) {
  if (gPromptFd >= 0) tcsetattr(gPromptFd, TCSAFLUSH, &gSavedTerminal);
  // What the signal would have done without us: end (or stop) the program.
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Echo off for the lifetime of the object, and back on when a signal ends
// the program meanwhile.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (tcgetattr(fd, &gSavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndResignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &action, &previous_[i]);
    gPromptFd = fd;
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(fd, TCSAFLUSH, &quiet);
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(gPromptFd, TCSAFLUSH, &gSavedTerminal);
    gPromptFd = -1;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

}  // namespace

std::string_view FirstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

std::string ReadPasswordFile(const std::string& path, int stdinFd) {
  if (path == "-") return ReadFirstLine(stdinFd, "'-' (standard input)");
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw PasswordInputError("cannot open password file " + path + ": " + std::strerror(errno));
  try {
    std::string line = ReadFirstLine(fd, path);
    close(fd);
    return line;
  } catch (...) {
    close(fd);
    throw;
  }
}

std::optional<std::string> PromptOnTerminal(int ttyFd, std::string_view prompt) {
  std::string line;
  bool ended = false;
  {
    WriteAllTo(ttyFd, prompt);
    const EchoOff echoOff(ttyFd);
    for (;;) {
      char byte;
      const ssize_t got = read(ttyFd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended = true;
        break;
      }
      if (byte == '\n') break;
      if (line.size() <= kMaxPasswordBytes) line += byte;
    }
  }
  // The line end the user typed was not echoed.
  WriteAllTo(ttyFd, "\n");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ended && line.empty()) return std::nullopt;
  return line;
}

}  // namespace velm::app
