// Feeds arbitrary bytes to the reading of a harvest checkpoint: whatever a
// damaged or foreign file holds is refused or read, never more; what is
// read writes back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "harvest/checkpoint_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<velm::Checkpoint> checkpoint = velm::ParseCheckpoint(text);
  if (!checkpoint) return 0;
  if (checkpoint->next.typeIndex >= checkpoint->dataTypes.size() || checkpoint->next.nextRow < 1)
    std::abort();
  // Escapes have one spelling, so a checkpoint that reads is the one text.
  if (velm::FormatCheckpoint(*checkpoint) != text) std::abort();
  return 0;
}
