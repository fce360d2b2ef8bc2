// The source line a parse error message quotes, taken from the response
// body as the parser saw it.
#include "soap/parse_error_source_internal.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "base/text.h"
#include "soap/libxml_ptr_internal.h"

namespace velm {
namespace {

constexpr std::size_t kSourceLineUnits = 40;

// Turns the body into UTF-8 for quoting a source line: the parser reports
// lines of the decoded text, and the message must stay valid UTF-8.
xmlCharEncodingHandler* BodyEncoder(std::string_view body) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  const int sniffed = static_cast<int>(std::min<std::size_t>(body.size(), 4));
  const xmlCharEncoding detected = xmlDetectCharEncoding(bytes, sniffed);
  if (detected != XML_CHAR_ENCODING_NONE && detected != XML_CHAR_ENCODING_UTF8) {
    return xmlGetCharEncodingHandler(detected);
  }
  if (!body.starts_with("<?xml")) return nullptr;
  const std::string_view declaration = body.substr(0, body.find("?>"));
  auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return nullptr;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return nullptr;
  const auto end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return nullptr;
  const std::string name(declaration.substr(at + 1, end - at - 1));
  if (EqualsIgnoreAsciiCase(name, "UTF-8") || EqualsIgnoreAsciiCase(name, "UTF8")) return nullptr;
  return xmlFindCharEncodingHandler(name.c_str());
}

std::string ConvertToUtf8(std::string_view body, xmlCharEncodingHandler* encoder) {
  const XmlBufferPtr in(xmlBufferCreate());
  const XmlBufferPtr out(xmlBufferCreate());
  if (!in || !out) throw std::bad_alloc();
  xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(body.data()), static_cast<int>(body.size()));
  xmlCharEncInFunc(encoder, out.get(), in.get());  // stops quietly at undecodable bytes
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                     static_cast<std::size_t>(xmlBufferLength(out.get())));
}

// The first `maxUnits` UTF-16 code units of a UTF-8 text, never splitting a
// character; malformed bytes come out as U+FFFD, one unit each.
std::string LeadingUnits(std::string_view text, std::size_t maxUnits) {
  // No character, malformed or not, takes more than four bytes, so the limit
  // is reached within this many: a sequence the cut splits is never quoted.
  text = text.substr(0, std::min(text.size(), maxUnits * 4));
  // Made well-formed first, so that the count sees each malformed sequence
  // as the one replacement character it is quoted as.
  std::string wellFormed;
  wellFormed.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    AppendUtf8(DecodeUtf8(text.data() + at, text.size() - at, length), wellFormed);
    at += length;
  }
  wellFormed.resize(Utf8PrefixOfUnits(wellFormed, maxUnits, SplitPair::kLeaveOut));
  return wellFormed;
}

}  // namespace

std::string QuoteSourceLine(std::string_view body, int lineNumber) {
  std::string converted;
  std::string_view text = body;
  if (xmlCharEncodingHandler* encoder = BodyEncoder(body)) {
    converted = ConvertToUtf8(body, encoder);
    xmlCharEncCloseFunc(encoder);
    text = converted;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (int line = 1; line < lineNumber; ++line) {
    const auto lineFeed = text.find('\n');
    if (lineFeed == std::string_view::npos) return std::string();
    text.remove_prefix(lineFeed + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return LeadingUnits(text, kSourceLineUnits);
}

}  // namespace velm
