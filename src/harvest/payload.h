// Unwrapping of service payloads: Base64 text of a zlib stream of packet
// text in the Windows-1252 code page.
#pragma once

#include <string>

#include "registry/types.h"

namespace velm {

// The packet text (UTF-8) a payload holds. Raises EZDecompressionError with
// zlib's text for a corrupt stream, EEncodingError when text decoding yields
// nothing. A stream cut short yields what was inflated before the cut.
std::string DecodePayload(const TByteDynArray& data);

}  // namespace velm
