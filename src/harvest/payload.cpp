#include "harvest/payload.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/base64.h"
#include "base/exception.h"
#include "base/text.h"
#include "harvest/inflate_internal.h"

namespace velm {
namespace {

// Packet text compresses well; a first guess at the text size spares most
// of the regrowing of the result.
constexpr std::size_t kExpectedRatio = 6;

// Up to this much text a payload is decoded in one pass; a page of 100
// reports is well below it.
constexpr std::size_t kSinglePassTextBytes = std::size_t{8} << 20;

// Buffers kept from one payload to the next, one set per thread. One that
// an unusually large payload grew beyond this is given back afterwards, so
// that memory stays at what pages need.
constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;

// The most packet text a stream may inflate to in one go, thirty times a
// page of 100 reports; larger texts (and bombs) take the streaming way,
// which holds no more than the text itself.
constexpr std::size_t kWholeStreamBytes = kKeptBufferBytes;

struct PayloadBuffers {
  std::string compressed;  // the Base64-decoded bytes
  std::string inflated;    // room for the packet text in Windows-1252

  void GiveBackLarge() {
    if (compressed.capacity() > kKeptBufferBytes) std::string().swap(compressed);
    if (inflated.capacity() > kKeptBufferBytes) std::string().swap(inflated);
  }
};

[[noreturn]] void RaiseTooLarge(std::size_t maxTextBytes) {
  throw EZDecompressionError("payload too large: its packet text exceeds " +
                             std::to_string(maxTextBytes >> 20) + " MiB");
}

// Bytes of the UTF-8 text the stream inflates to; raises once it passes
// the limit, holding nothing of it.
std::size_t MeasureText(std::string_view compressed, std::size_t maxTextBytes) {
  std::size_t textBytes = 0;
  Inflater().Run(compressed, [&](std::string_view ansi) {
    textBytes += Cp1252AsUtf8Length(ansi);
    if (textBytes > maxTextBytes) RaiseTooLarge(maxTextBytes);
    return true;
  });
  return textBytes;
}

// The text of a whole, intact stream of a page's size, inflated in one go;
// nullopt for every other stream.
std::optional<std::string> DecodeIntact(std::string_view compressed, std::size_t maxTextBytes,
                                        std::string& inflated) {
  // Windows-1252 text never shrinks in UTF-8, so its bytes are bounded by
  // the text limit too.
  const std::optional<std::string_view> ansi =
      InflateIntact(compressed, std::min(kWholeStreamBytes, maxTextBytes), inflated);
  if (!ansi) return std::nullopt;
  // Three UTF-8 bytes a byte at most: only a text near the limit is measured.
  constexpr std::size_t kMaxUtf8BytesPerByte = 3;
  if (ansi->size() > maxTextBytes / kMaxUtf8BytesPerByte && Cp1252AsUtf8Length(*ansi) > maxTextBytes) {
    RaiseTooLarge(maxTextBytes);
  }
  std::string text;
  AppendCp1252AsUtf8(*ansi, text);
  return text;
}

// Any stream: cut short, corrupt, or larger than a page. Its text is made
// in one pass while it stays small; a text that outgrows that is measured
// first, so that a bomb is refused before any of it is held and a large
// text is made in one allocation of its exact size (growing by doubling
// would briefly hold it one and a half times).
std::string DecodeStreaming(std::string_view compressed, std::size_t maxTextBytes,
                            std::size_t& inflatedBytes) {
  std::string text;
  const std::size_t singlePassLimit = std::min(kSinglePassTextBytes, maxTextBytes);
  text.reserve(std::min(compressed.size() * kExpectedRatio, singlePassLimit));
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
  return text;
}

}  // namespace

std::string DecodePayload(const TByteDynArray& data, std::size_t maxTextBytes) {
  thread_local PayloadBuffers buffers;
  buffers.GiveBackLarge();
  std::string& compressed = buffers.compressed;
  compressed.clear();
  Base64DecodeAppend(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), compressed);
  if (compressed.empty()) return {};

  // Nearly every payload is a whole, intact page; everything else takes the
  // streaming way, which also says what is wrong with a stream.
  if (std::optional<std::string> text = DecodeIntact(compressed, maxTextBytes, buffers.inflated))
    return std::move(*text);
  std::size_t inflatedBytes = 0;
  std::string text = DecodeStreaming(compressed, maxTextBytes, inflatedBytes);
  // Windows-1252 maps every byte, so this cannot fire; the check stands for
  // the contract that bytes never silently turn into no text.
  if (inflatedBytes > 0 && text.empty()) {
    throw EEncodingError("Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden");
  }
  return text;
}

}  // namespace velm
