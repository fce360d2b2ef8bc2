// Where velmpacket's writers put their text: one large block that goes to
// a file in big writes, or a string.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/exception.h"

namespace velm::app {

// The output could not be written (disk full, closed pipe, ...).
VELM_DECLARE_EXCEPTION(EWriteError, Exception);

// Raises EWriteError with the system's text for `error`.
[[noreturn]] void RaiseOutputWriteError(int error);

// Collects output text. Bound to a FILE*, it writes the block out whenever
// it has grown past kBlockSize; bound to a string, it appends to it.
class OutputSink {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  explicit OutputSink(std::FILE* file);
  explicit OutputSink(std::string& target);
  ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // The block being filled; writers append to it directly.
  std::string& Text() { return *text_; }
  // Called between records: writes the block out once it is large enough.
  void Commit() {
    if (file_ != nullptr && text_->size() >= kBlockSize) Flush();
  }
  // Writes out whatever is pending (FILE* sinks); raises EWriteError.
  void Flush();
  // Flush, and the file's own buffer too, so that what was written is out
  // before a failure is reported on another stream.
  void FlushAll();

 private:
  std::FILE* file_ = nullptr;
  std::string block_;
  std::string* text_;
};

}  // namespace velm::app
