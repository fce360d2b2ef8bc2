// Feeds arbitrary bytes through payload decoding and page cutting. The
// first byte picks the layer the rest stands for, so that each layer is
// reached with data the layers above would rarely produce by chance:
//   0: the payload as the service sends it (Base64 text),
//   1: the zlib stream inside it,
//   2: the packet text (Windows-1252) inside that.
// Decoding may fail only with the program's own exceptions; the page line
// must never hold a character XML cannot carry.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/exception.h"
#include "harvest/page_cut_internal.h"
#include "harvest/payload.h"

namespace {

// Small enough that a bomb among the inputs costs milliseconds, not the
// 256 MiB the program allows.
constexpr std::size_t kTextLimit = std::size_t{4} << 20;

std::string Deflate(std::string_view plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), Z_BEST_SPEED) != Z_OK) {
    std::abort();
  }
  out.resize(size);
  return out;
}

velm::TByteDynArray Payload(std::uint8_t layer, std::string_view rest) {
  std::string base64;
  if (layer == 0) {
    base64 = rest;
  } else if (layer == 1) {
    base64 = velm::Base64Encode(rest);
  } else {
    base64 = velm::Base64Encode(Deflate(rest));
  }
  return velm::TByteDynArray(base64.begin(), base64.end());
}

void CheckLine(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text;
  try {
    text = velm::DecodePayload(Payload(static_cast<std::uint8_t>(data[0] % 3), rest), kTextLimit);
  } catch (const velm::Exception&) {
    return 0;  // corrupt streams and bombs are refused as expected
  }
  if (text.size() > kTextLimit) std::abort();
  for (const bool firstInFile : {true, false}) {
    std::string storage;
    try {
      std::string_view line = velm::PageLine(text, firstInFile, storage);
      velm::ReplaceNonXmlCharacters(line, storage);
      CheckLine(line);
    } catch (const velm::Exception&) {
      // A page without the end of its rows is refused.
    }
  }
  return 0;
}
