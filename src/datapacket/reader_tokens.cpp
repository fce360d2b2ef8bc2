#include "datapacket/reader_stages_internal.h"

#include <cstring>

#include "base/word_scan.h"

namespace velm::datapacket {
namespace {

// The end of an attribute value, and what makes a value need decoding.
constexpr StopBytes kQuoteOrDecodeStops{.bytes = {'"', '&'}, .count = 2, .high = true};

// The first '=' in [p, end), or end.
const char* FindEquals(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    if (const std::uint64_t marked = MarkByte(LoadWord(p), '='); marked != 0) return p + FirstMarked(marked);
  }
  while (p < end && *p != '=') ++p;
  return p;
}

}  // namespace

void SplitAttributes(const char* p, const char* end, std::vector<Attribute>& out) {
  out.clear();
  if (p == nullptr) return;
  for (;;) {
    while (p < end && IsCharClass(*p, kCharControlSpace)) ++p;
    if (p >= end) return;
    const char* nameBegin = p;
    // The area holds no '>', so the name runs to the next '='. Names are
    // a few bytes long: a word or two beats a call to memchr.
    const char* eq = FindEquals(p, end);
    if (eq == end) return;
    const char* nameEnd = eq;
    while (nameEnd > nameBegin && IsCharClass(nameEnd[-1], kCharControlSpace)) --nameEnd;
    p = eq + 1;
    while (p < end && IsCharClass(*p, kCharControlSpace)) ++p;
    if (p >= end || *p != '"') return;
    const char* valueBegin = p + 1;
    // One scan finds the closing quote of a value without references and
    // high bytes, or else how much of it needs no decoding.
    const std::string_view rest(valueBegin, static_cast<std::size_t>(end - valueBegin));
    const std::size_t stop = StopRunLength<kQuoteOrDecodeStops>(rest);
    const bool plain = stop < rest.size() && rest[stop] == '"';
    const auto* close =
        plain ? valueBegin + stop
              : static_cast<const char*>(std::memchr(valueBegin + stop, '"', rest.size() - stop));
    if (close == nullptr) return;
    out.push_back({std::string_view(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)),
                   std::string_view(valueBegin, static_cast<std::size_t>(close - valueBegin)), false, stop});
    p = close + 1;
  }
}

const Attribute* FindAttribute(const std::vector<Attribute>& attrs, std::string_view name) {
  for (const auto& attr : attrs) {
    if (attr.name == name) return &attr;
  }
  return nullptr;
}

Attribute* TakeAttribute(std::vector<Attribute>& attrs, std::string_view name) {
  for (auto& attr : attrs) {
    if (!attr.used && attr.name == name) {
      attr.used = true;
      return &attr;
    }
  }
  return nullptr;
}

std::uint16_t TDATAPACKET_READ::Impl::SkipDeclaration() {
  for (;;) {
    while (*p != '?' && *p != '\0') ++p;
    if (*p == '\0') return kErrMismatch;
    const char* q = SkipSpace(p + 1);
    if (*q == '>') {
      p = q + 1;
      return kOk;
    }
    ++p;
  }
}

std::uint16_t TDATAPACKET_READ::Impl::SkipComment() {
  for (;;) {
    while (*p != '-' && *p != '\0') ++p;
    if (*p == '\0') return kErrMismatch;
    const char* q = SkipSpace(p + 1);
    if (*q == '-') {
      q = SkipSpace(q + 1);
      if (*q == '>') {
        p = q + 1;
        return kOk;
      }
    }
    ++p;
  }
}

std::string_view TDATAPACKET_READ::Impl::ScanName() {
  const char* begin = p;
  while (!IsCharClass(*p, kCharNameStop)) ++p;
  return {begin, static_cast<std::size_t>(p - begin)};
}

std::uint16_t TDATAPACKET_READ::Impl::ReadEndTag(Token& token) {
  p = SkipSpace(p);
  token.kind = Token::kEnd;
  token.leaf = false;
  token.name = ScanName();
  token.attrBegin = token.attrEnd = nullptr;
  p = SkipSpace(p);
  if (*p != '>') return kErrMismatch;
  ++p;
  if (depth == 0 || stack[static_cast<std::size_t>(depth - 1)] != token.name) return kErrMismatch;
  --depth;
  return kOk;
}

std::uint16_t TDATAPACKET_READ::Impl::ReadStartTag(Token& token) {
  if (depth >= kMaxOpenElements) return kErrMismatch;
  token.name = ScanName();
  token.attrBegin = token.attrEnd = nullptr;
  token.text = {};
  if (*p == ' ') {
    // The attribute area runs to the first '>' or "/>", quotes or not; a
    // "/>" always ends at the first '>' there is.
    token.attrBegin = p;
    const auto* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(bufferEnd - p)));
    p = gt == nullptr ? bufferEnd : (gt[-1] == '/' && gt - 1 > token.attrBegin ? gt - 1 : gt);
    token.attrEnd = p;
  }
  p = SkipSpace(p);
  if (*p == '/') {
    p = SkipSpace(p + 1);
    if (*p != '>') return kErrMismatch;
    ++p;
    token.kind = Token::kEmpty;
    token.leaf = false;
    return kOk;
  }
  if (*p != '>') return kErrMismatch;
  ++p;
  token.kind = Token::kStart;
  stack[static_cast<std::size_t>(depth++)] = token.name;
  const char* q = SkipSpace(p);
  if (*q == '<' && *SkipSpace(q + 1) != '/') {
    token.leaf = false;  // a child element follows
    return kOk;
  }
  token.leaf = true;
  const auto* lt = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(bufferEnd - q)));
  const char* textEnd = lt == nullptr ? bufferEnd : lt;
  token.text = {q, static_cast<std::size_t>(textEnd - q)};
  p = textEnd;
  Token end;
  if (const auto rc = ReadRaw(end); rc != kOk) return rc;
  return end.kind == Token::kEnd ? kOk : kErrMismatch;
}

// Reads the next element, skipping declarations and comments.
std::uint16_t TDATAPACKET_READ::Impl::ReadRaw(Token& token) {
  for (;;) {
    p = SkipSpace(p);
    if (*p != '<') return kErrMismatch;
    p = SkipSpace(p + 1);
    switch (*p) {
      case '?':
        if (const auto rc = SkipDeclaration(); rc != kOk) return rc;
        continue;
      case '!':
        if (const auto rc = SkipComment(); rc != kOk) return rc;
        continue;
      case '/': ++p; return ReadEndTag(token);
      default: return ReadStartTag(token);
    }
  }
}

}  // namespace velm::datapacket
