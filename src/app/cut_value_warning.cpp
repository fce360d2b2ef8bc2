/*
 * Builds one warning line per field whose values exceeded WIDTH, counting cut and emptied values
 * with singular or plural wording, and prints each to the given stream after the program's prefix.
 */
#include "app/cut_value_warning_internal.h"

#include <cstddef>

#include "base/peer_text.h"

namespace velm::app {

namespace {

std::string Values(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

const char* WasOrWere(std::size_t count) {
  return count == 1 ? " was" : " were";
}

}  // namespace

std::string CutValueWarning(const CutValueCount& count) {
  // Field names are packet text: a control character in one must not
  // reach the terminal.
  std::string text = "field \"" + ControlsAsQuestionMarks(count.field) + "\": ";
  const std::string longer = " longer than WIDTH " + std::to_string(count.width);
  // With cut 2, emptied 1 and width 10 this gives "2 values longer than WIDTH 10 were cut to that
  // width, 1 was emptied (too long to read)".
  if (count.cut != 0) {
    text += Values(count.cut) + longer + WasOrWere(count.cut) + " cut to that width";
    if (count.emptied != 0) text += ", " + std::to_string(count.emptied) + WasOrWere(count.emptied);
  } else {
    text += Values(count.emptied) + longer + WasOrWere(count.emptied);
  }
  if (count.emptied != 0) text += " emptied (too long to read)";
  return text;
}

void WarnAboutCutValues(const std::vector<CutValueCount>& counts, std::FILE* err) {
  for (const CutValueCount& count : counts) {
    std::fprintf(err, "velmpacket: warning: %s\n", CutValueWarning(count).c_str());
  }
}

}  // namespace velm::app
