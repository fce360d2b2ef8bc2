// Reading the head of an HTTP response as it arrives, one header line at a
// time: status, reason phrase, content type and announced body length.
// Pure text handling, apart from the transport so that it can be tested and
// fuzzed on raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

struct ResponseHead {
  long statusCode = 0;
  std::string reasonPhrase;  // as sent, trimmed; quote it with QuotePeerText
  std::string contentType;
  std::optional<std::uint64_t> contentLength;  // absent, or not a number
  std::string retryAfter;                      // as sent, trimmed; empty when absent or too long
};

// A Retry-After value longer than this is no value a peer means (an HTTP
// date has 29 characters) and is dropped.
inline constexpr std::size_t kMaxRetryAfterLength = 64;

// What the transport does after one header line.
enum class HeadVerdict {
  kGoOn,
  // The head is complete and its status fails the call: the body is not
  // waited for.
  kStatusRefused,
  // The announced body is longer than the transport takes.
  kBodyTooLarge,
};

// The status of an answer fails the call from 300 on, except 500: a SOAP
// fault comes with that one, and the body tells the caller what went wrong.
constexpr bool IsFailingStatus(long status) {
  return status >= 300 && status != 500;
}

// Takes one header line (with or without its line end). Every response head
// (an interim one or one from a proxy included) starts afresh at its status
// line.
HeadVerdict ReadHeaderLine(ResponseHead& head, std::string_view line, std::size_t maxBodyBytes);

// Reads raw head bytes line by line until a verdict other than kGoOn or
// the end of the bytes; for tests and fuzzing.
HeadVerdict ReadResponseHead(ResponseHead& head, std::string_view bytes, std::size_t maxBodyBytes);

// The boundary parameter of a multipart/related content type; empty for
// any other type.
std::string MimeBoundaryOf(const std::string& contentType);

}  // namespace velm
