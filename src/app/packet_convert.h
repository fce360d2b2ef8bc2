// Writers that turn the current records of a loaded record set into CSV
// (RFC 4180) or JSON Lines. Both append straight into one large text block
// that is handed to a file in big writes, so that converting a packet of
// hundreds of megabytes costs no per-value allocation or stream call.
#pragma once

#include <cstddef>
#include <string>

#include "app/output_sink.h"
#include "datapacket/record_set.h"
#include "datapacket/record_stream.h"

namespace velm::app {

// CSV: a header row of the field names, then one row per current record in
// the record set's order; CR LF line ends. Moves the cursor.
void WriteCsv(TClientDataSet& dataSet, OutputSink& sink);
// JSON Lines: one object per current record, keys in field order.
void WriteJsonLines(TClientDataSet& dataSet, OutputSink& sink);

// The same for the packet text `source` gives. Records are written as they
// are read (memory stays small whatever the packet's size) unless the
// packet's DEFAULT_ORDER sorts them, which loads the packet whole first.
// Values and order are the loaded record set's. A failure among the records
// raises after the rows before it have been written out. The text passes
// through windows of `windowBytes`.
void WriteCsv(PacketSource& source, OutputSink& sink,
              std::size_t windowBytes = RecordStream::kDefaultWindowBytes);
void WriteJsonLines(PacketSource& source, OutputSink& sink,
                    std::size_t windowBytes = RecordStream::kDefaultWindowBytes);
// The same for the records `stream` has still to give.
void WriteCsv(RecordStream& stream, OutputSink& sink);
void WriteJsonLines(RecordStream& stream, OutputSink& sink);

// A nested field's records of the current record, as a JSON array of
// objects, as both writers show it.
void AppendNestedJson(const TField& field, std::string& out);
// The shortest decimal text that reads back to a float field's value (as a
// four-byte float for Float4, whose widened digits mean nothing).
void AppendFloatText(const TField& field, std::string& out);

std::string ToCsv(TClientDataSet& dataSet);
std::string ToJsonLines(TClientDataSet& dataSet);

}  // namespace velm::app
