// Text helpers. Inside the program text is UTF-8; the system's ANSI code
// page is Windows-1252, converted with the platform's default behaviour:
// decoding never fails, encoding turns what the code page lacks into '?'.
#pragma once

#include <array>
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

// Writes the UTF-8 form of `code` (one to four bytes) at `dst`; returns the
// end of what it wrote.
inline char* PutUtf8(char32_t code, char* dst) {
  if (code < 0x80) {
    *dst++ = static_cast<char>(code);
    return dst;
  }
  if (code < 0x800) {
    *dst++ = static_cast<char>(0xC0 | code >> 6);
  } else if (code < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | code >> 12);
    *dst++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | code >> 18);
    *dst++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *dst++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  }
  *dst++ = static_cast<char>(0x80 | (code & 0x3F));
  return dst;
}

// Windows-1252 byte to its Unicode character. The five bytes the code page
// leaves undefined map to the C1 controls of the same value.
char32_t Cp1252ToUnicode(unsigned char byte);
// Unicode character to its Windows-1252 byte, or '?' when it has none.
unsigned char UnicodeToCp1252(char32_t code);

// Bytes of the UTF-8 form of Windows-1252 text.
std::size_t Cp1252AsUtf8Length(std::string_view ansi);
void AppendCp1252AsUtf8(std::string_view ansi, std::string& out);

namespace text_internal {

// Characters of bytes 0x80..0x9F; the undefined ones keep their own value.
inline constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-8 form of a byte 0x80..0xFF: its length and up to three bytes.
struct Utf8Form {
  std::uint8_t length;
  char bytes[3];
};

constexpr std::array<Utf8Form, 128> MakeCp1252HighForms() {
  std::array<Utf8Form, 128> forms{};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const unsigned code = i < 32 ? kCp1252High[i] : 0x80 + static_cast<unsigned>(i);
    Utf8Form& form = forms[i];
    if (code < 0x800) {
      form = {2, {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F)), 0}};
    } else {
      form = {3,
              {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))}};
    }
  }
  return forms;
}

inline constexpr std::array<Utf8Form, 128> kCp1252HighForms = MakeCp1252HighForms();

}  // namespace text_internal

// One Windows-1252 byte as UTF-8, for loops that convert as they copy.
inline void AppendCp1252ByteAsUtf8(unsigned char byte, std::string& out) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  const text_internal::Utf8Form& form = text_internal::kCp1252HighForms[byte - 0x80];
  out.append(form.bytes, form.length);
}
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
