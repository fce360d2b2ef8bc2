// Text values as CSV fields and JSON strings. Text reaches the writers in
// the encoding it is stored in and always leaves as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velm::app {

// Single-byte text is stored in Windows-1252; everything else is UTF-8.
enum class TextEncoding { kUtf8, kCp1252 };

// Appends `bytes` as one CSV field, quoted when it holds ',', '"', CR or LF.
// The special bytes are ASCII, so the test and the quote doubling work on
// Windows-1252 bytes as well as on UTF-8; conversion happens while copying.
void AppendCsvText(std::string_view bytes, TextEncoding encoding, std::string& out);

// Appends `bytes` as a JSON string literal, quotes included.
void AppendJsonText(std::string_view bytes, TextEncoding encoding, std::string& out);

// Appends the shortest text that reads back to `value`, exactly as
// std::to_chars(first, last, value) writes it. Values with a few decimal
// places, the usual ones, are written without its general search.
void AppendShortestDouble(double value, std::string& out);

// '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)?: the shape of a canonical decimal.
bool IsJsonNumber(std::string_view text);

}  // namespace velm::app
