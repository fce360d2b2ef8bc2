// Conversion of console text from UTF-8 to the character set of the
// user's locale.
#pragma once

#include <string>
#include <string_view>

namespace velm::app {

// The character set of the user's locale (call after setlocale(LC_ALL, "")),
// e.g. "UTF-8" or "ANSI_X3.4-1968".
std::string LocaleCharset();

// Converts UTF-8 text to one character set. Characters the set lacks, and
// bytes that are no UTF-8, become one '?' each.
class CharsetEncoder {
 public:
  explicit CharsetEncoder(const std::string& charset);
  ~CharsetEncoder();
  CharsetEncoder(CharsetEncoder&& other) noexcept;
  CharsetEncoder& operator=(CharsetEncoder&&) = delete;
  CharsetEncoder(const CharsetEncoder&) = delete;
  CharsetEncoder& operator=(const CharsetEncoder&) = delete;

  // Appends the converted form of `utf8` to `out`.
  void Encode(std::string_view utf8, std::string& out);

 private:
  enum class Kind { kUtf8, kAscii, kLatin1, kCp1252, kIconv };
  Kind kind_ = Kind::kAscii;
  void* iconv_ = nullptr;  // iconv_t, for Kind::kIconv

  void EncodeByTable(std::string_view utf8, std::string& out) const;
  void EncodeWithIconv(std::string_view utf8, std::string& out);
};

}  // namespace velm::app
