// Lenient Base64 decoding: only alphabet bytes count, everything else
// (line breaks, blanks, '=' wherever it stands, bytes >= 128) is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// The value of a byte of the Base64 alphabet, kBase64NoValue for any other.
inline constexpr std::uint8_t kBase64NoValue = 0xFF;

namespace base64_internal {
constexpr std::array<std::uint8_t, 256> MakeValueTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kBase64NoValue;
  for (int i = 0; i < 26; ++i) {
    table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(i);
    table[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kValueTable = MakeValueTable();
}  // namespace base64_internal

constexpr std::uint8_t Base64Value(char c) {
  return base64_internal::kValueTable[static_cast<unsigned char>(c)];
}

// Room for the decoded bytes of `textBytes` bytes of Base64 text.
constexpr std::size_t Base64DecodedBound(std::size_t textBytes) {
  return textBytes / 4 * 3 + 3;
}

// Writes the decoded bytes of `text` to `out`, which has room for
// Base64DecodedBound(text.size()) bytes; returns how many it wrote.
std::size_t Base64DecodeInto(std::string_view text, char* out);

// Appends the decoded bytes of `text` to `out`. A trailing remainder of two
// values yields one byte, of three values two bytes, of one value nothing.
void Base64DecodeAppend(std::string_view text, std::string& out);

inline std::string Base64Decode(std::string_view text) {
  std::string out;
  Base64DecodeAppend(text, out);
  return out;
}

// Standard Base64 with padding, no line breaks.
void Base64EncodeAppend(std::string_view bytes, std::string& out);

inline std::string Base64Encode(std::string_view bytes) {
  std::string out;
  Base64EncodeAppend(bytes, out);
  return out;
}

}  // namespace velm
