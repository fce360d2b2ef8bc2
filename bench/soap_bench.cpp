// One Search call through the SOAP proxy over an in-memory transport that
// answers with a realistic page: request encoding plus response decoding,
// next to the payload work the harvester does on the result.
#include <benchmark/benchmark.h>

#include <string>

#include "base/base64.h"
#include "harvest/payload.h"
#include "http/http_req_resp.h"
#include "service/report_service.h"
#include "service_page.h"
#include "soap/http_rio.h"

namespace {

// Answers every request with the same response body.
class CannedTransport : public velm::THTTPReqResp {
 public:
  explicit CannedTransport(std::string response) : response_(std::move(response)) {}
  void Execute(const std::string& request, std::string& response) override {
    benchmark::DoNotOptimize(request.data());
    response = response_;
  }

 private:
  std::string response_;
};

std::string SearchResponse() {
  const velm::TByteDynArray& payload = velm::bench::RealisticServicePage().payload;
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<SOAP-ENV:Body><NS1:SearchResponse xmlns:NS1=\"urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface\">"
         "<return xsi:type=\"xsd:base64Binary\">" +
         velm::Base64Encode(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) +
         "</return></NS1:SearchResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::shared_ptr<velm::ICDSReportPublicInterface> CannedService() {
  auto rio = velm::THTTPRIO::Create(std::make_unique<CannedTransport>(SearchResponse()));
  return velm::GetReportService(false, "", rio);
}

velm::TByteDynArray SearchPage(velm::ICDSReportPublicInterface& service, std::int32_t firstRow) {
  const std::string none;
  return service.Search("SESSION-4711", none, none, none, none, none, "Bug", none, none, none, none, none, none,
                        false, none, none, nullptr, 100, none, none, firstRow, nullptr, nullptr, nullptr, nullptr);
}

void SetPageCounters(benchmark::State& state) {
  state.counters["response_KB"] = static_cast<double>(SearchResponse().size()) / 1e3;
}

// Encoding the request, carrying it, decoding the response to bytes.
void BM_SearchRoundTrip(benchmark::State& state) {
  auto service = CannedService();
  for (auto _ : state) {
    velm::TByteDynArray bytes = SearchPage(*service, 101);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetPageCounters(state);
}
BENCHMARK(BM_SearchRoundTrip)->Unit(benchmark::kMicrosecond);

// The same call plus the harvester's unwrapping of the page.
void BM_SearchRoundTripAndPayload(benchmark::State& state) {
  auto service = CannedService();
  for (auto _ : state) {
    std::string text = velm::DecodePayload(SearchPage(*service, 101));
    benchmark::DoNotOptimize(text.data());
  }
  SetPageCounters(state);
}
BENCHMARK(BM_SearchRoundTripAndPayload)->Unit(benchmark::kMicrosecond);

// The share of the round trip that is Base64: decoding the response's text.
void BM_ResponseBase64Only(benchmark::State& state) {
  const std::string response = SearchResponse();
  // The element's text only: the letters of its tag would shift the groups.
  const auto begin = response.find('>', response.find("<return")) + 1;
  const std::string_view text(response.data() + begin, response.find("</return>") - begin);
  for (auto _ : state) {
    std::string bytes = velm::Base64Decode(text);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ResponseBase64Only)->Unit(benchmark::kMicrosecond);

}  // namespace
