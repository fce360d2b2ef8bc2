/*
 * Builds the German failure sentences the harvest's files report from an errno value, trimming the
 * system's text so it fits inside a sentence, and raises the write error made from them.
 */
#include <cstring>

#include "base/char_class.h"
#include "base/exception.h"
#include "harvest/file_error_internal.h"

namespace velm {

std::string FileErrorText(int error) {
  std::string text = std::strerror(error);
  // Trims only from the end: "Broken pipe.\n" becomes "Broken pipe".
  while (!text.empty()) {
    const char last = text.back();
    if (!IsCharClass(last, kCharControlSpace) && last != '.' && last != '\x7F') break;
    text.pop_back();
  }
  return text;
}

std::string FileMessage(const char* verb, const std::string& path, int error) {
  return "Datei \"" + path + "\" kann nicht " + verb + " werden. " + FileErrorText(error);
}

void RaiseFileWriteError(const std::string& path, int error) {
  throw EFWriteError(FileMessage("geschrieben", path, error));
}

}  // namespace velm
