// Reading the packet text velmpacket converts, from a file or standard
// input, in the shape the record set takes it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "base/exception.h"
#include "datapacket/record_stream.h"

namespace velm::app {

// The packet file cannot be opened.
VELM_DECLARE_EXCEPTION(EFOpenError, Exception);
// The packet file or standard input fails while being read.
VELM_DECLARE_EXCEPTION(EReadError, Exception);

// Capacity kept free behind the text, so that the record set can add its
// byte order mark and closing zero byte without moving the text.
inline constexpr std::size_t kPacketSpareBytes = 4;

// The whole rest of `file` as the record set takes packet text: behind a
// byte order mark (one only, when the text brings its own), with
// kPacketSpareBytes of spare capacity; empty for empty input. Raises
// EReadError.
std::string ReadPacketText(std::FILE* file);
// The whole file at `path`. Raises EFOpenError or EReadError.
std::string ReadPacketFile(const std::string& path);

// Packet text read from a file piece by piece, for a RecordStream. Raises
// EReadError when the file fails while being read.
class FilePacketSource : public PacketSource {
 public:
  // Reads `file`, which stays the caller's (standard input).
  explicit FilePacketSource(std::FILE* file) : file_(file) {}
  ~FilePacketSource() override;
  FilePacketSource(const FilePacketSource&) = delete;
  FilePacketSource& operator=(const FilePacketSource&) = delete;

  // The file at `path`, opened for reading. Raises EFOpenError.
  static std::unique_ptr<FilePacketSource> Open(const std::string& path);

  std::size_t Read(char* into, std::size_t size) override;
  std::size_t SizeHint() const override;

 private:
  std::FILE* file_;
  bool owned_ = false;
};

}  // namespace velm::app
