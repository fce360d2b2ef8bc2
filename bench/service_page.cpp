/*
 * Builds one page of reports as the service sends it: a generated 100-report packet with long
 * descriptions, converted to Windows-1252, zlib-compressed and Base64-encoded in CR LF lines. It
 * is built on first use and kept in a static, so every call returns the same object.
 */
#include "service_page.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

#include "base/base64.h"
#include "base/text.h"
#include "packet_generator.h"

namespace velm::bench {
namespace {

constexpr std::size_t kReportsPerPage = 100;
// Service pages carry longer descriptions than the converter's test
// packets: about 115 KB of packet text per page of 100 reports.
constexpr std::size_t kServiceDescriptionSentences = 20;

std::string Compress(const std::string& bytes) {
  // Sizes the buffer with compressBound, then shrinks it to the length compress2 reports.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

TByteDynArray Base64Lines(const std::string& bytes) {
  const std::string base64 = Base64Encode(bytes);
  TByteDynArray out;
  // 76-character lines with CR LF between them but not after the last: 200 characters give 76, 76
  // and 48.
  for (std::size_t i = 0; i < base64.size(); i += 76) {
    if (i > 0) out.insert(out.end(), {'\r', '\n'});
    const std::string_view line = std::string_view(base64).substr(i, 76);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace

const ServicePage& RealisticServicePage() {
  static const ServicePage page = [] {
    ServicePage p;
    p.ansi = Utf8ToCp1252(GeneratePacket(kReportsPerPage, kDefaultSeed, kServiceDescriptionSentences));
    p.compressed = Compress(p.ansi);
    p.payload = Base64Lines(p.compressed);
    return p;
  }();
  return page;
}

}  // namespace velm::bench
