// The output packet file: a writer of CR LF terminated UTF-8 lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct iovec;
struct stat;

namespace velm {

// Owns one open file for the length of a harvest, locked against every other
// opener; each line is in the file whole before WriteLine returns.
//
// A regular file (or one still to be made) is not touched until the harvest
// is complete: the lines go to "<name>.partial" beside it, and Commit puts
// that file in its place in one step. A run that fails or is cut off leaves
// the previous file as it was, and the partial file with every line written.
// A symbolic link to a regular file is followed, so the link stays and its
// target is replaced. Pipes, devices and dangling links are written as they
// are, from the first line on.
class TOutputWriter {
 public:
  enum class Opening {
    // The file starts empty.
    kFresh,
    // A partial file left by an earlier run keeps its lines until
    // ResumeAt says how many of them stay; everything else as kFresh.
    kKeepPartial,
  };

  // Raises EFCreateError "Datei \"%s\" kann nicht erstellt werden. %s",
  // always naming `fileName`, never the partial file.
  explicit TOutputWriter(const std::string& fileName, Opening opening = Opening::kFresh);
  ~TOutputWriter();
  TOutputWriter(const TOutputWriter&) = delete;
  TOutputWriter& operator=(const TOutputWriter&) = delete;

  // Appends text and CR LF. Raises EFWriteError
  // "Datei \"%s\" kann nicht geschrieben werden. %s" when the file system
  // refuses the bytes.
  void WriteLine(std::string_view text);
  // Bytes the file holds: every line written so far.
  std::uint64_t Size() const { return size_; }

  // Whether the lines go to a partial file, and its absolute name.
  bool WritesPartial() const { return replacesTarget_; }
  const std::string& PartialPath() const { return partialPath_; }
  // Bytes the file holds on disk, lines kept from an earlier run included.
  std::uint64_t FileSize() const;
  // Keeps the first `length` bytes of the file and writes on after them.
  // Raises EFWriteError.
  void ResumeAt(std::uint64_t length);
  // Brings every line written so far to disk. Raises EFWriteError.
  void Sync();
  // A file beside the partial one that Commit removes once the named file
  // is in place, while the partial file is still locked.
  void RemoveOnCommit(std::string path);
  // Ends a complete harvest: writes out what is buffered, brings the partial
  // file to disk and renames it over the named file, then brings the folder
  // to disk. Raises EFWriteError when that fails, and the named file is then
  // still the old one. Files written directly are just closed.
  void Commit();
  // Writes out what is buffered and closes the file without putting it in
  // place; safe to call twice, and after Commit.
  void Close();

 private:
  // Lines up to this size, line end included, go out in one write.
  static constexpr std::size_t kBufferSize = 1024;

  int fd_ = -1;
  // The name as the user gave it, made absolute, for messages.
  std::string fullPath_;
  // Set when the lines go to partialPath_ and Commit renames it to
  // targetPath_ (both absolute, symbolic links resolved for the target).
  bool replacesTarget_ = false;
  std::string targetPath_;
  std::string partialPath_;
  std::vector<std::string> removedOnCommit_;
  std::uint64_t size_ = 0;
  char buffer_[kBufferSize];
  std::size_t buffered_ = 0;

  void OpenDirect(const std::string& fileName);
  void OpenPartial(const std::string& fileName, const struct stat* existing, Opening opening);
  void Put(std::string_view bytes);
  void Flush();
  // Writes every byte of `parts`, resuming after short and interrupted
  // writes; `parts` is used up on the way.
  void WriteAll(iovec* parts, int count);
  [[noreturn]] void RaiseWriteError(int error) const;
};

}  // namespace velm
