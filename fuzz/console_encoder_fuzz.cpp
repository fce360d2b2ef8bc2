// Feeds arbitrary bytes, as UTF-8 text of the program, to the console's
// character set conversion (the built-in tables and iconv) and to the
// cleaning of texts the display is handed. Nothing may crash, and cleaned
// text may hold no control character but the CR LF pairs of a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/charset_encoder.h"
#include "app/console.h"

namespace {

bool HasControl(std::string_view text, bool allowLineEnds) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (allowLineEnds && text.substr(at, 2) == "\r\n") {
      ++at;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) return true;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[at + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static velm::app::CharsetEncoder encoders[] = {
      velm::app::CharsetEncoder("UTF-8"),       velm::app::CharsetEncoder("ANSI_X3.4-1968"),
      velm::app::CharsetEncoder("ISO-8859-1"),  velm::app::CharsetEncoder("CP1252"),
      velm::app::CharsetEncoder("ISO-8859-15"), velm::app::CharsetEncoder("EUC-JP"),
  };
  for (velm::app::CharsetEncoder& encoder : encoders) {
    std::string out;
    encoder.Encode(text, out);
  }
  if (HasControl(velm::app::ConsoleSafe(text), false)) std::abort();
  if (HasControl(velm::app::ConsoleSafeMessage(text), true)) std::abort();
  return 0;
}
