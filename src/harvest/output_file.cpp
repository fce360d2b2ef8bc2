#include "harvest/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/exception.h"
#include "harvest/absolute_path_internal.h"
#include "harvest/file_error_internal.h"

namespace velm {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Created files are readable and writable for everyone the umask allows.
constexpr mode_t kNewFileMode = 0666;

[[noreturn]] void RaiseCreateError(const std::string& path, int error) {
  throw EFCreateError(FileMessage("erstellt", path, error));
}

// How often a partial file that another run renamed away between our open
// and our lock is opened afresh before giving up.
constexpr int kPartialOpenAttempts = 8;

constexpr std::string_view kPartialSuffix = ".partial";

int OpenRetrying(const std::string& name, int flags, mode_t mode = kNewFileMode) {
  int fd;
  do {
    fd = open(name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int LockExclusive(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether the lines go to a partial file that replaces the named one at the
// end: for a regular file, and for a name that names nothing yet. A name
// ending in '/' names a folder, a dangling link is written through, and a
// name stat refuses for another reason than ENOENT cannot be opened either:
// all of these go the direct way, which fails or succeeds as it always did.
bool ReplacesWhole(const std::string& fileName, bool exists, const struct stat& info, int statError) {
  if (fileName.empty() || fileName.back() == '/') return false;
  if (exists) return S_ISREG(info.st_mode);
  if (statError != ENOENT) return false;
  struct stat link {};
  return lstat(fileName.c_str(), &link) != 0;
}

bool IsSymbolicLink(const std::string& name) {
  struct stat link {};
  return lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

// `name` with the current directory in front when it is relative, so that
// the final rename does not depend on where the process stands by then.
// Not normalised: ".." after a linked folder must stay as the system sees it.
std::string Anchored(const std::string& name) {
  if (name.front() == '/') return name;
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return name;
  std::string anchored = std::string(directory) + "/" + name;
  std::free(directory);
  return anchored;
}

// The folder part of an absolute or relative file name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Brings a rename in `folder` to disk. By then the new file is in place and
// the run has done its work; a folder that cannot be synced (some file
// systems refuse it) changes nothing about that, so failures are not raised.
void SyncFolder(const std::string& folder) {
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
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
  if (const int error = LockExclusive(fd); error != 0) return error;
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) return errno;
  return 0;
}

}  // namespace

TOutputWriter::TOutputWriter(const std::string& fileName, Opening opening)
    : fullPath_(AbsolutePath(fileName)) {
  struct stat info {};
  const bool exists = stat(fileName.c_str(), &info) == 0;
  const int statError = exists ? 0 : errno;
  if (ReplacesWhole(fileName, exists, info, statError)) {
    OpenPartial(fileName, exists ? &info : nullptr, opening);
  } else {
    OpenDirect(fileName);
  }
}

void TOutputWriter::OpenDirect(const std::string& fileName) {
  fd_ = OpenFile(fileName);
  if (fd_ < 0) RaiseCreateError(fullPath_, errno);
  if (const int error = LockAndEmpty(fd_); error != 0) {
    close(fd_);
    fd_ = -1;
    RaiseCreateError(fullPath_, error);
  }
}

void TOutputWriter::OpenPartial(const std::string& fileName, const struct stat* existing, Opening opening) {
  if (existing != nullptr && IsSymbolicLink(fileName)) {
    char* resolved = realpath(fileName.c_str(), nullptr);
    if (resolved == nullptr) RaiseCreateError(fullPath_, errno);
    targetPath_ = resolved;
    std::free(resolved);
  } else {
    targetPath_ = Anchored(fileName);
  }
  // A file the user may not write stays refused, as it was when it was
  // opened for writing itself.
  if (existing != nullptr && faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseCreateError(fullPath_, errno);
  }
  partialPath_ = targetPath_ + std::string(kPartialSuffix);
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : kNewFileMode;

  // Opened without emptying: while another run holds the lock, its partial
  // file must stay as it is. A partial file that is a link is refused
  // rather than followed, so no run writes through it and renames the link.
  for (int attempt = 0;; ++attempt) {
    const int fd = OpenRetrying(partialPath_, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) RaiseCreateError(fullPath_, errno);
    struct stat opened {};
    struct stat named {};
    int error = LockExclusive(fd);
    if (error == 0 && fstat(fd, &opened) != 0) error = errno;
    if (error == 0 && !S_ISREG(opened.st_mode)) error = EEXIST;
    // The run that held the lock may have renamed this file into place
    // before letting go of it; then the lock is on the finished file, and
    // the name has to be opened again.
    const bool stillNamed = error == 0 && stat(partialPath_.c_str(), &named) == 0 &&
                            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (error == 0 && !stillNamed && attempt + 1 < kPartialOpenAttempts) {
      close(fd);
      continue;
    }
    if (error == 0 && !stillNamed) error = EAGAIN;
    if (error != 0) {
      close(fd);
      RaiseCreateError(fullPath_, error);
    }
    fd_ = fd;
    break;
  }
  if (existing != nullptr) {
    // The new file takes the old one's owner and permissions where the
    // system lets us; ownership first, since changing it may clear set-id bits.
    [[maybe_unused]] const int ownerResult = fchown(fd_, existing->st_uid, existing->st_gid);
    [[maybe_unused]] const int modeResult = fchmod(fd_, mode);
  }
  if (opening == Opening::kFresh && ftruncate(fd_, 0) != 0) {
    const int error = errno;
    close(fd_);
    fd_ = -1;
    RaiseCreateError(fullPath_, error);
  }
  replacesTarget_ = true;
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

std::uint64_t TOutputWriter::FileSize() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) RaiseWriteError(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

void TOutputWriter::ResumeAt(std::uint64_t length) {
  Flush();
  const auto offset = static_cast<off_t>(length);
  if (ftruncate(fd_, offset) != 0) RaiseWriteError(errno);
  if (lseek(fd_, offset, SEEK_SET) != offset) RaiseWriteError(errno);
  size_ = length;
}

void TOutputWriter::Sync() {
  Flush();
  if (fdatasync(fd_) != 0) RaiseWriteError(errno);
}

void TOutputWriter::RemoveOnCommit(std::string path) {
  removedOnCommit_.push_back(std::move(path));
}

void TOutputWriter::Commit() {
  if (fd_ < 0) return;
  if (!replacesTarget_) {
    Close();
    return;
  }
  Flush();
  // On failure the descriptor stays open until Close or the destructor, and
  // the lock with it; the partial file keeps every line.
  if (fsync(fd_) != 0) RaiseWriteError(errno);
  if (rename(partialPath_.c_str(), targetPath_.c_str()) != 0) RaiseWriteError(errno);
  // What is left of them only describes the file now in place; a later run
  // finds no partial file to go with it.
  for (const std::string& path : removedOnCommit_) unlink(path.c_str());
  // Let go of the lock only now: a run waiting for the partial file must not
  // get hold of it before it has its final name.
  const int fd = fd_;
  fd_ = -1;
  close(fd);
  SyncFolder(FolderOf(targetPath_));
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
  RaiseFileWriteError(fullPath_, error);
}

}  // namespace velm
