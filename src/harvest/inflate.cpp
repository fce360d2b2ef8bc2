#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "harvest/adler32_internal.h"
#include "harvest/inflate_internal.h"

namespace velm {
namespace {

const char* ZlibMessage(int code) {
  switch (code) {
    case Z_NEED_DICT: return "need dictionary";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return zError(code);
  }
}

// The largest window, given positive: zlib then accepts only zlib-wrapped
// streams, so gzip or raw bytes fail at the header.
constexpr int kZlibWindowBits = 15;

// The usual zlib header: deflate with a 32 KiB window (0x78), no preset
// dictionary, and the check that makes the pair a multiple of 31.
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kTrailerBytes = 4;
constexpr unsigned char kDeflate32K = 0x78;
constexpr unsigned kPresetDictionary = 0x20;

bool HasUsualHeader(std::string_view compressed) {
  if (compressed.size() < kHeaderBytes) return false;
  const auto cmf = static_cast<unsigned char>(compressed[0]);
  const auto flg = static_cast<unsigned char>(compressed[1]);
  return cmf == kDeflate32K && (flg & kPresetDictionary) == 0 && (cmf * 256u + flg) % 31 == 0;
}

std::uint32_t ReadBigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

// One inflate state for raw deflate data per thread, reset for every
// stream: the header and the checksum are read here, and the checksum is
// computed faster than zlib's own loop does it.
class RawInflater {
 public:
  RawInflater() : ready_(inflateInit2(&stream_, -kZlibWindowBits) == Z_OK) {}
  ~RawInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // The length of the inflated bytes in `storage`, or nullopt when the
  // deflate data do not end cleanly within `maxBytes`. Consumed input is
  // counted in `consumed`.
  std::optional<std::size_t> Run(std::string_view deflate, std::size_t maxBytes, std::string& storage,
                                 std::size_t& consumed);

 private:
  // First room for the inflated bytes: packet text shrinks to about a
  // tenth; a page that needs more doubles it, and the room stays for the
  // next page.
  static constexpr std::size_t kExpectedRatio = 12;
  static constexpr std::size_t kMinimumRoom = std::size_t{64} * 1024;

  z_stream stream_{};
  bool ready_;
};

std::optional<std::size_t> RawInflater::Run(std::string_view deflate, std::size_t maxBytes,
                                            std::string& storage, std::size_t& consumed) {
  if (!ready_ || inflateReset(&stream_) != Z_OK || deflate.size() > UINT_MAX) return std::nullopt;
  maxBytes = std::min<std::size_t>(maxBytes, UINT_MAX);
  // The room only ever grows, so that its bytes are not cleared again for
  // every page.
  const std::size_t wanted =
      std::min(maxBytes, std::max({storage.size(), deflate.size() * kExpectedRatio, kMinimumRoom}));
  if (storage.size() < wanted) storage.resize(wanted);
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflate.data()));
  stream_.avail_in = static_cast<uInt>(deflate.size());
  std::size_t produced = 0;
  for (;;) {
    const std::size_t room = std::min(storage.size(), maxBytes) - produced;
    stream_.next_out = reinterpret_cast<Bytef*>(storage.data() + produced);
    stream_.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&stream_, Z_FINISH);
    produced += room - stream_.avail_out;
    if (rc == Z_STREAM_END) {
      consumed = deflate.size() - stream_.avail_in;
      return produced;
    }
    // Out of room: more if the limit allows, else the stream is no page.
    if (rc != Z_BUF_ERROR || stream_.avail_out != 0 || produced >= maxBytes) return std::nullopt;
    storage.resize(std::min(maxBytes, std::max(kMinimumRoom, storage.size() * 2)));
  }
}

}  // namespace

[[noreturn]] void RaiseZlibError(int code) {
  throw EZDecompressionError(ZlibMessage(code));
}

Inflater::Inflater() {
  const int rc = inflateInit2(&stream_, kZlibWindowBits);
  if (rc != Z_OK) RaiseZlibError(rc);
}

Inflater::~Inflater() {
  inflateEnd(&stream_);
}

std::optional<std::string_view> InflateIntact(std::string_view compressed, std::size_t maxBytes,
                                              std::string& storage) {
  // With the usual header and a window of 32 KiB, the deflate data inflate
  // raw exactly as zlib inflates them inside the wrapper.
  if (!HasUsualHeader(compressed)) return std::nullopt;
  thread_local RawInflater inflater;
  const std::string_view deflate = compressed.substr(kHeaderBytes);
  std::size_t consumed = 0;
  const std::optional<std::size_t> length = inflater.Run(deflate, maxBytes, storage, consumed);
  if (!length) return std::nullopt;
  // A stream whose checksum is missing or cut short is one zlib reads to
  // the end without checking: the streaming inflater takes it.
  const std::string_view trailer = deflate.substr(consumed);
  if (trailer.size() < kTrailerBytes) return std::nullopt;
  const std::string_view inflated(storage.data(), *length);
  if (Adler32(inflated) != ReadBigEndian32(trailer)) return std::nullopt;
  return inflated;
}

}  // namespace velm
