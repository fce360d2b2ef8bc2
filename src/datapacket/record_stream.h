// The records of a packet handed on as they are read from a source of text,
// so that converting a packet of any size needs memory for a few records
// only. A packet whose own order sorts its records is loaded whole instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "datapacket/record_set.h"

namespace velm {

// Where packet text comes from, piece by piece.
class PacketSource {
 public:
  PacketSource() = default;
  virtual ~PacketSource() = default;
  PacketSource(const PacketSource&) = delete;
  PacketSource& operator=(const PacketSource&) = delete;

  // Fills `into` with up to `size` bytes; fewer only at the end of the
  // text. Raises what the source's failures are.
  virtual std::size_t Read(char* into, std::size_t size) = 0;
  // The bytes still to come when known (a regular file), else 0.
  virtual std::size_t SizeHint() const { return 0; }
};

// Text held in memory, served piece by piece; the text must outlive it.
class TextPacketSource : public PacketSource {
 public:
  explicit TextPacketSource(std::string_view text) : text_(text) {}
  std::size_t Read(char* into, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - served_);
    text_.copy(into, n, served_);
    served_ += n;
    return n;
  }
  std::size_t SizeHint() const override { return text_.size() - served_; }

 private:
  std::string_view text_;
  std::size_t served_ = 0;
};

// The text that arrives is read as a loaded record set reads it, byte order
// mark included: behind one (only one when the text brings its own).
class RecordStream {
 public:
  // Text is read in windows of this size; a record larger than a window
  // makes the window grow.
  static constexpr std::size_t kDefaultWindowBytes = std::size_t{256} << 10;

  // Reads the text up to the first record. Raises EDatabaseError for text
  // too short to be a packet, EDBClient for a packet that fails to load, and
  // whatever the source raises.
  //
  // A `memoryLimit` other than 0 bounds the memory of the text held at once
  // (windows no larger than a quarter of it) and of the record being read;
  // a packet loaded whole counts twice its text, and its rows. Text that
  // would need more raises EOutOfMemory before the memory is taken: the
  // metadata, a record (after the records before it), or the whole packet.
  explicit RecordStream(PacketSource& source, std::size_t windowBytes = kDefaultWindowBytes,
                        std::size_t memoryLimit = 0);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // True when the records come as they are read; false when the packet's
  // DEFAULT_ORDER made it load whole.
  bool Streaming() const;
  // The fields; their values are those of the current record.
  TClientDataSet& Records();
  // Moves to the next current record, in the order a loaded record set
  // visits them; false after the last. The records before a failure have
  // been handed on; the failure raises what loading the packet would.
  bool Next();
  // The fields whose values so far were cut to WIDTH or emptied, as the
  // record set's CutValues gives them.
  std::vector<CutValueCount> CutValues() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velm
