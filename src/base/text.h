// Text helpers. Inside the program text is UTF-8; the system's ANSI code
// page is Windows-1252, converted with the platform's default behaviour:
// decoding never fails, encoding turns what the code page lacks into '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// Decodes one UTF-8 sequence at `p` (at most `avail` bytes). Returns the code
// point, or U+FFFD for a malformed sequence; `length` receives the bytes used
// (at least 1).
char32_t DecodeUtf8(const char* p, std::size_t avail, std::size_t& length);

void AppendUtf8(char32_t code, std::string& out);

// Windows-1252 byte to its Unicode character. The five bytes the code page
// leaves undefined map to the C1 controls of the same value.
char32_t Cp1252ToUnicode(unsigned char byte);
// Unicode character to its Windows-1252 byte, or '?' when it has none.
unsigned char UnicodeToCp1252(char32_t code);

// Bytes of the UTF-8 form of Windows-1252 text.
std::size_t Cp1252AsUtf8Length(std::string_view ansi);
void AppendCp1252AsUtf8(std::string_view ansi, std::string& out);
std::string Cp1252ToUtf8(std::string_view ansi);
std::string Utf8ToCp1252(std::string_view utf8);

// UTF-16 code units of the character that a UTF-8 byte starts: 2 for a
// four-byte sequence, 0 for a continuation byte, 1 for every other byte.
constexpr std::size_t Utf16UnitsOfLead(unsigned char lead) {
  return (lead & 0xC0) == 0x80 ? 0 : lead >= 0xF0 ? 2 : 1;
}

// Length of `utf8` counted in UTF-16 code units.
std::size_t Utf16Length(std::string_view utf8);

// What happens to a character of two UTF-16 units when the limit falls
// between them: half of it cannot stand in UTF-8.
enum class SplitPair { kTakeWhole, kLeaveOut };

// Bytes of `utf8` that hold its first `units` UTF-16 code units, never
// splitting a character. Continuation bytes a malformed sequence leaves
// behind count with it.
std::size_t Utf8PrefixOfUnits(std::string_view utf8, std::size_t units, SplitPair atLimit);

// Simple case folding of one character (the lower-case form), covering the
// Latin, Greek and Cyrillic letters that field names use.
char32_t FoldCase(char32_t code);
// Compares two UTF-8 texts without regard to letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
int CompareIgnoreCase(std::string_view a, std::string_view b);

// ASCII letters to lower case; every other byte stays.
inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToLowerAscii(std::string_view text);

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace velm
