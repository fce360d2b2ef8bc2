#include "harvest/page_cut_internal.h"

#include <cstddef>

#include "base/exception.h"
#include "base/text.h"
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

}  // namespace

std::string_view StripPacketTail(std::string_view page) {
  const std::size_t end = page.find(kRowDataEnd);
  return end == std::string_view::npos ? std::string_view() : page.substr(0, end);
}

std::string_view ExtractRowData(std::string_view page) {
  const std::size_t start = page.find(kRowDataStart);
  if (start != std::string_view::npos) return StripPacketTail(page.substr(start + kRowDataStart.size()));
  return StripPacketTail(
      page.substr(Utf8PrefixOfUnits(page, kRowsStartWithoutMarker, SplitPair::kTakeWhole)));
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
