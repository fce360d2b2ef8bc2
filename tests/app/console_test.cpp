/*
 * Tests the console output path: CharsetEncoder turns UTF-8 text into a named charset,
 * ConsoleWriter buffers the converted bytes for a descriptor and writes them out, and
 * ConsoleDisplay and ConsoleSafe shape the text that reaches it. The writer tests watch the far
 * end of a pipe or a pseudo terminal and read only what has already arrived, so each expectation
 * fixes when bytes leave the buffer, not just which bytes. The display tests go through Shown,
 * which destroys the writer before reading, so its remaining bytes are written out first.
 */
#include "app/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace velm::app {
namespace {

// What `fd` holds right now, without waiting for more.
std::string ReadAvailable(int fd) {
  std::string text;
  char chunk[512];
  pollfd ready{fd, POLLIN, 0};
  // A zero timeout makes the loop stop as soon as nothing is ready, so it never blocks; an empty
  // pipe yields "".
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Reads from `fd` until `size` bytes came or nothing more comes for a while;
// a terminal hands written bytes to its other side asynchronously.
std::string ReadExpected(int fd, std::size_t size) {
  std::string text;
  char chunk[512];
  pollfd ready{fd, POLLIN, 0};
  // Each wait lasts up to 5 seconds, and the loop ends once `size` bytes are in; one chunk may
  // carry more than that.
  while (text.size() < size && poll(&ready, 1, 5000) == 1) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Owns both ends. A test that closes one end itself must set that member to -1, as at 238, so the
// destructor does not close it a second time.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

// Uses a fresh encoder and an empty output string, so the result is exactly what one Encode call
// appended.
std::string Encoded(const std::string& charset, const std::string& utf8) {
  CharsetEncoder encoder(charset);
  std::string out;
  encoder.Encode(utf8, out);
  return out;
}

TEST(CharsetEncoder, ConvertsToTheCharsetWithQuestionMarksForWhatItLacks) {
  const std::string text = "Größe € 😀\r\n\b:";
  struct Case {
    const char* charset;
    std::string expected;
  };
  // Each character the set lacks becomes one '?', whatever its UTF-8 length: the two-byte "ö" and
  // the four-byte emoji each give one. CR, LF and backspace pass unchanged, and an unknown charset
  // name gives the same result as the ASCII one.
  const Case cases[] = {
      {"UTF-8", text},
      {"utf8", text},
      {"ANSI_X3.4-1968", "Gr??e ? ?\r\n\b:"},
      {"ISO-8859-1", "Gr\xF6\xDF" "e ? ?\r\n\b:"},
      {"CP1252", "Gr\xF6\xDF" "e \x80 ?\r\n\b:"},
      {"ISO-8859-15", "Gr\xF6\xDF" "e \xA4 ?\r\n\b:"},  // through iconv
      {"KOI8-R", "Gr??e ? ?\r\n\b:"},                   // through iconv
      {"NO-SUCH-CHARSET", "Gr??e ? ?\r\n\b:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(c.charset, text), c.expected) << c.charset;
  }
}

TEST(CharsetEncoder, TurnsBytesThatAreNoUtf8IntoQuestionMarks) {
  // A stray continuation byte and a cut-off sequence; the replacement
  // character itself stays what it is where the set has it.
  const std::string text = "a\x80" "b\xC3";
  // The stray 0x80 and the cut-off 0xC3 each become one '?' even for a UTF-8 target, so encoding
  // to UTF-8 is no plain copy.
  EXPECT_EQ(Encoded("UTF-8", text), "a?b?");
  EXPECT_EQ(Encoded("ISO-8859-1", text), "a?b?");
  EXPECT_EQ(Encoded("ISO-8859-15", text), "a?b?");
  EXPECT_EQ(Encoded("UTF-8", "\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

// Traced: the 100 'a' stay buffered. Adding 60 'b' fills a 128-byte block, so 100 + 28 go out and
// 32 'b' remain. With 300 'c' that makes 332, so two blocks (256 bytes) go out and 76 'c' remain
// for Finish.
TEST(ConsoleWriter, RedirectedOutputGoesOutIn128ByteBlocksAndAtTheEnd) {
  Pipe pipe;
  {
    ConsoleWriter console(pipe.write, CharsetEncoder("UTF-8"));
    console.Write(std::string(100, 'a'));
    // On a pipe the test expects PushOut to write nothing.
    console.PushOut();
    EXPECT_EQ(ReadAvailable(pipe.read), "") << "a pipe is no terminal: nothing before the buffer is full";
    console.Write(std::string(60, 'b'));
    EXPECT_EQ(ReadAvailable(pipe.read), std::string(100, 'a') + std::string(28, 'b'));
    console.Write(std::string(300, 'c'));
    EXPECT_EQ(ReadAvailable(pipe.read).size(), 256u);
    console.Finish();
    EXPECT_EQ(ReadAvailable(pipe.read), std::string(76, 'c'));
    console.Write("end");
  }
  EXPECT_EQ(ReadAvailable(pipe.read), "end") << "the writer writes out its rest when it goes away";
}

TEST(ConsoleWriter, BuffersConvertedBytes) {
  // 64 characters of two bytes each are 64 bytes in ISO-8859-1: still buffered.
  Pipe pipe;
  // The third argument is false, so the writer buffers even though the test at 229 shows true
  // makes it write at once.
  ConsoleWriter console(pipe.write, CharsetEncoder("ISO-8859-1"), false);
  std::string text;
  // "ä" is two bytes in UTF-8, so the input is 128 bytes, a full block if counted before
  // conversion. Converted it is 64 bytes, so nothing goes out until Finish.
  for (int i = 0; i < 64; ++i) text += "ä";
  console.Write(text);
  EXPECT_EQ(ReadAvailable(pipe.read), "");
  console.Finish();
  EXPECT_EQ(ReadAvailable(pipe.read), std::string(64, '\xE4'));
}

TEST(ConsoleWriter, TerminalOutputGoesOutWithEveryWrite) {
  int master = -1;
  int slave = -1;
  // Without pseudo terminal support the test is skipped rather than failed.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo terminal";
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // bytes pass unchanged, CR LF included
  tcsetattr(slave, TCSANOW, &raw);
  {
    // No terminal flag is passed, yet the test expects every write to arrive at once on a real
    // terminal.
    ConsoleWriter console(slave, CharsetEncoder("UTF-8"));
    console.Write("\r\nAlpha:");
    EXPECT_EQ(ReadExpected(master, 8), "\r\nAlpha:");
    console.Write("67\b\b");
    EXPECT_EQ(ReadExpected(master, 4), "67\b\b");
  }
  // The slave is closed only after the writer's scope has ended, so the writer's final write still
  // finds the descriptor open.
  close(slave);
  close(master);
}

TEST(ConsoleWriter, WritesAtOnceWhenToldTheOutputIsATerminal) {
  Pipe pipe;
  ConsoleWriter console(pipe.write, CharsetEncoder("UTF-8"), true);
  console.Write("0\b");
  EXPECT_EQ(ReadAvailable(pipe.read), "0\b");
}

TEST(ConsoleWriter, OutputThatRefusesBytesIsNotedWithoutACrash) {
  // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE instead of ending
  // the test process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  close(pipe.read);
  pipe.read = -1;
  ConsoleWriter console(pipe.write, CharsetEncoder("UTF-8"), true);
  // The second write comes after one has already failed, and must not crash either.
  console.Write("lost");
  console.Write("lost too");
  EXPECT_TRUE(console.Failed());
  // Restores the earlier disposition so later tests run with it.
  std::signal(SIGPIPE, previous);
}

// The inner scope destroys the display and then the writer, which writes its rest into the pipe.
// The read end stays open, so those bytes wait there for ReadAvailable.
std::string Shown(const std::function<void(ConsoleDisplay&)>& show) {
  Pipe pipe;
  {
    ConsoleWriter console(pipe.write, CharsetEncoder("UTF-8"), false);
    ConsoleDisplay display(console);
    show(display);
  }
  return ReadAvailable(pipe.read);
}

TEST(ConsoleDisplay, WritesTheDataTypeLineAndThePercentFollowedByBackspaces) {
  EXPECT_EQ(Shown([](ConsoleDisplay& d) { d.ShowDataType("Alpha"); }), "\r\nAlpha:");
  EXPECT_EQ(Shown([](ConsoleDisplay& d) { d.ShowDataType(""); }), "\r\n:");
  EXPECT_EQ(Shown([](ConsoleDisplay& d) { d.ShowDataType("Größe"); }), "\r\nGröße:");
  struct Case {
    std::int32_t percent;
    std::string expected;
  };
  // Each number is followed by one backspace per character, sign included: "-5" gets 2, and the 11
  // characters of the smallest int32 get 11.
  const Case cases[] = {
      {0, "0\b"},
      {7, "7\b"},
      {67, "67\b\b"},
      {100, "100\b\b\b"},
      {-5, "-5\b\b"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648" + std::string(11, '\b')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown([&](ConsoleDisplay& d) { d.ShowProgress(c.percent); }), c.expected) << c.percent;
  }
}

// A name the service sent must not steer the terminal (set its title, clear
// the screen) nor start a line of its own; the display's own CR LF stays.
TEST(ConsoleDisplay, ControlCharactersInANameAreShownAsQuestionMarks) {
  // ESC, BEL, CR, LF and backspace each become one '?', and the final two-byte sequence also
  // becomes a single '?'. The display's own leading CR LF and trailing ':' stay.
  EXPECT_EQ(Shown([](ConsoleDisplay& d) { d.ShowDataType("Bug\x1b]0;owned\x07\x1b[2J\r\nFake:\b\xC2\x9B"); }),
            "\r\nBug?]0;owned??[2J??Fake:??:");
}

TEST(ConsoleSafe, ClassNamesLoseEveryControlMessagesKeepTheirOwnLineBreaks) {
  EXPECT_EQ(ConsoleSafe("E\x1b[31mClass\r\n"), "E?[31mClass??");
  EXPECT_EQ(ConsoleSafe("Größe €"), "Größe €");
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"reason\r\nZeile: 3\r\n<b>", "reason\r\nZeile: 3\r\n<b>"},
      {"lone\nfeed and lone\rreturn", "lone?feed and lone?return"},
      {"\r\r\n\n\x7f\t", "?\r\n???"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsoleSafeMessage(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace velm::app
