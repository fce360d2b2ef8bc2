// The request as it arrives at the server: request line, headers, body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "http/transport_fixture.h"

namespace velm::testing {
namespace {

using RequestOnTheWire = TransportTest;

std::optional<std::string> LineStartingWith(const RecordedRequest& request, const std::string& prefix) {
  for (const std::string& line : request.headerLines) {
    if (line.starts_with(prefix)) return line;
  }
  return std::nullopt;
}

std::size_t IndexOfLineStartingWith(const RecordedRequest& request, const std::string& prefix) {
  const auto found = std::find_if(request.headerLines.begin(), request.headerLines.end(),
                                  [&](const std::string& line) { return line.starts_with(prefix); });
  return static_cast<std::size_t>(found - request.headerLines.begin());
}

// Bytes that change from position to position, so a lost or repeated
// piece shows.
std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return body;
}

TEST_F(RequestOnTheWire, SoapCallCarriesExactlyTheseHeadersAndTheBodyUnchanged) {
  transport.SetURL(server.Url("/vuDerEVO.EXE/soap/ICDSReportPublicInterface"));
  const std::string body = std::string(kEnvelope) + std::string("\r\n\0\xff line", 9);
  Call(body);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.requestLine, "POST /vuDerEVO.EXE/soap/ICDSReportPublicInterface HTTP/1.1");
  std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(server.Port()),
      "User-Agent: Halden SOAP 1.3",
      "SOAPAction: \"urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#Login\"",
      "Content-Type: text/xml; charset=utf-8",
      "Content-Length: " + std::to_string(body.size()),
  };
  std::vector<std::string> received = request.headerLines;
  std::sort(expected.begin(), expected.end());
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, expected);
  EXPECT_LT(IndexOfLineStartingWith(request, "SOAPAction:"), IndexOfLineStartingWith(request, "Content-Type:"));
  EXPECT_EQ(request.body, body);
}

TEST_F(RequestOnTheWire, SoapActionAndContentTypeForms) {
  const TSOAPInvokeOptions defaults = transport.InvokeOptions;
  const auto defaultsWith = [&](TSOAPInvokeOption option) {
    TSOAPInvokeOptions options = defaults;
    options.Include(option);
    return options;
  };
  struct Form {
    const char* name;
    TSOAPInvokeOptions invokeOptions;
    bool soap12;
    bool utf8;
    std::string action;
    std::optional<std::string> soapActionLine;
    std::string contentTypeLine;
  };
  const std::vector<Form> forms = {
      {"action in quotes", defaults, false, true, "urn:a#Search", "SOAPAction: \"urn:a#Search\"",
       "Content-Type: text/xml; charset=utf-8"},
      {"empty action as two quotes", defaults, false, true, "", "SOAPAction: \"\"",
       "Content-Type: text/xml; charset=utf-8"},
      {"two quotes left as they are", defaults, false, true, "\"\"", "SOAPAction: \"\"",
       "Content-Type: text/xml; charset=utf-8"},
      {"empty action kept empty", defaultsWith(soNoValueForEmptySOAPAction), false, true, "",
       "SOAPAction:", "Content-Type: text/xml; charset=utf-8"},
      {"no SOAPAction header", defaultsWith(soNoSOAPActionHeader), false, true, "urn:a#Search", std::nullopt,
       "Content-Type: text/xml; charset=utf-8"},
      {"no charset", defaults, false, false, "urn:a#Search", "SOAPAction: \"urn:a#Search\"",
       "Content-Type: text/xml"},
      {"SOAP 1.2 with charset", defaults, true, true, "urn:a#Search", std::nullopt,
       "Content-Type: application/soap+xml; charset=utf-8;action=\"urn:a#Search\""},
      {"SOAP 1.2 without charset", defaults, true, false, "urn:a#Search", std::nullopt,
       "Content-Type: application/soap+xml;action=\"urn:a#Search\""},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    transport.InvokeOptions = form.invokeOptions;
    transport.SetWebNodeOption(wnoSOAP12, form.soap12);
    transport.UseUTF8InHeader = form.utf8;
    transport.SetSoapAction(form.action);
    Call();
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(LineStartingWith(request, "SOAPAction"), form.soapActionLine);
    EXPECT_EQ(LineStartingWith(request, "Content-Type"), form.contentTypeLine);
  }
}

TEST_F(RequestOnTheWire, BodiesOfAnySizeGoOutWholeWithTheirLength) {
  // libcurl would announce bodies above 1 MiB with "Expect: 100-continue".
  for (const std::size_t size : {0u, 32768u, 32769u, 100000u, 1100000u}) {
    SCOPED_TRACE(size);
    const std::string body = PatternBody(size);
    Call(body);
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(size));
    EXPECT_EQ(request.Header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(request.Header("Expect"), std::nullopt);
    EXPECT_EQ(request.Header("Accept"), std::nullopt);
    EXPECT_TRUE(request.body == body);
  }
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(RequestOnTheWire, PieceLimitOfZeroCannotSendABody) {
  transport.MaxSinglePostSize = 0;
  const ESOAPHTTPException failure = FailingCall("<x/>");
  EXPECT_EQ(failure.Message(), "Ungültige HTTP-Anforderung: Länge ist 0");
  EXPECT_EQ(failure.StatusCode, 0);

  transport.MaxSinglePostSize = 32768;
  Call("<x/>");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "<x/>");
  EXPECT_EQ(server.Connections(), 2);  // the failed send dropped its connection
}

TEST_F(RequestOnTheWire, CredentialsComeOnlyFromTheProperties) {
  transport.UserName = "ada";
  transport.Password = "s3cret";
  Call();
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic YWRhOnMzY3JldA==");

  THTTPReqResp fromUrl;
  fromUrl.SetURL("http://ada:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/soap");
  std::string response;
  fromUrl.Execute(kEnvelope, response);
  const RecordedRequest request = server.Requests().back();
  EXPECT_EQ(request.requestLine, "POST /soap HTTP/1.1");
  EXPECT_EQ(request.Header("Authorization"), std::nullopt);
}

// Every route ends at the loopback server: a request that takes the wrong one
// meets a port where nothing listens and fails.
TEST_F(RequestOnTheWire, ProxyRoutes) {
  const std::string serverAddress = "127.0.0.1:" + std::to_string(server.Port());
  const std::string closedAddress = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  struct Route {
    const char* name;
    std::string proxy, byPass, environmentProxy, url;
    std::string requestLine;
  };
  const std::vector<Route> routes = {
      {"named proxy", serverAddress, "", "", "http://" + closedAddress + "/soap",
       "POST http://" + closedAddress + "/soap HTTP/1.1"},
      {"host on the bypass list", closedAddress, "127.0.0.1", "", "http://" + serverAddress + "/soap",
       "POST /soap HTTP/1.1"},
      {"proxy from the environment", "", "", "http://" + serverAddress, "http://" + closedAddress + "/soap",
       "POST http://" + closedAddress + "/soap HTTP/1.1"},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    ClearProxyEnvironment();
    if (!route.environmentProxy.empty()) ::setenv("http_proxy", route.environmentProxy.c_str(), 1);
    THTTPReqResp routed;
    routed.Proxy = route.proxy;
    routed.ProxyByPass = route.byPass;
    routed.SetURL(route.url);
    routed.SetSoapAction(kLoginAction);
    std::string response;
    ASSERT_NO_THROW(routed.Execute(kEnvelope, response));
    EXPECT_EQ(server.Requests().back().requestLine, route.requestLine);
  }
}

}  // namespace
}  // namespace velm::testing
