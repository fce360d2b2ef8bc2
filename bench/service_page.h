// One page of reports as the report service sends it: the packet text in
// Windows-1252, its zlib stream, and the Base64 payload with CR LF lines.
#pragma once

#include <string>

#include "registry/types.h"

namespace velm::bench {

struct ServicePage {
  std::string ansi;
  std::string compressed;
  TByteDynArray payload;
};

// A realistic page of 100 reports, built once.
const ServicePage& RealisticServicePage();

}  // namespace velm::bench
