// A stand-in for the report service: answers Login, GetLookup, SearchCount
// and Search with real payloads (packet text in Windows-1252, zlib, Base64),
// and records every call with its arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/report_service.h"
#include "service/report_service_invoker_internal.h"

namespace velm::testing {

// Text escaped for XML attribute values and element content, line breaks
// as character references the way packet writers put them.
std::string EscapeXml(std::string_view text);

// Packet text (UTF-8) -> Windows-1252 -> zlib -> Base64 with CR LF every 76
// characters, as the service sends it.
TByteDynArray EncodePayload(std::string_view packetText);
// Raw bytes -> zlib -> Base64, for payloads whose text is no packet.
TByteDynArray EncodeBytes(std::string_view bytes);

// Packets of the shapes the service answers with.
std::string LoginPacket(std::string_view sessionId);
std::string LookupPacket(const std::vector<std::string>& values);
// A page of reports `firstRow` .. `lastRow` (inclusive) of one data type;
// an empty range gives an empty ROWDATA element.
std::string ReportPage(std::string_view dataType, int firstRow, int lastRow);

struct RecordedCall {
  std::string operation;
  // Arguments in declaration order: texts as they are, integers in decimal,
  // booleans "true"/"false", absent date-times "nil", byte arrays as Base64.
  std::vector<std::string> args;
};

// The rendered argument of a recorded call by its declared parameter name.
// Throws std::logic_error when the operation has no such parameter.
std::string ArgOf(const RecordedCall& call, std::string_view name);

class FakeReportService : public TReportServiceInvoker {
 public:
  // The service's data: data types in lookup order with their report counts.
  std::vector<std::pair<std::string, int>> dataTypes;
  std::string sessionId = "SESSION-1";

  // Overrides; when set, they answer instead of the data above. They may
  // throw to simulate a failing call.
  std::function<TByteDynArray(const RecordedCall&)> onLogin;
  std::function<TByteDynArray(const RecordedCall&)> onGetLookup;
  std::function<std::int32_t(const RecordedCall&)> onSearchCount;
  std::function<TByteDynArray(const RecordedCall&)> onSearch;

  std::vector<RecordedCall> calls;

  // The operation names of all calls, in order.
  std::vector<std::string> Operations() const;

  TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) override;
};

}  // namespace velm::testing
