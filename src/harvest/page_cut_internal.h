// Cutting service pages into the head and rows of the one packet the
// harvest splices together: the first page of the file gives its head and
// rows, every later page its rows alone, and the file ends with the closing
// markers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

inline constexpr std::string_view kRowDataStart = "<ROWDATA>";
inline constexpr std::string_view kRowDataEnd = "</ROWDATA>";
inline constexpr std::string_view kRowDataEmpty = "<ROWDATA/>";
// The last line of the file, closing the rows and the packet.
inline constexpr std::string_view kPacketClose = "</ROWDATA></DATAPACKET>";
static_assert(kRowDataEnd.size() == kRowDataEmpty.size() && kRowDataEnd.front() == kRowDataEmpty.front() &&
                  kRowDataEnd.back() == kRowDataEmpty.back(),
              "the end of the rows and the empty element are searched for in one pass");

// The page up to its first "</ROWDATA>"; empty when it holds none.
std::string_view StripPacketTail(std::string_view page);
// The text between the page's "<ROWDATA>" and "</ROWDATA>".
std::string_view ExtractRowData(std::string_view page);

// The line a page adds to the file: its head and rows when it is the first
// page the file receives, its rows alone otherwise. `storage` holds the line
// when it is not a plain part of the page. Raises EDBClient for a page that
// has rows but no end of them.
std::string_view PageLine(std::string_view page, bool firstInFile, std::string& storage);

// Writes the characters XML 1.0 cannot carry (controls other than tab, line
// feed and carriage return; U+FFFE and U+FFFF) as '?', so that one stray
// byte does not make the whole file unreadable. Returns how many there
// were; when there were any, `line` is rewritten into `storage`.
std::size_t ReplaceNonXmlCharacters(std::string_view& line, std::string& storage);

}  // namespace velm
