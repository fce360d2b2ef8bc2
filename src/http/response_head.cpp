/*
 * Turns the head of an HTTP response into a ResponseHead, line by line. Small helpers strip line
 * ends, trim HTTP whitespace and pull out the status code, reason phrase and named header values.
 * ReadHeaderLine folds each line into the caller's ResponseHead and returns a verdict.
 * ReadResponseHead cuts raw bytes into lines and feeds them to it. MimeBoundaryOf is separate and
 * reads the boundary from a content type. All state lives in the caller's ResponseHead, and each
 * status line resets it.
 */
#include "http/response_head_internal.h"

#include <algorithm>
#include <cstring>

#include "base/char_class.h"
#include "base/text.h"

namespace velm {
namespace {

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view TrimHttpSpace(std::string_view text) {
  while (!text.empty() && IsCharClass(text.front(), kCharHttpSpace)) text.remove_prefix(1);
  while (!text.empty() && IsCharClass(text.back(), kCharHttpSpace)) text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when the line has no number there.
long StatusCodeOf(std::string_view statusLine) {
  const auto codeStart = statusLine.find(' ');
  if (codeStart == std::string_view::npos) return 0;
  long code = 0;
  // Takes at most three characters after the first space and stops early at the end of the line,
  // so "HTTP/1.1 20" gives 20, while any non-digit gives 0.
  for (std::size_t i = codeStart + 1; i < statusLine.size() && i < codeStart + 4; ++i) {
    if (!IsDigit(statusLine[i])) return 0;
    code = code * 10 + (statusLine[i] - '0');
  }
  return code;
}

// "HTTP/1.1 404 Not Found" -> "Not Found"; empty when the line has none.
std::string ReasonPhraseOf(std::string_view statusLine) {
  const auto codeStart = statusLine.find(' ');
  if (codeStart == std::string_view::npos) return {};
  // The reason starts after the second space, so "HTTP/1.1 404" with nothing after the code gives
  // an empty phrase.
  const auto reasonStart = statusLine.find(' ', codeStart + 1);
  if (reasonStart == std::string_view::npos) return {};
  return std::string(TrimHttpSpace(statusLine.substr(reasonStart + 1)));
}

// The value of a "Name: value" line when its name is `name` (any case).
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  const auto colon = line.find(':');
  // The name is compared untrimmed, so "Content-Type : x" with a space before the colon does not
  // match.
  if (colon == std::string_view::npos || !EqualsIgnoreAsciiCase(line.substr(0, colon), name))
    return std::nullopt;
  return TrimHttpSpace(line.substr(colon + 1));
}

// Decimal digits only; absent when there are none or the number does not
// fit 64 bits (then it is far above any limit anyway).
std::optional<std::uint64_t> ParseLength(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    // Saturates rather than overflowing: once value*10+9 could pass 64 bits the result is
    // UINT64_MAX, which still exceeds any body limit.
    if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

HeadVerdict ReadHeaderLine(ResponseHead& head, std::string_view line, std::size_t maxBodyBytes) {
  line = WithoutLineEnd(line);
  if (line.starts_with("HTTP/")) {
    // A new status line replaces the whole head, so headers from an earlier interim or proxy head
    // do not leak into this one.
    head = ResponseHead{StatusCodeOf(line), ReasonPhraseOf(line), {}, std::nullopt, {}};
    return HeadVerdict::kGoOn;
  }
  if (line.empty()) {
    // The failing status is checked first, so a 404 that also announces a huge length yields
    // kStatusRefused.
    if (IsFailingStatus(head.statusCode)) return HeadVerdict::kStatusRefused;
    // An interim head (100 Continue) announces no body of its own.
    if (head.statusCode >= 200 && head.contentLength && *head.contentLength > maxBodyBytes) {
      return HeadVerdict::kBodyTooLarge;
    }
    return HeadVerdict::kGoOn;
  }
  if (const auto value = HeaderValue(line, "content-type")) {
    head.contentType = *value;
  } else if (const auto length = HeaderValue(line, "content-length")) {
    // A later duplicate header overwrites the earlier one, and a non-numeric value leaves the
    // length absent.
    head.contentLength = ParseLength(*length);
  } else if (const auto retryAfter = HeaderValue(line, "retry-after")) {
    head.retryAfter = retryAfter->size() <= kMaxRetryAfterLength ? std::string(*retryAfter) : std::string();
  }
  return HeadVerdict::kGoOn;
}

HeadVerdict ReadResponseHead(ResponseHead& head, std::string_view bytes, std::size_t maxBodyBytes) {
  while (!bytes.empty()) {
    // With no '\n' left, find gives npos, min turns that into size-1, and end covers the rest; for
    // "a\nb" the ends are 2, then 1.
    const std::size_t end = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
    const HeadVerdict verdict = ReadHeaderLine(head, bytes.substr(0, end), maxBodyBytes);
    if (verdict != HeadVerdict::kGoOn) return verdict;
    bytes.remove_prefix(end);
  }
  return HeadVerdict::kGoOn;
}

std::string MimeBoundaryOf(const std::string& contentType) {
  const std::string lower = ToLowerAscii(contentType);
  if (!lower.starts_with("multipart/related")) return {};
  const auto key = lower.find("boundary=");
  if (key == std::string::npos) return {};
  const auto start = key + std::strlen("boundary=");
  // The value is cut from the original string, so the boundary keeps its case.
  const auto end = std::min(contentType.find(';', start), contentType.size());
  std::string_view value = TrimHttpSpace(std::string_view(contentType).substr(start, end - start));
  // Only a matching pair of quotes is stripped; a lone '"' stays.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace velm
