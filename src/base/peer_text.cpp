/*
 * Walks peer text one character at a time through DecodeUtf8, stepping by the length it reports,
 * so malformed bytes advance too; each function works only on its argument and returns a new
 * string.
 */
#include "base/peer_text.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace velm {
namespace {

constexpr std::string_view kCutMark = "...";

}  // namespace

std::string ControlsAsQuestionMarks(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeUtf8(utf8.data() + at, utf8.size() - at, length);
    // Malformed bytes decode to U+FFFD, which is no control, so their original bytes are copied
    // unchanged.
    if (IsControlCharacter(code)) {
      out += '?';
    } else {
      out.append(utf8.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string QuotePeerText(std::string_view utf8) {
  // One walk over at most the first kMaxQuotedPeerUnits + 1 characters:
  // the place where a cut text would end is noted on the way.
  constexpr std::size_t kKeptWhenCut = kMaxQuotedPeerUnits - kCutMark.size();
  std::string quoted;
  std::size_t units = 0;
  std::size_t cutAt = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeUtf8(utf8.data() + at, utf8.size() - at, length);
    units += code > 0xFFFF ? 2 : 1;
    // Characters beyond U+FFFF count as two UTF-16 units; cutAt marks the output while at most 197
    // units are kept, so 201 ASCII characters become 197 plus "...", exactly 200.
    if (units > kMaxQuotedPeerUnits) {
      quoted.resize(cutAt);
      quoted += kCutMark;
      return quoted;
    }
    if (IsControlCharacter(code)) {
      quoted += '?';
    } else if (code == 0xFFFD) {
      AppendUtf8(code, quoted);  // malformed bytes quoted as what they read as
    } else {
      quoted.append(utf8.substr(at, length));
    }
    if (units <= kKeptWhenCut) cutAt = quoted.size();
    at += length;
  }
  return quoted;
}

std::string UrlWithoutUserInfo(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authorityStart));
  shown += "***";
  shown += url.substr(authorityStart + at);
  return shown;
}

}  // namespace velm
