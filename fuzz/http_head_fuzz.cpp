// Feeds arbitrary bytes to the transport's reading of a response head, as
// libcurl hands it over line by line, and to what the failure messages make
// of the peer's texts: the quoted reason phrase must stay short and free of
// control characters, whatever the head held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/peer_text.h"
#include "base/text.h"
#include "http/response_head_internal.h"

namespace {

constexpr std::size_t kBodyLimit = std::size_t{1} << 20;

void CheckQuoted(std::string_view quoted) {
  if (velm::Utf16Length(quoted) > velm::kMaxQuotedPeerUnits) std::abort();
  for (std::size_t at = 0; at < quoted.size();) {
    std::size_t length = 0;
    const char32_t code = velm::DecodeUtf8(quoted.data() + at, quoted.size() - at, length);
    // A malformed sequence stays as it was; its bytes are no controls.
    if (code != 0xFFFD && velm::IsControlCharacter(code)) std::abort();
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  velm::ResponseHead head;
  const velm::HeadVerdict verdict = velm::ReadResponseHead(head, bytes, kBodyLimit);
  if (verdict == velm::HeadVerdict::kBodyTooLarge &&
      !(head.contentLength && *head.contentLength > kBodyLimit)) {
    std::abort();
  }
  if (verdict == velm::HeadVerdict::kStatusRefused && !velm::IsFailingStatus(head.statusCode)) std::abort();
  CheckQuoted(velm::QuotePeerText(head.reasonPhrase));
  CheckQuoted(velm::QuotePeerText(bytes));
  [[maybe_unused]] const std::string boundary = velm::MimeBoundaryOf(head.contentType);
  const std::string shown = velm::UrlWithoutUserInfo(bytes);
  if (shown.size() > bytes.size() + 3) std::abort();
  return 0;
}
