// Dates, times and moments as ISO 8601 text.
#pragma once

#include <string>

#include "datapacket/format.h"

namespace velm::app {

// True for the value forms that hold a date, a time or both.
bool IsMoment(datapacket::ValueForm form);

// Appends `moment` in the form its field has: "yyyy-mm-dd", "hh:mm:ss" with
// ".mmm" when the milliseconds are not zero, both joined by 'T', and an
// offset "+hh:mm" for timestamps that carry one.
void AppendMoment(const datapacket::DateTimeValue& moment, datapacket::ValueForm form, std::string& out);

}  // namespace velm::app
