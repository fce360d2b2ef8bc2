#include "harvest/page_cut_internal.h"

#include <algorithm>
#include <cstddef>

#include "base/exception.h"
#include "datapacket/format.h"

namespace velm {
namespace {

// Bytes of `text` that hold its first `units` UTF-16 code units. A
// character that needs two units is taken whole even when only its first
// unit is asked for, since half of it cannot stand in UTF-8.
std::size_t Utf8PrefixOfUnits(std::string_view text, std::size_t units) {
  std::size_t bytes = 0;
  while (bytes < text.size() && units > 0) {
    const auto lead = static_cast<unsigned char>(text[bytes]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units -= std::min<std::size_t>(units, length == 4 ? 2 : 1);
    bytes = std::min(text.size(), bytes + length);
    // Continuation bytes a malformed sequence leaves behind count with it.
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return bytes;
}

// A page that is no complete packet: its rows cannot be told from its
// head, so it is refused as the record set would refuse it.
[[noreturn]] void RaiseIncompletePage() {
  throw EDBClient(datapacket::FailureMessage(datapacket::kErrMismatch), datapacket::kErrMismatch);
}

}  // namespace

std::string_view StripPacketTail(std::string_view page) {
  const std::size_t end = page.find(kRowDataEnd);
  return end == std::string_view::npos ? std::string_view() : page.substr(0, end);
}

std::string_view ExtractRowData(std::string_view page) {
  const std::size_t start = page.find(kRowDataStart);
  if (start != std::string_view::npos) return StripPacketTail(page.substr(start + kRowDataStart.size()));
  return StripPacketTail(page.substr(Utf8PrefixOfUnits(page, 8)));
}

// The page is searched for the end of its rows once; an empty ROWDATA
// element counts only before that end (rows of a packet never hold the
// element as text).
std::string_view PageLine(std::string_view page, bool firstInFile, std::string& storage) {
  const std::size_t rowsEnd = page.find(kRowDataEnd);
  const std::size_t emptyAt = page.substr(0, rowsEnd).find(kRowDataEmpty);
  if (emptyAt != std::string_view::npos) {
    // No rows; a first page still gives the file its head, opened the way a
    // page with rows would open it.
    if (!firstInFile) return {};
    storage.assign(page.substr(0, emptyAt)).append(kRowDataStart);
    return storage;
  }
  if (rowsEnd == std::string_view::npos) RaiseIncompletePage();
  return firstInFile ? StripPacketTail(page) : ExtractRowData(page);
}

}  // namespace velm
