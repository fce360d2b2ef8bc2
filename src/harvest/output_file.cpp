#include "harvest/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/char_class.h"
#include "base/exception.h"
#include "harvest/absolute_path_internal.h"

namespace velm {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Created files are readable and writable for everyone the umask allows.
constexpr mode_t kNewFileMode = 0666;

// The system's text for an error number, without the trailing blanks,
// control characters and full stops that do not belong inside a sentence.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  while (!text.empty()) {
    const char last = text.back();
    if (!IsCharClass(last, kCharControlSpace) && last != '.' && last != '\x7F') break;
    text.pop_back();
  }
  return text;
}

std::string FileMessage(const char* verb, const std::string& path, int error) {
  return "Datei \"" + path + "\" kann nicht " + verb + " werden. " + ErrorText(error);
}

[[noreturn]] void RaiseCreateError(const std::string& path, int error) {
  throw EFCreateError(FileMessage("erstellt", path, error));
}

int OpenRetrying(const std::string& name, int flags) {
  int fd;
  do {
    fd = open(name.c_str(), flags, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A pipe opened for reading and writing never finds out that nobody reads
// it, and the run would hang once the pipe is full. A pipe is taken only
// when a reader is there: opened for writing without waiting, which fails
// with ENXIO when there is none.
int OpenFile(const std::string& name) {
  const int fd = OpenRetrying(name, O_RDWR | O_CREAT | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return fd;
  close(fd);
  const int pipeFd = OpenRetrying(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipeFd >= 0) fcntl(pipeFd, F_SETFL, fcntl(pipeFd, F_GETFL) & ~O_NONBLOCK);
  return pipeFd;
}

// Locks the file against every other opener, then empties it. Emptying
// only under the lock keeps a file that another run is writing intact.
// Devices and pipes cannot be emptied and are written as they are.
int LockAndEmpty(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) return errno;
  return 0;
}

}  // namespace

TOutputWriter::TOutputWriter(const std::string& fileName) : fullPath_(AbsolutePath(fileName)) {
  fd_ = OpenFile(fileName);
  if (fd_ < 0) RaiseCreateError(fullPath_, errno);
  if (const int error = LockAndEmpty(fd_); error != 0) {
    close(fd_);
    fd_ = -1;
    RaiseCreateError(fullPath_, error);
  }
}

TOutputWriter::~TOutputWriter() {
  if (fd_ >= 0) close(fd_);
}

void TOutputWriter::WriteLine(std::string_view text) {
  // Every line leaves the buffer empty, so a line that fits goes out in one
  // write with its line end; a longer one goes out as it stands, with the
  // same bytes the buffer would have passed on.
  if (text.size() + kLineEnd.size() <= kBufferSize) {
    Put(text);
    Put(kLineEnd);
    Flush();
    return;
  }
  Flush();
  std::array<iovec, 2> parts{{{const_cast<char*>(text.data()), text.size()},
                              {const_cast<char*>(kLineEnd.data()), kLineEnd.size()}}};
  WriteAll(parts.data(), static_cast<int>(parts.size()));
}

void TOutputWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close whatever it returns; EINTR reports
  // nothing lost.
  if (close(fd) != 0 && errno != EINTR) RaiseWriteError(errno);
}

void TOutputWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kBufferSize - buffered_;
    const std::size_t take = std::min(room, bytes.size());
    std::memcpy(buffer_ + buffered_, bytes.data(), take);
    buffered_ += take;
    bytes.remove_prefix(take);
    if (buffered_ == kBufferSize) Flush();
  }
}

void TOutputWriter::Flush() {
  if (buffered_ == 0) return;
  iovec part{buffer_, buffered_};
  // A refused write drops the buffered bytes, so closing afterwards does
  // not try them again.
  buffered_ = 0;
  WriteAll(&part, 1);
}

void TOutputWriter::WriteAll(iovec* parts, int count) {
  for (;;) {
    while (count > 0 && parts->iov_len == 0) {
      ++parts;
      --count;
    }
    if (count == 0) return;
    const ssize_t written = writev(fd_, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno);
    }
    if (written == 0) RaiseWriteError(EIO);
    size_ += static_cast<std::uint64_t>(written);
    // Step past what went out; a short write resumes mid-part.
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
}

void TOutputWriter::RaiseWriteError(int error) const {
  throw EFWriteError(FileMessage("geschrieben", fullPath_, error));
}

}  // namespace velm
