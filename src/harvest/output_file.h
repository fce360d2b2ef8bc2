// The output packet file: a writer of CR LF terminated UTF-8 lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct iovec;

namespace velm {

// Owns one open file for the length of a harvest. The file is created or
// emptied, locked against every other opener, and receives each line whole
// before WriteLine returns.
class TOutputWriter {
 public:
  // Raises EFCreateError "Datei \"%s\" kann nicht erstellt werden. %s".
  explicit TOutputWriter(const std::string& fileName);
  ~TOutputWriter();
  TOutputWriter(const TOutputWriter&) = delete;
  TOutputWriter& operator=(const TOutputWriter&) = delete;

  // Appends text and CR LF. Raises EFWriteError
  // "Datei \"%s\" kann nicht geschrieben werden. %s" when the file system
  // refuses the bytes.
  void WriteLine(std::string_view text);
  // Bytes the file holds: every line written so far.
  std::uint64_t Size() const { return size_; }
  // Writes out what is buffered and closes the file; safe to call twice.
  void Close();

 private:
  // Lines up to this size, line end included, go out in one write.
  static constexpr std::size_t kBufferSize = 1024;

  int fd_ = -1;
  std::string fullPath_;
  std::uint64_t size_ = 0;
  char buffer_[kBufferSize];
  std::size_t buffered_ = 0;

  void Put(std::string_view bytes);
  void Flush();
  // Writes every byte of `parts`, resuming after short and interrupted
  // writes; `parts` is used up on the way.
  void WriteAll(iovec* parts, int count);
  [[noreturn]] void RaiseWriteError(int error) const;
};

}  // namespace velm
