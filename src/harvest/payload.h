// Unwrapping of service payloads: Base64 text of a zlib stream of packet
// text in the Windows-1252 code page.
#pragma once

#include <cstddef>
#include <string>

#include "registry/types.h"

namespace velm {

// The most packet text one payload may hold, as much as the largest
// response the transport takes: a small stream that inflates beyond it is
// a bomb, not a page of reports.
inline constexpr std::size_t kMaxPacketTextBytes = std::size_t{256} << 20;

// The packet text (UTF-8) a payload holds. Raises EZDecompressionError with
// zlib's text for a corrupt stream, or saying the payload is too large once
// the text passes `maxTextBytes`; EEncodingError when text decoding yields
// nothing. A stream cut short yields what was inflated before the cut.
std::string DecodePayload(const TByteDynArray& data, std::size_t maxTextBytes = kMaxPacketTextBytes);

}  // namespace velm
