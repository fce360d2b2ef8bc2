/*
 * Makes a file name absolute for display: a relative name is joined to the current directory, then
 * empty, "." and ".." segments are resolved as text.
 */
#include "harvest/absolute_path_internal.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

namespace velm {
namespace {

// Room for most directory names; a longer one doubles it until it fits.
constexpr std::size_t kDirectoryNameGuess = 256;

std::string CurrentDirectory() {
  std::vector<char> buffer(kDirectoryNameGuess);
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (256, 512, ...)
  // until the name fits; any other error gives an empty string.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string AbsolutePath(const std::string& name) {
  std::string joined = name;
  if (name.empty() || name.front() != '/') {
    const std::string directory = CurrentDirectory();
    if (directory.empty()) return name;  // the current directory is gone
    joined = directory + "/" + name;
  }
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // A ".." at the root has nothing to drop, so "/../a" becomes "/a".
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string path;
  for (const std::string_view segment : segments) {
    path += '/';
    path += segment;
  }
  // The root alone gives "/", and a trailing slash of the name is kept: "a/b/" in "/x" gives
  // "/x/a/b/".
  if (path.empty() || (!name.empty() && name.back() == '/')) path += '/';
  return path;
}

}  // namespace velm
