// Writers that turn the current records of a loaded record set into CSV
// (RFC 4180) or JSON Lines. Both append straight into one large text block
// that is handed to a file in big writes, so that converting a packet of
// hundreds of megabytes costs no per-value allocation or stream call.
#pragma once

#include <string>

#include "app/output_sink.h"
#include "datapacket/record_set.h"

namespace velm::app {

// CSV: a header row of the field names, then one row per current record in
// the record set's order; CR LF line ends. Moves the cursor.
void WriteCsv(TClientDataSet& dataSet, OutputSink& sink);
// JSON Lines: one object per current record, keys in field order.
void WriteJsonLines(TClientDataSet& dataSet, OutputSink& sink);

std::string ToCsv(TClientDataSet& dataSet);
std::string ToJsonLines(TClientDataSet& dataSet);

}  // namespace velm::app
