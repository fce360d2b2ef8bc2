#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/word_scan.h"

namespace velm {

using text_internal::kCp1252High;

char32_t DecodeUtf8(const char* p, std::size_t avail, std::size_t& length) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char lead = s[0];
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t code;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= avail || (s[i] & 0xC0) != 0x80) {
      length = i;
      return 0xFFFD;
    }
    code = code << 6 | (s[i] & 0x3Fu);
  }
  length = need;
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  return code;
}

void AppendUtf8(char32_t code, std::string& out) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(PutUtf8(code, bytes) - bytes));
}

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

unsigned char UnicodeToCp1252(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<unsigned char>(code);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == code) return static_cast<unsigned char>(0x80 + i);
  }
  return '?';
}

void AppendCp1252AsUtf8(std::string_view ansi, std::string& out) {
  // Room for the worst case (three bytes a byte) up front, trimmed at the end.
  const std::size_t start = out.size();
  out.resize(start + ansi.size() * 3);
  char* dst = out.data() + start;
  const char* p = ansi.data();
  const char* const end = p + ansi.size();
  while (p < end) {
    // ASCII runs are copied as they are; only high bytes need the table.
    const std::size_t run = AsciiRun(std::string_view(p, static_cast<std::size_t>(end - p)));
    std::memcpy(dst, p, run);
    dst += run;
    p += run;
    if (p == end) break;
    const auto byte = static_cast<unsigned char>(*p++);
    if (byte < 0x80) {
      *dst++ = static_cast<char>(byte);
    } else {
      const text_internal::Utf8Form& form = text_internal::kCp1252HighForms[byte - 0x80];
      std::memcpy(dst, form.bytes, 3);
      dst += form.length;
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  AppendCp1252AsUtf8(ansi, out);
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length;
    const char32_t code = DecodeUtf8(utf8.data() + i, utf8.size() - i, length);
    out += static_cast<char>(UnicodeToCp1252(code));
    i += length;
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) units += Utf16UnitsOfLead(static_cast<unsigned char>(c));
  return units;
}

std::size_t Utf8PrefixOfUnits(std::string_view utf8, std::size_t units, SplitPair atLimit) {
  std::size_t bytes = 0;
  while (bytes < utf8.size() && units > 0) {
    const auto lead = static_cast<unsigned char>(utf8[bytes]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t width = length == 4 ? 2 : 1;
    if (width > units && atLimit == SplitPair::kLeaveOut) break;
    units -= std::min(units, width);
    bytes = std::min(utf8.size(), bytes + length);
    while (bytes < utf8.size() && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return bytes;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, shifted in two ranges.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                 // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t la, lb;
    const char32_t ca = FoldCase(DecodeUtf8(a.data() + i, a.size() - i, la));
    const char32_t cb = FoldCase(DecodeUtf8(b.data() + j, b.size() - j, lb));
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return CompareIgnoreCase(a, b) == 0;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace velm
