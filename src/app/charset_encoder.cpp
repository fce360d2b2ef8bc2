#include "app/charset_encoder.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/char_class.h"
#include "base/text.h"

namespace velm::app {

namespace {

// "utf-8", "UTF8" and "utf_8" name the same set: the key keeps the letters
// and digits, in lower case.
std::string NormalisedCharsetName(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (IsAsciiLetter(c) || IsDigit(c)) key += ToLowerAscii(c);
  }
  return key;
}

// Converted bytes gather here before they join the output.
constexpr std::size_t kIconvChunkSize = 256;

iconv_t ToIconv(void* handle) {
  return static_cast<iconv_t>(handle);
}

// The UTF-8 sequence at `p` is the replacement character itself, not a
// malformed sequence that decodes to it.
bool IsReplacementCharacter(const char* p, std::size_t length) {
  return length == 3 && std::memcmp(p, "\xEF\xBF\xBD", 3) == 0;
}

}  // namespace

std::string LocaleCharset() {
  const char* charset = nl_langinfo(CODESET);
  return charset != nullptr && *charset != '\0' ? charset : "ANSI_X3.4-1968";
}

CharsetEncoder::CharsetEncoder(const std::string& charset) {
  const std::string key = NormalisedCharsetName(charset);
  if (key == "utf8") {
    kind_ = Kind::kUtf8;
  } else if (key == "ansix341968" || key == "ascii" || key == "usascii") {
    kind_ = Kind::kAscii;
  } else if (key == "iso88591" || key == "latin1") {
    kind_ = Kind::kLatin1;
  } else if (key == "cp1252" || key == "windows1252") {
    kind_ = Kind::kCp1252;
  } else if (const iconv_t handle = iconv_open(charset.c_str(), "UTF-8");
             handle != reinterpret_cast<iconv_t>(-1)) {
    kind_ = Kind::kIconv;
    iconv_ = handle;
  } else {
    // A set the system cannot convert to: plain ASCII is safe in all of them.
    kind_ = Kind::kAscii;
  }
}

CharsetEncoder::~CharsetEncoder() {
  if (iconv_ != nullptr) iconv_close(ToIconv(iconv_));
}

CharsetEncoder::CharsetEncoder(CharsetEncoder&& other) noexcept
    : kind_(other.kind_), iconv_(std::exchange(other.iconv_, nullptr)) {}

void CharsetEncoder::Encode(std::string_view utf8, std::string& out) {
  if (kind_ == Kind::kIconv) {
    EncodeWithIconv(utf8, out);
  } else {
    EncodeByTable(utf8, out);
  }
}

void CharsetEncoder::EncodeByTable(std::string_view utf8, std::string& out) const {
  out.reserve(out.size() + utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeUtf8(utf8.data() + i, utf8.size() - i, length);
    const bool malformed = code == 0xFFFD && !IsReplacementCharacter(utf8.data() + i, length);
    if (malformed) {
      out += '?';
    } else if (kind_ == Kind::kUtf8) {
      out.append(utf8.data() + i, length);
    } else if (kind_ == Kind::kCp1252) {
      out += static_cast<char>(UnicodeToCp1252(code));
    } else {
      const char32_t limit = kind_ == Kind::kLatin1 ? 0x100 : 0x80;
      out += code < limit ? static_cast<char>(code) : '?';
    }
    i += length;
  }
}

void CharsetEncoder::EncodeWithIconv(std::string_view utf8, std::string& out) {
  const iconv_t handle = ToIconv(iconv_);
  char chunk[kIconvChunkSize];
  // Writes the shift sequence back to the initial state, so that a '?' or
  // the next write starts from a known state.
  const auto resetState = [&] {
    char* to = chunk;
    std::size_t toLeft = sizeof chunk;
    iconv(handle, nullptr, nullptr, &to, &toLeft);
    out.append(chunk, static_cast<std::size_t>(to - chunk));
  };
  char* from = const_cast<char*>(utf8.data());
  std::size_t fromLeft = utf8.size();
  while (fromLeft > 0) {
    char* to = chunk;
    std::size_t toLeft = sizeof chunk;
    const std::size_t result = iconv(handle, &from, &fromLeft, &to, &toLeft);
    out.append(chunk, static_cast<std::size_t>(to - chunk));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: a character the set lacks, or bytes that are no UTF-8.
    std::size_t length = 0;
    DecodeUtf8(from, fromLeft, length);
    from += length;
    fromLeft -= length;
    resetState();
    out += '?';
  }
  resetState();
}

}  // namespace velm::app
