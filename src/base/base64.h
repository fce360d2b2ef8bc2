// Lenient Base64 decoding: only alphabet bytes count, everything else
// (line breaks, blanks, '=' wherever it stands, bytes >= 128) is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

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
