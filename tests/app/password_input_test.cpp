/*
 * Tests how a password is read from a file, from standard input and from a prompt on a terminal.
 * ReadPasswordFile and FirstLine must both give the first line with its LF or CRLF end removed.
 * The file reader must throw PasswordInputError for a missing path, a folder, or content longer
 * than kMaxPasswordBytes. Given "-", it must read the passed descriptor no further than the end of
 * that first line. The Terminal fixture opens a pseudo-terminal pair, so PromptOnTerminal can be
 * driven from a second thread that writes at the master side only after the prompt has cleared the
 * echo flag.
 */
#include "app/password_input_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace velm::app {
namespace {

// Only LF or CRLF ends the line. A lone "\r" inside it stays, as in "a\rb\n" giving "a\rb", and
// trailing blanks and tabs are kept. The last case shows the size limit counts the password
// without its line end: exactly kMaxPasswordBytes bytes followed by CRLF still pass.
TEST(PasswordFile, TheFirstLineWithoutItsLineEnd) {
  struct Case {
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"geheim\n", "geheim"},
      {"geheim\r\nzweite Zeile\r\n", "geheim"},
      {"geheim", "geheim"},
      {"", ""},
      {"\nnach leerer Zeile\n", ""},
      {"mit Leer zeichen \t\n", "mit Leer zeichen \t"},
      {"a\rb\n", "a\rb"},
      {std::string(kMaxPasswordBytes, 'x') + "\r\n", std::string(kMaxPasswordBytes, 'x')},
  };
  // The process id in the name keeps test processes running side by side from writing the same
  // file. The one path is overwritten for each case.
  const std::string path = ::testing::TempDir() + "velm_password_" + std::to_string(getpid());
  for (const Case& c : cases) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(c.content.data(), 1, c.content.size(), file);
    std::fclose(file);
    // The file reader and the pure FirstLine are held to the same expectation, so the two must
    // agree on every case.
    EXPECT_EQ(ReadPasswordFile(path, -1), c.expected) << c.content;
    EXPECT_EQ(FirstLine(c.content), c.expected) << c.content;
  }
  std::filesystem::remove(path);
}

TEST(PasswordFile, UnreadableOrEndlessFilesAreRefusedByName) {
  try {
    ReadPasswordFile("/nonexistent/velm-password", -1);
    FAIL() << "no error";
  } catch (const PasswordInputError& error) {
    // The message names the path and then appends the system's text for the open failure.
    EXPECT_STREQ(error.what(),
                 "cannot open password file /nonexistent/velm-password: No such file or directory");
  }
  const std::string path = ::testing::TempDir() + "velm_long_password_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // One byte over the limit and no line end at all, so the reader has no line end to stop at and
  // must give up on size alone.
  const std::string tooLong(kMaxPasswordBytes + 1, 'x');
  std::fputs(tooLong.c_str(), file);
  std::fclose(file);
  EXPECT_THROW(ReadPasswordFile(path, -1), PasswordInputError);
  std::filesystem::remove(path);
  // The temporary directory is a folder, which the reader must refuse as well.
  EXPECT_THROW(ReadPasswordFile(::testing::TempDir(), -1), PasswordInputError);  // a folder
}

TEST(PasswordFile, StandardInputIsReadOnlyUpToTheFirstLine) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Text follows the CRLF, so whatever the reader leaves unread can be checked afterwards.
  const std::string input = "vom-stdin\r\nwas danach kommt";
  ASSERT_EQ(write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the write end closed, a read past the written bytes sees end of file instead of blocking.
  close(pipeFds[1]);
  EXPECT_EQ(ReadPasswordFile("-", pipeFds[0]), "vom-stdin");
  char rest[64] = {};
  const ssize_t got = read(pipeFds[0], rest, sizeof rest);
  // The remainder proves the reader stopped right after the line end. A reader that pulled the
  // whole pipe into a buffer would leave nothing here. A failed read returns -1, which the max
  // turns into an empty string.
  EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "was danach kommt");
  close(pipeFds[0]);
}

// A pseudo-terminal: the test types at the master side, the prompt reads
// the slave side as it would a user's terminal.
class Terminal : public ::testing::Test {
 protected:
  int master = -1;
  int slave = -1;

  void SetUp() override {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can only be opened after grantpt and unlockpt have succeeded on the master.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    close(slave);
    close(master);
  }

  // Collects everything written to the slave side, including its echo. It reads until the master
  // has been quiet for 100 ms.
  std::string Screen() {
    std::string shown;
    char chunk[256];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      shown.append(chunk, static_cast<std::size_t>(got));
    }
    return shown;
  }

  // Reads the slave's ECHO flag, which the prompt is expected to clear while it reads and set
  // again afterwards.
  bool EchoOn() {
    termios settings{};
    tcgetattr(slave, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  // Types once the prompt has turned the echo off: what is typed before
  // is thrown away, as it stood visibly on the screen.
  std::thread TypeWhenEchoIsOff(std::string keys) {
    return std::thread([this, keys] {
      // Checks every millisecond, up to 5000 times, then writes anyway. A prompt that never turns
      // the echo off still gets its keys, so the test does not hang.
      for (int wait = 0; wait < 5000 && EchoOn(); ++wait) usleep(1000);
      [[maybe_unused]] const ssize_t written = write(master, keys.data(), keys.size());
    });
  }
};

TEST_F(Terminal, ThePasswordIsReadWithoutEchoAndTheEchoComesBack) {
  ASSERT_TRUE(EchoOn());
  ASSERT_EQ(write(master, "vorab\n", 6), 6);  // typed ahead, visibly: not taken
  // The terminal passes the line on asynchronously: wait until it is there to be thrown away.
  pollfd typedAhead{slave, POLLIN, 0};
  ASSERT_EQ(poll(&typedAhead, 1, 5000), 1);
  std::thread typist = TypeWhenEchoIsOff("streng geheim\n");
  // The prompt blocks on this thread until the typist's line arrives.
  const std::optional<std::string> password = PromptOnTerminal(slave, "Password for jm: ");
  typist.join();
  EXPECT_EQ(password, "streng geheim");
  EXPECT_TRUE(EchoOn());
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Password for jm: "), std::string::npos) << screen;
  // The prompt text reached the screen, but the typed answer did not: it was read with the echo
  // off.
  EXPECT_EQ(screen.find("streng"), std::string::npos) << screen;
}

TEST_F(Terminal, AnEndedTerminalGivesNoPassword) {
  // In canonical mode this character at the start of a line makes the read return zero bytes. The
  // prompt must then give no password and still restore the echo.
  std::thread typist = TypeWhenEchoIsOff("\x04");  // Ctrl-D at the start of a line
  EXPECT_EQ(PromptOnTerminal(slave, "Password for jm: "), std::nullopt);
  typist.join();
  EXPECT_TRUE(EchoOn());
}

}  // namespace
}  // namespace velm::app
