#include "harvest/page_cut_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/exception.h"
#include "base/text.h"
#include "base/word_scan.h"
#include "datapacket/format.h"

namespace velm {
namespace {

// Without a start marker the rows are cut as if one stood just before the
// page: they begin the marker's length less one characters (UTF-16 units) in.
constexpr std::size_t kRowsStartWithoutMarker = kRowDataStart.size() - 1;

// A page that is no complete packet: its rows cannot be told from its
// head, so it is refused as the record set would refuse it.
[[noreturn]] void RaiseIncompletePage() {
  throw EDBClient(datapacket::FailureMessage(datapacket::kErrMismatch), datapacket::kErrMismatch);
}

// Length of the character at `at` when XML cannot carry it, else 0. The
// text is UTF-8 that came from Windows-1252, so no other forbidden
// character can occur; the two noncharacters are checked all the same.
std::size_t NonXmlCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
  if (byte == 0xEF && text.substr(at + 1, 2) == "\xBF\xBE") return 3;
  if (byte == 0xEF && text.substr(at + 1, 2) == "\xBF\xBF") return 3;
  return 0;
}

// The first byte at or after `at` that may start a character XML cannot
// carry: a control character (tab, line feed and carriage return among
// them) or the lead byte of the noncharacters. Pages have few of either, so
// they are passed sixteen bytes at a time.
std::size_t NextSuspectByte(std::string_view text, std::size_t at) {
  constexpr StopBytes kSuspects{.bytes = {'\xEF'}, .count = 1, .below = 0x20};
  return at + StopRunLength<kSuspects>(text.substr(at));
}

// Where `marker` first stands in `text`, or npos. memmem skips through the
// text by pairs of bytes, while string_view::find stops at every '<', and a
// page has one before every row and value.
std::size_t FindMarker(std::string_view text, std::string_view marker) {
  const void* found = memmem(text.data(), text.size(), marker.data(), marker.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

std::size_t ReplaceNonXmlCharacters(std::string_view& line, std::string& storage) {
  std::size_t replaced = 0;
  std::string cleaned;
  std::size_t copiedUpTo = 0;
  for (std::size_t at = 0; (at = NextSuspectByte(line, at)) < line.size(); ++at) {
    const std::size_t length = NonXmlCharacterLength(line, at);
    if (length == 0) continue;
    if (replaced++ == 0) cleaned.reserve(line.size());
    cleaned.append(line.substr(copiedUpTo, at - copiedUpTo));
    cleaned += '?';
    at += length - 1;
    copiedUpTo = at + 1;
  }
  if (replaced == 0) return 0;
  cleaned.append(line.substr(copiedUpTo));
  storage = std::move(cleaned);
  line = storage;
  return replaced;
}

std::string_view StripPacketTail(std::string_view page) {
  const std::size_t end = FindMarker(page, kRowDataEnd);
  return end == std::string_view::npos ? std::string_view() : page.substr(0, end);
}

std::string_view ExtractRowData(std::string_view page) {
  const std::size_t start = FindMarker(page, kRowDataStart);
  if (start != std::string_view::npos) return StripPacketTail(page.substr(start + kRowDataStart.size()));
  return StripPacketTail(
      page.substr(Utf8PrefixOfUnits(page, kRowsStartWithoutMarker, SplitPair::kTakeWhole)));
}

// The page is searched for the end of its rows once; an empty ROWDATA
// element counts only before that end (rows of a packet never hold the
// element as text).
std::string_view PageLine(std::string_view page, bool firstInFile, std::string& storage) {
  const std::size_t rowsEnd = FindMarker(page, kRowDataEnd);
  const std::size_t emptyAt = FindMarker(page.substr(0, rowsEnd), kRowDataEmpty);
  if (emptyAt != std::string_view::npos) {
    // No rows; a first page still gives the file its head, opened the way a
    // page with rows would open it.
    if (!firstInFile) return {};
    storage.assign(page.substr(0, emptyAt)).append(kRowDataStart);
    return storage;
  }
  if (rowsEnd == std::string_view::npos) RaiseIncompletePage();
  if (firstInFile) return page.substr(0, rowsEnd);
  // A start marker before the end: the first end after it is the one found
  // above (the marker holds no '<' past its first byte).
  const std::size_t start = FindMarker(page.substr(0, rowsEnd), kRowDataStart);
  if (start == std::string_view::npos) return ExtractRowData(page);
  const std::size_t rowsStart = start + kRowDataStart.size();
  return page.substr(rowsStart, rowsEnd - rowsStart);
}

}  // namespace velm
