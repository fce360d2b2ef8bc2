/*
 * Starts reading a packet: it makes the text zero-terminated, settles its encoding, skips any XML
 * declaration and reads the opening elements up to the FIELDS list or ROWDATA. Text with a UTF-8
 * byte order mark is kept as it is. Other text is re-encoded from Windows-1252 into ownBuffer
 * unless it is declared UTF-8 and also well-formed, so later stages see only UTF-8.
 */
#include "datapacket/reader_stages_internal.h"

#include <cstring>

#include "base/text.h"
#include "base/word_scan.h"

namespace velm::datapacket {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

// Without a byte order mark the declaration decides: UTF-8 only when it
// says so and the whole buffer is well-formed UTF-8, else Windows-1252.
bool TDATAPACKET_READ::Impl::DeclaredUtf8(const char* declBegin) const {
  const char* q = declBegin;
  while (*q != '\0' && !(*q == '?' && *SkipSpace(q + 1) == '>')) ++q;
  std::vector<Attribute> attrs;
  SplitAttributes(declBegin, q, attrs);
  for (const auto& attr : attrs) {
    if (EqualsIgnoreAsciiCase(attr.name, "encoding") && EqualsIgnoreAsciiCase(attr.value, "UTF-8")) {
      return true;
    }
  }
  return false;
}

bool TDATAPACKET_READ::Impl::WellFormedUtf8() const {
  // Checks from p, which is past any leading space, to bufferEnd. ASCII runs are skipped in bulk,
  // and any sequence that decodes to 0xFFFD counts as malformed.
  for (const char* q = p; q < bufferEnd;) {
    q += AsciiRun(std::string_view(q, static_cast<std::size_t>(bufferEnd - q)));
    if (q == bufferEnd) break;
    std::size_t length;
    if (DecodeUtf8(q, static_cast<std::size_t>(bufferEnd - q), length) == 0xFFFD) return false;
    q += length;
  }
  return true;
}

void TDATAPACKET_READ::Impl::ConvertFromAnsi() {
  // Built apart and moved in afterwards because p may point into ownBuffer itself when ReadHeader
  // copied the input.
  std::string converted;
  AppendCp1252AsUtf8(std::string_view(p, static_cast<std::size_t>(bufferEnd - p)), converted);
  converted += '\0';
  ownBuffer = std::move(converted);
  p = ownBuffer.data();
  // The source ends before the first zero byte, so this finds the appended terminator.
  bufferEnd = static_cast<const char*>(std::memchr(p, '\0', ownBuffer.size()));
}

std::uint16_t TDATAPACKET_READ::Impl::ReadHeader(const char* buffer, std::size_t length) {
  // Input that is empty or does not end in a zero byte is copied with one appended, so every later
  // scan can stop at a terminator.
  if (length == 0 || buffer[length - 1] != '\0') {
    ownBuffer.assign(buffer, length);
    ownBuffer += '\0';
    buffer = ownBuffer.data();
    length = ownBuffer.size();
  }
  p = buffer;
  // The first zero byte ends the text; nothing after it is ever read.
  bufferEnd = static_cast<const char*>(std::memchr(buffer, '\0', length));
  const bool bom = std::string_view(buffer, length).starts_with(kUtf8Bom);
  if (bom) p += kUtf8Bom.size();
  p = SkipSpace(p);
  if (*p != '<') return kErrMismatch;
  const char* afterLt = SkipSpace(p + 1);
  if (!bom) {
    // For example, encoding="utf-8" over valid UTF-8 keeps the bytes as they are; the same
    // declaration over a lone 0xE9 byte, or no declaration at all, forces conversion.
    const bool utf8 = *afterLt == '?' && DeclaredUtf8(afterLt + 1) && WellFormedUtf8();
    if (!utf8) {
      ConvertFromAnsi();
      // The old pointers point into the replaced text, so both are found again in the converted
      // copy.
      p = SkipSpace(p);
      afterLt = SkipSpace(p + 1);
    }
  }
  if (*afterLt == '?') {
    p = afterLt + 1;
    if (const auto rc = SkipDeclaration(); rc != kOk) return rc;
  }
  Token token;
  if (const auto rc = Read(token); rc != kOk) return rc;
  if (token.kind != Token::kStart) return kErrMismatch;
  if (IsPrefixOf(token.name, "DATAPACKET")) {
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind != Token::kStart) return kErrMismatch;
  }
  // Level 0 exists on both successful paths, including packets that have only ROWDATA.
  levels.emplace_back();
  if (IsPrefixOf(token.name, "METADATA")) {
    if (const auto rc = Read(token); rc != kOk) return rc;
    if (token.kind == Token::kEnd || !IsPrefixOf(token.name, "FIELDS")) return kErrMismatch;
    if (token.Closed()) levels[0].listEnded = true;  // no FIELD inside
    levels[0].listElementDepth = depth;
    return kOk;
  }
  if (IsPrefixOf(token.name, "ROWDATA")) {
    // A packet without METADATA goes straight to its rows; the flag records that no fields were
    // described.
    noMetadata = true;
    return kOk;
  }
  return kErrMismatch;
}

}  // namespace velm::datapacket
