// A transport pointed at a fresh loopback server, with the proxy settings of
// the environment cleared so that a machine's proxy cannot step in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/exception.h"
#include "http/http_req_resp.h"
#include "http/loopback_http_server.h"

namespace velm::testing {

inline constexpr const char* kLoginAction = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#Login";
inline constexpr const char* kEnvelope = "<SOAP-ENV:Envelope>Grüße</SOAP-ENV:Envelope>";

inline void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

class TransportTest : public ::testing::Test {
 protected:
  LoopbackHttpServer server;
  THTTPReqResp transport;

  void SetUp() override {
    ClearProxyEnvironment();
    transport.SetURL(server.Url());
    transport.SetSoapAction(kLoginAction);
  }
  void TearDown() override { ClearProxyEnvironment(); }

  std::string Call(const std::string& request = kEnvelope) {
    std::string response;
    transport.Execute(request, response);
    return response;
  }

  // A call that must end in ESOAPHTTPException, which is returned.
  ESOAPHTTPException FailingCall(const std::string& request = kEnvelope) {
    try {
      Call(request);
    } catch (const ESOAPHTTPException& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not raise ESOAPHTTPException";
    return ESOAPHTTPException("", -1);
  }
};

}  // namespace velm::testing
