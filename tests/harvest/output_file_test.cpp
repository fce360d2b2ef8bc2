#include "harvest/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "harvest/test_files.h"

namespace velm {
namespace {

using testing::CurrentDirGuard;
using testing::Exists;
using testing::FailureLine;
using testing::ModeOf;
using testing::Partial;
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
  const std::string partial = Partial(path);
  TOutputWriter writer(path);
  std::string expected;
  // Around the buffer's size, and far beyond it.
  for (const std::size_t length : {0u, 5u, 1021u, 1022u, 1023u, 1024u, 1025u, 3000u, 70000u}) {
    const std::string line(length, static_cast<char>('a' + length % 26));
    writer.WriteLine(line);
    expected += line + "\r\n";
    EXPECT_EQ(ReadFile(partial), expected) << "line of " << length;
    EXPECT_EQ(writer.Size(), expected.size()) << "line of " << length;
    EXPECT_EQ(SizeOnDisk(partial), expected.size()) << "line of " << length;
    EXPECT_FALSE(Exists(path)) << "line of " << length;
  }
  writer.Commit();
  writer.Commit();
  writer.Close();
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_FALSE(Exists(partial));
}

TEST(OutputWriter, WritesUtf8WithoutByteOrderMark) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  {
    TOutputWriter writer(path);
    writer.WriteLine("ä€");
    writer.WriteLine("<ROW A=\"1\"/>\r\n<ROW A=\"2\"/>");
    writer.Commit();
  }
  EXPECT_EQ(ReadFile(path), "\xC3\xA4\xE2\x82\xAC\r\n<ROW A=\"1\"/>\r\n<ROW A=\"2\"/>\r\n");
}

// The old file stays whole until Commit, then the new one takes its place
// with the old one's permissions, whatever the umask would have made of them.
TEST(OutputWriter, ReplacesAnExistingFileOnlyOnCommit) {
  const mode_t previous = umask(022);
  for (const mode_t mode : {0600u, 0640u, 0666u, 0604u}) {
    ScratchDir dir;
    const std::string path = dir.File("out.xml");
    WriteFile(path, std::string(5000, 'x'));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // A partial file left by a run that failed is emptied, not appended to.
    WriteFile(Partial(path), "left over\r\n");
    {
      TOutputWriter writer(path);
      EXPECT_EQ(SizeOnDisk(Partial(path)), 0u) << std::oct << mode;
      EXPECT_EQ(writer.Size(), 0u);
      writer.WriteLine("new");
      EXPECT_EQ(ReadFile(path), std::string(5000, 'x')) << std::oct << mode;
      EXPECT_EQ(ReadFile(Partial(path)), "new\r\n") << std::oct << mode;
      writer.Commit();
    }
    EXPECT_EQ(ReadFile(path), "new\r\n") << std::oct << mode;
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    EXPECT_FALSE(Exists(Partial(path))) << std::oct << mode;
  }
  umask(previous);
}

TEST(OutputWriter, NewFileGetsTheUmaskModeAndAppearsOnlyOnCommit) {
  const mode_t previous = umask(027);
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  {
    TOutputWriter writer(path);
    writer.WriteLine("line");
    EXPECT_FALSE(Exists(path));
    writer.Commit();
  }
  umask(previous);
  EXPECT_EQ(ReadFile(path), "line\r\n");
  EXPECT_EQ(ModeOf(path), 0640u);
}

// Without Commit the named file is as it was, or still absent, and the
// partial file keeps what was written.
TEST(OutputWriter, CloseAndDestructorNeverPutThePartialFileInPlace) {
  for (const bool existed : {false, true}) {
    ScratchDir dir;
    const std::string path = dir.File("out.xml");
    if (existed) WriteFile(path, "previous harvest\r\n");
    {
      TOutputWriter closed(path);
      closed.WriteLine("cut off");
      closed.Close();
    }
    EXPECT_EQ(ReadFile(Partial(path)), "cut off\r\n") << existed;
    {
      TOutputWriter dropped(path);
      dropped.WriteLine("cut off again");
    }
    EXPECT_EQ(ReadFile(Partial(path)), "cut off again\r\n") << existed;
    EXPECT_EQ(Exists(path), existed);
    if (existed) {
      EXPECT_EQ(ReadFile(path), "previous harvest\r\n");
    }
  }
}

TEST(OutputWriter, SecondOpenerIsRefusedAndLeavesTheFileAlone) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  auto first = std::make_unique<TOutputWriter>(path);
  first->WriteLine("first run");

  EXPECT_EQ(FailureLine([&] { TOutputWriter second(path); }), CreateFailure(path, EWOULDBLOCK));
  EXPECT_EQ(ReadFile(Partial(path)), "first run\r\n");
  first->WriteLine("still mine");
  EXPECT_EQ(ReadFile(Partial(path)), "first run\r\nstill mine\r\n");

  first.reset();
  TOutputWriter third(path);
  EXPECT_EQ(ReadFile(Partial(path)), "");
  EXPECT_FALSE(Exists(path));
}

// Any other holder of the lock on the partial file, not only a writer of
// this process, keeps the run out before it changes a byte.
TEST(OutputWriter, LockHeldOnThePartialFileRefusesTheRun) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  WriteFile(path, "previous harvest\r\n");
  WriteFile(Partial(path), "other run\r\n");
  const int holder = open(Partial(path).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  EXPECT_EQ(FailureLine([&] { TOutputWriter writer(path); }), CreateFailure(path, EWOULDBLOCK));
  EXPECT_EQ(ReadFile(Partial(path)), "other run\r\n");
  EXPECT_EQ(ReadFile(path), "previous harvest\r\n");
  close(holder);
}

// The committed file no longer goes by the partial name: the next run
// starts a partial file of its own and does not empty the finished one.
TEST(OutputWriter, NextRunAfterACommitStartsAFreshPartialFile) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  auto first = std::make_unique<TOutputWriter>(path);
  first->WriteLine("finished");
  first->Commit();
  TOutputWriter second(path);
  EXPECT_EQ(ReadFile(path), "finished\r\n");
  EXPECT_EQ(ReadFile(Partial(path)), "");
}

// A partial file that is a link would make the run write through it and
// rename the link into place: it is refused, and what it points to stays.
TEST(OutputWriter, PartialFileThatIsALinkIsRefused) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  const std::string elsewhere = dir.File("elsewhere.txt");
  WriteFile(elsewhere, "not yours\r\n");
  std::filesystem::create_symlink(elsewhere, Partial(path));
  EXPECT_EQ(FailureLine([&] { TOutputWriter writer(path); }), CreateFailure(path, ELOOP));
  EXPECT_EQ(ReadFile(elsewhere), "not yours\r\n");
  EXPECT_FALSE(Exists(path));
}

// The link stays a link; the file it points to gets the new lines, written
// beside it, not beside the link.
TEST(OutputWriter, LinkToARegularFileReplacesItsTarget) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "data");
  const std::string target = dir.File("data/reports.xml");
  const std::string link = dir.File("reports.xml");
  WriteFile(target, "previous harvest\r\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink("data/reports.xml", link);
  {
    TOutputWriter writer(link);
    writer.WriteLine("new");
    EXPECT_EQ(ReadFile(Partial(target)), "new\r\n");
    EXPECT_FALSE(Exists(Partial(link)));
    EXPECT_EQ(ReadFile(target), "previous harvest\r\n");
    writer.Commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "data/reports.xml");
  EXPECT_EQ(ReadFile(target), "new\r\n");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_FALSE(Exists(Partial(target)));
}

// A link to nothing is written through from the first line, as before.
TEST(OutputWriter, DanglingLinkIsWrittenThrough) {
  ScratchDir dir;
  const std::string target = dir.File("target.xml");
  const std::string link = dir.File("link.xml");
  std::filesystem::create_symlink(target, link);
  TOutputWriter writer(link);
  writer.WriteLine("direct");
  EXPECT_EQ(ReadFile(target), "direct\r\n");
  writer.Commit();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "direct\r\n");
  EXPECT_FALSE(Exists(Partial(link)));
  EXPECT_FALSE(Exists(Partial(target)));
}

// A relative name is put in place where it was opened, even when the
// current directory changed in between.
TEST(OutputWriter, RelativeNameIsCommittedWhereItWasOpened) {
  ScratchDir dir;
  std::unique_ptr<TOutputWriter> writer;
  {
    CurrentDirGuard inDir(dir.Path());
    writer = std::make_unique<TOutputWriter>("out.xml");
  }
  writer->WriteLine("here");
  writer->Commit();
  EXPECT_EQ(ReadFile(dir.File("out.xml")), "here\r\n");
}

// When the rename cannot happen, the named file (here a folder that took
// its place) is left alone and the partial file keeps every line.
TEST(OutputWriter, FailedCommitRaisesWriteErrorAndKeepsThePartialFile) {
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  WriteFile(path, "previous harvest\r\n");
  TOutputWriter writer(path);
  writer.WriteLine("complete");
  ASSERT_TRUE(std::filesystem::remove(path));
  std::filesystem::create_directories(path + "/inside");

  EXPECT_EQ(FailureLine([&] { writer.Commit(); }), WriteFailure(path, EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
  EXPECT_EQ(ReadFile(Partial(path)), "complete\r\n");
  EXPECT_NO_THROW(writer.Close());
  EXPECT_EQ(ReadFile(Partial(path)), "complete\r\n");
}

// Devices are written as they are: nothing is made beside them.
TEST(OutputWriter, DeviceIsWrittenDirectly) {
  TOutputWriter writer("/dev/null");
  writer.WriteLine("gone");
  EXPECT_EQ(writer.Size(), 6u);
  EXPECT_NO_THROW(writer.Commit());
  EXPECT_FALSE(Exists("/dev/null.partial"));
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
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
    writer.Commit();
  }
  std::string received(64, '\0');
  received.resize(static_cast<std::size_t>(std::max<ssize_t>(read(reader, received.data(), received.size()), 0)));
  close(reader);
  EXPECT_EQ(received, "through the pipe\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(Exists(Partial(path)));
}

TEST(OutputWriter, CreateErrorNamesTheNormalisedAbsolutePath) {
  ScratchDir dir;
  CurrentDirGuard inDir(dir.Path());
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::create_directory(cwd + "/sub");

  const struct {
    std::string name;
    std::string shown;
    int error;
  } cases[] = {
      {"missing/out.xml", cwd + "/missing/out.xml", ENOENT},
      {"./missing//deeper/../out.xml", cwd + "/missing/out.xml", ENOENT},
      {cwd + "/sub/./../missing/x.xml", cwd + "/missing/x.xml", ENOENT},
      {"sub", cwd + "/sub", EISDIR},
      {"sub/", cwd + "/sub/", EISDIR},
      {"absent/", cwd + "/absent/", EISDIR},
      {".", cwd, EISDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureLine([&] { TOutputWriter writer(c.name); }), CreateFailure(c.shown, c.error)) << c.name;
  }
  EXPECT_EQ(std::filesystem::directory_iterator(cwd + "/sub"), std::filesystem::directory_iterator());
  EXPECT_FALSE(Exists(cwd + "/absent"));
  EXPECT_FALSE(Exists(cwd + "/absent.partial"));
}

// A file the user may not write is refused as before, although a partial
// file beside it could be made.
TEST(OutputWriter, ReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ScratchDir dir;
  const std::string path = dir.File("out.xml");
  WriteFile(path, "previous harvest\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(FailureLine([&] { TOutputWriter writer(path); }), CreateFailure(path, EACCES));
  EXPECT_EQ(ReadFile(path), "previous harvest\r\n");
  EXPECT_FALSE(Exists(Partial(path)));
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
  const std::string content = ReadFile(Partial(path));
  EXPECT_EQ(content.substr(0, 1904), line1 + "\r\n" + line2 + "\r\n");
  EXPECT_EQ(content.size(), 2500u);
  EXPECT_EQ(writer.Size(), content.size());
  EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace velm
