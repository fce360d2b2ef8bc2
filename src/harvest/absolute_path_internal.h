// The absolute form of a file name, for messages that show it.
#pragma once

#include <string>

namespace velm {

// `name` made absolute against the current directory, with "." and ".."
// segments and repeated slashes resolved as text, without asking the file
// system (so the name can be shown even when the path does not exist).
std::string AbsolutePath(const std::string& name);

}  // namespace velm
