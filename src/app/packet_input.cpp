#include "app/packet_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/memory.h"

namespace velm::app {

namespace {

std::string ErrnoText(int error) {
  return std::strerror(error);
}

[[noreturn]] void RaiseReadError(int error) {
  throw EReadError("Fehler beim Lesen des Datenpakets. " + ErrnoText(error));
}

// Pipes are read in pieces of this size.
constexpr std::size_t kReadChunkSize = std::size_t{1} << 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string ReadPacketText(std::FILE* file) {
  // The record set wants the byte order mark in front; reading the text in
  // behind one spares moving the whole text to make room for it later.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string text(kByteOrderMark);
  // A regular file is read in one go into storage of its final size.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    text.reserve(kByteOrderMark.size() + size + kPacketSpareBytes);
    AdviseHugePages(text.data(), text.capacity());
    text.resize(kByteOrderMark.size() + size);
    text.resize(kByteOrderMark.size() + std::fread(text.data() + kByteOrderMark.size(), 1, size, file));
  }
  // Pipes, and files that grew meanwhile, in chunks.
  char chunk[kReadChunkSize];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    const std::size_t needed = text.size() + got + kPacketSpareBytes;
    if (needed > text.capacity()) text.reserve(std::max(needed, 2 * text.capacity()));
    text.append(chunk, got);
  }
  if (std::ferror(file)) RaiseReadError(errno);
  if (text.size() == kByteOrderMark.size()) return {};  // empty input
  if (std::string_view(text).substr(kByteOrderMark.size()).starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());  // the text brought its own mark
  }
  text.reserve(text.size() + kPacketSpareBytes);
  return text;
}

namespace {

std::unique_ptr<std::FILE, FileCloser> OpenForReading(const std::string& path) {
  const auto raiseOpenError = [&path](int error) {
    throw EFOpenError("Datei \"" + path + "\" kann nicht geöffnet werden. " + ErrnoText(error));
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) raiseOpenError(errno);
  // Opening a directory for reading succeeds here; reading it would not.
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) raiseOpenError(EISDIR);
  return file;
}

}  // namespace

std::string ReadPacketFile(const std::string& path) {
  return ReadPacketText(OpenForReading(path).get());
}

FilePacketSource::~FilePacketSource() {
  if (owned_) std::fclose(file_);
}

std::unique_ptr<FilePacketSource> FilePacketSource::Open(const std::string& path) {
  auto file = OpenForReading(path);
  auto source = std::make_unique<FilePacketSource>(file.release());
  source->owned_ = true;
  return source;
}

std::size_t FilePacketSource::Read(char* into, std::size_t size) {
  const std::size_t got = std::fread(into, 1, size, file_);
  if (got < size && std::ferror(file_)) RaiseReadError(errno);
  return got;
}

std::size_t FilePacketSource::SizeHint() const {
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const long at = std::ftell(file_);
  return at < 0 || info.st_size < at ? 0 : static_cast<std::size_t>(info.st_size - at);
}

}  // namespace velm::app
