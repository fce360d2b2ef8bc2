#include "base/peer_text.h"

#include <algorithm>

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
  const std::size_t whole = Utf8PrefixOfUnits(utf8, kMaxQuotedPeerUnits + 1, SplitPair::kLeaveOut);
  if (whole == utf8.size() && Utf16Length(utf8) <= kMaxQuotedPeerUnits) return ControlsAsQuestionMarks(utf8);
  const std::size_t kept =
      Utf8PrefixOfUnits(utf8, kMaxQuotedPeerUnits - kCutMark.size(), SplitPair::kLeaveOut);
  std::string quoted = ControlsAsQuestionMarks(utf8.substr(0, kept));
  quoted += kCutMark;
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
