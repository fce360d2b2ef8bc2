// Quoting the response line a parse error points at.
#pragma once

#include <string>
#include <string_view>

namespace velm {

// Line `lineNumber` (counted from 1) of the response body, decoded to UTF-8
// from the body's own encoding and cut after its first 40 UTF-16 code
// units; empty when the body has fewer lines.
std::string QuoteSourceLine(std::string_view body, int lineNumber);

}  // namespace velm
