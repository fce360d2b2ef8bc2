// Text that came from the other side of a connection, made fit to stand
// inside one of our messages: a hostile or broken peer must not be able to
// flood a message line, forge extra lines or send terminal commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// Quoted peer text keeps at most this many characters (UTF-16 units),
// "..." included when it is cut.
inline constexpr std::size_t kMaxQuotedPeerUnits = 200;

// True for the C0 controls, DEL and the C1 controls.
constexpr bool IsControlCharacter(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Every control character of `utf8` as '?'; other bytes, malformed ones
// included, stay as they are.
std::string ControlsAsQuestionMarks(std::string_view utf8);

// Peer text for a message: controls as '?', bytes that are no UTF-8 as
// U+FFFD, cut to kMaxQuotedPeerUnits ending in "..." when longer. Only the
// kept part is read, so a text of any size costs no more than the quote.
std::string QuotePeerText(std::string_view utf8);

// A URL for a message: user information before the host ("user:secret@")
// shows as "***@".
std::string UrlWithoutUserInfo(std::string_view url);

}  // namespace velm
