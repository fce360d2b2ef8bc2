// An in-memory carrier for the service proxy: a transport that hands each
// request to a function instead of a network, and a SOAP front for the
// stand-in report service that answers such requests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/http_req_resp.h"
#include "support/fake_report_service.h"

namespace velm::testing {

class MemoryTransport : public THTTPReqResp {
 public:
  struct Exchange {
    std::string soapAction;
    std::string request;
    std::string response;
  };

  // Answers one request body with a response body.
  std::function<std::string(const std::string& request)> server;
  std::vector<Exchange> exchanges;

  void Execute(const std::string& request, std::string& response) override;
};

// Reads a request message, calls the operation it names on `service` with
// its arguments and writes the result, or the fault for an
// ERemotableException, as a response message.
std::string AnswerSoapRequest(TReportServiceInvoker& service, const std::string& request);

// A SOAP response carrying `resultXml` (the result element) for `operation`.
std::string SoapResponse(const std::string& operation, const std::string& resultXml);
std::string SoapFault(const std::string& faultCode, const std::string& faultString);

}  // namespace velm::testing
