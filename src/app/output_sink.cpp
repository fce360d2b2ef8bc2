/*
 * Carries out OutputSink's writes: bound to a FILE, it collects text in its own block and passes
 * it to fwrite; bound to a string, it appends straight to the caller's string and never writes.
 */
#include "app/output_sink.h"

#include <cerrno>
#include <cstring>

namespace velm::app {

void RaiseOutputWriteError(int error) {
  throw EWriteError(std::string("Die Ausgabe kann nicht geschrieben werden. ") + std::strerror(error));
}

OutputSink::OutputSink(std::FILE* file) : file_(file), text_(&block_) {
  // Room for one block plus the record that pushes it past the limit.
  block_.reserve(kBlockSize + kBlockSize / 4);
}

// file_ stays null, so Commit, Flush and FlushAll do nothing for this sink.
OutputSink::OutputSink(std::string& target) : text_(&target) {}

void OutputSink::Flush() {
  if (file_ == nullptr || block_.empty()) return;
  if (std::fwrite(block_.data(), 1, block_.size(), file_) != block_.size()) {
    RaiseOutputWriteError(errno);
  }
  // The block is cleared only after a full write; a failed write throws with the text still
  // pending.
  block_.clear();
}

void OutputSink::FlushAll() {
  Flush();
  if (file_ != nullptr && std::fflush(file_) != 0) RaiseOutputWriteError(errno);
}

}  // namespace velm::app
