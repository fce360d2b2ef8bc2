// Writers that turn the current records of a loaded record set into CSV
// (RFC 4180) or JSON Lines. Both append straight into one large text block
// that is handed to a file in big writes, so that converting a packet of
// hundreds of megabytes costs no per-value allocation or stream call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/exception.h"
#include "datapacket/record_set.h"

namespace velm::app {

// The output could not be written (disk full, closed pipe, ...).
VELM_DECLARE_EXCEPTION(EWriteError, Exception);

// Collects output text. Bound to a FILE*, it writes the block out whenever
// it has grown past kBlockSize; bound to a string, it appends to it.
class OutputSink {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  explicit OutputSink(std::FILE* file);
  explicit OutputSink(std::string& target);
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

 private:
  std::FILE* file_ = nullptr;
  std::string block_;
  std::string* text_;
};

// CSV: a header row of the field names, then one row per current record in
// the record set's order; CR LF line ends. Moves the cursor.
void WriteCsv(TClientDataSet& dataSet, OutputSink& sink);
// JSON Lines: one object per current record, keys in field order.
void WriteJsonLines(TClientDataSet& dataSet, OutputSink& sink);

std::string ToCsv(TClientDataSet& dataSet);
std::string ToJsonLines(TClientDataSet& dataSet);

}  // namespace velm::app
