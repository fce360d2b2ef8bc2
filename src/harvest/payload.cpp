#include "harvest/payload.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/exception.h"
#include "base/text.h"

namespace velm {
namespace {

// Inflated bytes pass through this buffer on their way to the text
// conversion; small enough to stay in the cache, large enough that zlib's
// fast path runs nearly all the time.
constexpr std::size_t kInflateChunk = 64 * 1024;

// Packet text compresses well; a first guess at the text size spares most
// of the regrowing of the result.
constexpr std::size_t kExpectedRatio = 6;

// Up to this much text a payload is decoded in one pass; a page of 100
// reports is well below it.
constexpr std::size_t kSinglePassTextBytes = std::size_t{8} << 20;

// Bytes of the UTF-8 form of Windows-1252 text: ASCII stays one byte, the
// rest of the Latin-1 range takes two, the typographic block of 0x80 to
// 0x9F mostly three (the five undefined bytes map to C1 controls, two).
std::size_t Cp1252AsUtf8Length(std::string_view ansi) {
  std::size_t length = 0;
  for (const char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ++length;
    } else {
      const char32_t code = Cp1252ToUnicode(byte);
      length += code < 0x800 ? 2 : 3;
    }
  }
  return length;
}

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

[[noreturn]] void RaiseZlibError(int code) { throw EZDecompressionError(ZlibMessage(code)); }

// The largest window, given positive: zlib then accepts only zlib-wrapped
// streams, so gzip or raw bytes fail at the header.
constexpr int kZlibWindowBits = 15;

// Owns one inflate state for zlib-wrapped streams.
class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit2(&stream_, kZlibWindowBits);
    if (rc != Z_OK) RaiseZlibError(rc);
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `compressed` and hands every run of inflated bytes to `sink`,
  // which returns false to stop early.
  // Ends at the stream's end (what follows is ignored) or, for a stream cut
  // short, when the input runs out.
  template <typename Sink>
  void Run(std::string_view compressed, Sink&& sink) {
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kInflateChunk);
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
      stream_.avail_out = static_cast<uInt>(kInflateChunk);
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = kInflateChunk - stream_.avail_out;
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
  z_stream stream_{};
};

// Bytes of the UTF-8 text the stream inflates to; raises once it passes
// the limit, holding nothing of it.
std::size_t MeasureText(std::string_view compressed, std::size_t maxTextBytes) {
  std::size_t textBytes = 0;
  Inflater().Run(compressed, [&](std::string_view ansi) {
    textBytes += Cp1252AsUtf8Length(ansi);
    if (textBytes > maxTextBytes) {
      throw EZDecompressionError("payload too large: its packet text exceeds " +
                                 std::to_string(maxTextBytes >> 20) + " MiB");
    }
    return true;
  });
  return textBytes;
}

}  // namespace

std::string DecodePayload(const TByteDynArray& data, std::size_t maxTextBytes) {
  std::string compressed;
  Base64DecodeAppend(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), compressed);

  std::string text;
  if (compressed.empty()) return text;
  // Pages are small: their text is made in one pass. A text that outgrows
  // that is measured first, so that a bomb is refused before any of it is
  // held and a large text is made in one allocation of its exact size
  // (growing by doubling would briefly hold it one and a half times).
  const std::size_t singlePassLimit = std::min(kSinglePassTextBytes, maxTextBytes);
  text.reserve(std::min(compressed.size() * kExpectedRatio, singlePassLimit));
  std::size_t inflatedBytes = 0;
  bool outgrown = false;
  Inflater().Run(compressed, [&](std::string_view ansi) {
    inflatedBytes += ansi.size();
    AppendCp1252AsUtf8(ansi, text);
    outgrown = text.size() > singlePassLimit;
    return !outgrown;
  });
  if (outgrown) {
    std::string().swap(text);
    text.reserve(MeasureText(compressed, maxTextBytes));
    Inflater().Run(compressed, [&](std::string_view ansi) {
      AppendCp1252AsUtf8(ansi, text);
      return true;
    });
  }
  // Windows-1252 maps every byte, so this cannot fire; the check stands for
  // the contract that bytes never silently turn into no text.
  if (inflatedBytes > 0 && text.empty()) {
    throw EEncodingError("Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden");
  }
  return text;
}

}  // namespace velm
