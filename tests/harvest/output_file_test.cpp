#include "harvest/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "harvest/test_files.h"

namespace velm {
namespace {

using testing::CurrentDirGuard;
using testing::FailureLine;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

std::uint64_t SizeOnDisk(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : ~0ull;
}

std::string CreateFailure(const std::string& path, int error) {
  return "EFCreateError: Datei \"" + path + "\" kann nicht erstellt werden. " + std::strerror(error);
}

std::string WriteFailure(const std::string& path, int error) {
  return "EFWriteError: Datei \"" + path + "\" kann nicht geschrieben werden. " + std::strerror(error);
}

// Lowers the file size limit for the current process, with SIGXFSZ ignored
// so that writes past it fail with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

TEST(OutputWriter, EveryLineIsInTheFileWhenWriteLineReturns) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  TOutputWriter writer(path);
  std::string expected;
  // Around the buffer's size, and far beyond it.
  for (const std::size_t length : {0u, 5u, 1021u, 1022u, 1023u, 1024u, 1025u, 3000u, 70000u}) {
    const std::string line(length, static_cast<char>('a' + length % 26));
    writer.WriteLine(line);
    expected += line + "\r\n";
    EXPECT_EQ(ReadFile(path), expected) << "line of " << length;
    EXPECT_EQ(writer.Size(), expected.size()) << "line of " << length;
    EXPECT_EQ(SizeOnDisk(path), expected.size()) << "line of " << length;
  }
  writer.Close();
  writer.Close();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(OutputWriter, WritesUtf8WithoutByteOrderMark) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  {
    TOutputWriter writer(path);
    writer.WriteLine("ä€");
    writer.WriteLine("<ROW A=\"1\"/>\r\n<ROW A=\"2\"/>");
  }
  EXPECT_EQ(ReadFile(path), "\xC3\xA4\xE2\x82\xAC\r\n<ROW A=\"1\"/>\r\n<ROW A=\"2\"/>\r\n");
}

TEST(OutputWriter, ReplacesAnExistingFile) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  WriteFile(path, std::string(5000, 'x'));
  TOutputWriter writer(path);
  EXPECT_EQ(SizeOnDisk(path), 0u);
  EXPECT_EQ(writer.Size(), 0u);
  writer.WriteLine("new");
  EXPECT_EQ(ReadFile(path), "new\r\n");
}

TEST(OutputWriter, SecondOpenerIsRefusedAndLeavesTheFileAlone) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  auto first = std::make_unique<TOutputWriter>(path);
  first->WriteLine("first run");

  EXPECT_EQ(FailureLine([&] { TOutputWriter second(path); }), CreateFailure(path, EWOULDBLOCK));
  EXPECT_EQ(ReadFile(path), "first run\r\n");
  first->WriteLine("still mine");
  EXPECT_EQ(ReadFile(path), "first run\r\nstill mine\r\n");

  first.reset();
  TOutputWriter third(path);
  EXPECT_EQ(ReadFile(path), "");
}

// A pipe nobody reads would block the run for ever once full: it is
// refused at once; with a reader it is written like a file.
TEST(OutputWriter, PipeWithoutReaderIsRefusedAndWithOneIsWritten) {
  ScratchDir dir;
  const std::string path = dir.File("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(FailureLine([&] { TOutputWriter writer(path); }), CreateFailure(path, ENXIO));

  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    TOutputWriter writer(path);
    writer.WriteLine("through the pipe");
  }
  std::string received(64, '\0');
  received.resize(static_cast<std::size_t>(std::max<ssize_t>(read(reader, received.data(), received.size()), 0)));
  close(reader);
  EXPECT_EQ(received, "through the pipe\r\n");
}

TEST(OutputWriter, CreateErrorNamesTheNormalisedAbsolutePath) {
  ScratchDir dir;
  CurrentDirGuard inDir(dir.Path());
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::create_directory(cwd + "/sub");

  const struct { std::string name; std::string shown; int error; } cases[] = {
      {"missing/out.xml", cwd + "/missing/out.xml", ENOENT},
      {"./missing//deeper/../out.xml", cwd + "/missing/out.xml", ENOENT},
      {cwd + "/sub/./../missing/x.xml", cwd + "/missing/x.xml", ENOENT},
      {"sub", cwd + "/sub", EISDIR},
      {"sub/", cwd + "/sub/", EISDIR},
      {".", cwd, EISDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureLine([&] { TOutputWriter writer(c.name); }), CreateFailure(c.shown, c.error)) << c.name;
  }
}

TEST(OutputWriter, RefusedWriteRaisesWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  const std::string link = dir.File("full.xml");
  std::filesystem::create_symlink("/dev/full", link);

  for (const std::size_t length : {10u, 5000u}) {
    TOutputWriter writer(link);
    EXPECT_EQ(FailureLine([&] { writer.WriteLine(std::string(length, 'r')); }), WriteFailure(link, ENOSPC))
        << "line of " << length;
    EXPECT_EQ(writer.Size(), 0u);
    EXPECT_NO_THROW(writer.Close());
  }
}

TEST(OutputWriter, LinesWrittenBeforeARefusedWriteStay) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  const std::string line1(1000, '1'), line2(900, '2');
  TOutputWriter writer(path);
  {
    FileSizeLimit limit(2500);
    writer.WriteLine(line1);
    writer.WriteLine(line2);
    EXPECT_EQ(FailureLine([&] { writer.WriteLine(std::string(1500, '3')); }), WriteFailure(path, EFBIG));
    EXPECT_EQ(FailureLine([&] { writer.WriteLine(std::string(600, '4')); }), WriteFailure(path, EFBIG));
  }
  EXPECT_NO_THROW(writer.Close());
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.substr(0, 1904), line1 + "\r\n" + line2 + "\r\n");
  EXPECT_EQ(content.size(), 2500u);
  EXPECT_EQ(writer.Size(), content.size());
}

}  // namespace
}  // namespace velm
