#include "base/base64.h"

#include <array>
#include <cstdint>

namespace velm {
namespace {

constexpr std::uint8_t kSkip = kBase64NoValue;
constexpr const auto& kDecode = base64_internal::kValueTable;
constexpr char kEncode[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void Base64DecodeAppend(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3 + 3);
  char* dst = out.data() + start;

  // Fast path: four alphabet bytes in a row, the common case of clean text.
  std::uint32_t acc = 0;
  int count = 0;
  while (p < end) {
    if (count == 0 && end - p >= 4) {
      const std::uint32_t a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]],
                          d = kDecode[p[3]];
      if ((a | b | c | d) < 64) {  // kSkip has the high bit set
        const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
        dst[0] = static_cast<char>(v >> 16);
        dst[1] = static_cast<char>(v >> 8);
        dst[2] = static_cast<char>(v);
        dst += 3;
        p += 4;
        continue;
      }
    }
    const std::uint8_t value = kDecode[*p++];
    if (value == kSkip) continue;
    acc = acc << 6 | value;
    if (++count == 4) {
      *dst++ = static_cast<char>(acc >> 16);
      *dst++ = static_cast<char>(acc >> 8);
      *dst++ = static_cast<char>(acc);
      acc = 0;
      count = 0;
    }
  }
  if (count == 2) {
    *dst++ = static_cast<char>(acc >> 4);
  } else if (count == 3) {
    *dst++ = static_cast<char>(acc >> 10);
    *dst++ = static_cast<char>(acc >> 2);
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

void Base64EncodeAppend(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  out.reserve(out.size() + (n + 2) / 3 * 4);
  for (; n >= 3; n -= 3, p += 3) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += kEncode[v >> 6 & 63];
    out += kEncode[v & 63];
  }
  if (n == 1) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16;
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += "==";
  } else if (n == 2) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8;
    out += kEncode[v >> 18];
    out += kEncode[v >> 12 & 63];
    out += kEncode[v >> 6 & 63];
    out += '=';
  }
}

}  // namespace velm
