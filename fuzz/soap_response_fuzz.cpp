// Feeds arbitrary bytes to the SOAP response decoder as the answer to the
// calls the harvester makes (a byte array and an integer result). It may
// reject input only with the program's own exceptions; anything else (a
// crash, a sanitizer report, runaway memory, a foreign exception) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/exception.h"
#include "service/report_service.h"
#include "soap/soap_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const velm::TIntfMetaData& metaData = velm::ReportServiceMetaData();
  // Search returns a byte array, SearchCount an integer, RateAReport a double.
  using velm::ReportOperation;
  for (const ReportOperation operation :
       {ReportOperation::Search, ReportOperation::SearchCount, ReportOperation::RateAReport}) {
    const int methodIndex = velm::kBaseMethodCount + static_cast<int>(operation);
    const velm::TIntfMethEntry& method = metaData.MDA[static_cast<std::size_t>(methodIndex)];
    velm::TInvContext context{&method, {}, velm::EmptyResultOf(method.ResultInfo)};
    velm::TSOAPHeaderList headers;
    velm::TOPToSoapDomConvert converter;
    try {
      converter.ProcessResponse(body, metaData, method, context, headers);
    } catch (const velm::Exception&) {
      // The decoder's own failures are expected for most inputs.
    }
  }
  return 0;
}
