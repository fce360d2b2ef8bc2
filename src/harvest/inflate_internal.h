// Inflating the zlib stream of a payload: the streaming inflater every
// stream can go through, and a faster path for whole, intact streams.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// Raises EZDecompressionError with zlib's text for `code`.
[[noreturn]] void RaiseZlibError(int code);

// Owns one inflate state for zlib-wrapped streams.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `compressed` and hands every run of inflated bytes to `sink`,
  // which returns false to stop early.
  // Ends at the stream's end (what follows is ignored) or, for a stream cut
  // short, when the input runs out; raises for a corrupt stream.
  template <typename Sink>
  void Run(std::string_view compressed, Sink&& sink) {
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    const auto* next = reinterpret_cast<const Bytef*>(compressed.data());
    std::size_t unfed = compressed.size();
    for (;;) {
      if (stream_.avail_in == 0 && unfed > 0) {
        // avail_in is 32 bits wide; larger inputs go in by pieces.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(unfed, UINT_MAX));
        stream_.next_in = const_cast<Bytef*>(next);
        stream_.avail_in = piece;
        next += piece;
        unfed -= piece;
      }
      stream_.next_out = chunk.get();
      stream_.avail_out = static_cast<uInt>(kChunk);
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = kChunk - stream_.avail_out;
      if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(chunk.get()), produced)))
        return;
      if (rc == Z_STREAM_END) return;
      if (rc == Z_OK) continue;
      // With room for output, "no progress possible" means the input is spent.
      if (rc == Z_BUF_ERROR && stream_.avail_in == 0 && unfed == 0) return;
      RaiseZlibError(rc);
    }
  }

 private:
  // Inflated bytes pass through a buffer of this size; small enough to stay
  // in the cache, large enough that zlib's fast path runs nearly all the time.
  static constexpr std::size_t kChunk = std::size_t{64} * 1024;

  z_stream stream_{};
};

// The bytes of a whole zlib stream, inflated in one go into `storage` (kept
// by the caller, so that its room is reused), provided that the stream has
// the usual header (deflate, 32 KiB window, no preset dictionary), ends
// within `maxBytes` of output and carries a matching checksum: then the
// streaming inflater would give the very same bytes. Every other stream
// (cut short, corrupt, larger) gets nullopt and is left to the streaming
// inflater, which says what is wrong with it.
std::optional<std::string_view> InflateIntact(std::string_view compressed, std::size_t maxBytes,
                                              std::string& storage);

}  // namespace velm
