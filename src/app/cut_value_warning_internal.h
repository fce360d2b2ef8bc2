// The warnings velmpacket gives at the end of a run for text values that
// reading cut to their field's WIDTH or emptied, one line per field.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "datapacket/record_set.h"

namespace velm::app {

// The warning for one field, without program name and line end, e.g.
// field "Title": 3 values longer than WIDTH 20 were cut to that width
std::string CutValueWarning(const CutValueCount& count);

// Writes "velmpacket: warning: ..." to `err` for each field.
void WarnAboutCutValues(const std::vector<CutValueCount>& counts, std::FILE* err);

}  // namespace velm::app
