// The failure texts of the harvest's files, in the form the output file
// has always reported them.
#pragma once

#include <string>

namespace velm {

// The system's text for an error number, without the trailing blanks,
// control characters and full stops that do not belong inside a sentence.
std::string FileErrorText(int error);

// "Datei \"<path>\" kann nicht <verb> werden. <error text>".
std::string FileMessage(const char* verb, const std::string& path, int error);

// EFWriteError for `path`: "Datei \"%s\" kann nicht geschrieben werden. %s".
[[noreturn]] void RaiseFileWriteError(const std::string& path, int error);

}  // namespace velm
