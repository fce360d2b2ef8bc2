// Text values: character references, Windows-1252 and UTF-16 measured text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm::datapacket {

// Length of the leading run of `text` that needs no decoding: ASCII bytes
// other than '&'. Looks at eight bytes at a time.
std::size_t PlainTextRun(std::string_view text);

// Resolves references and converts each UTF-8 sequence to Windows-1252,
// appending to `out`.
void DecodeAnsiText(std::string_view raw, std::string& out);
// The same written at `dst`, which has room for raw.size() bytes; returns
// the end of what it wrote.
char* PutAnsiText(std::string_view raw, char* dst);

// A decoded byte becomes at most this many bytes of UTF-8 in wide text.
constexpr std::size_t kWideTextGrowth = 3;

// Resolves references (numeric ones give one UTF-16 unit); appends UTF-8 to
// `out` and returns the length in UTF-16 units.
std::size_t DecodeWideText(std::string_view raw, std::string& out);
// The same written at `dst`, which has room for kWideTextGrowth times
// raw.size() bytes; returns the end of what it wrote and adds the length in
// UTF-16 units to `units`.
char* PutWideText(std::string_view raw, char* dst, std::size_t& units);

}  // namespace velm::datapacket
