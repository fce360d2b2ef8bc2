// Packet text for tests, and a compact view of a loaded record set's values.
#pragma once

#include <string>
#include <string_view>

#include "datapacket/record_set.h"

namespace velm::testing {

// A packet with the given FIELD elements, ROW elements and optional PARAMS.
inline std::string Packet(std::string_view fields, std::string_view rows, std::string_view params = {}) {
  std::string text = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">";
  text += "<METADATA><FIELDS>";
  text += fields;
  text += "</FIELDS>";
  text += params;
  text += "</METADATA><ROWDATA>";
  text += rows;
  text += "</ROWDATA></DATAPACKET>";
  return text;
}

// Values of one field over all current records, in cursor order, joined by
// commas; null shows as <null>.
inline std::string Column(TClientDataSet& ds, std::string_view name) {
  std::string joined;
  TField& field = ds.FieldByName(name);
  for (ds.First(); !ds.Eof(); ds.Next()) {
    if (!joined.empty()) joined += ',';
    joined += field.IsNull() ? "<null>" : field.AsString();
  }
  return joined;
}

}  // namespace velm::testing
