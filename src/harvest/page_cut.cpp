#include "harvest/page_cut_internal.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where the first of `markers` stands in `text`, or npos. All markers have
// one length and share their first and last byte, so sixteen places at a
// time are tested for those two bytes and only the few that have both are
// compared whole: string_view::find stops at every '<', and a page has one
// before every row.
std::size_t FindFirstMarker(std::string_view text, std::initializer_list<std::string_view> markers) {
  const std::string_view shape = *markers.begin();
  const std::size_t length = shape.size();
  if (text.size() < length) return std::string_view::npos;
  const auto isMarkerAt = [&](std::size_t at) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view marker) { return text.substr(at, length) == marker; });
  };
  const std::size_t lastStart = text.size() - length;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(shape.front());
  const __m128i last = _mm_set1_epi8(shape.back());
  constexpr std::size_t kBlock = 16;
  for (; at + kBlock - 1 <= lastStart; at += kBlock) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + length - 1));
    auto candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(candidates));
      if (isMarkerAt(start)) return start;
    }
  }
#endif
  for (; at <= lastStart; ++at) {
    if (isMarkerAt(at)) return at;
  }
  return std::string_view::npos;
}

std::size_t FindMarker(std::string_view text, std::string_view marker) {
  return FindFirstMarker(text, {marker});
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
  // The empty element counts only before the end, so the first of the two
  // decides (neither can start inside the other).
  const std::size_t marker = FindFirstMarker(page, {kRowDataEnd, kRowDataEmpty});
  if (marker != std::string_view::npos && page.substr(marker).starts_with(kRowDataEmpty)) {
    // No rows; a first page still gives the file its head, opened the way a
    // page with rows would open it.
    if (!firstInFile) return {};
    storage.assign(page.substr(0, marker)).append(kRowDataStart);
    return storage;
  }
  const std::size_t rowsEnd = marker;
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
