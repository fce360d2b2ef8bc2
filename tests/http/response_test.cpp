// What the transport makes of a response: status, content type, boundary
// and body.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/transport_fixture.h"

namespace velm::testing {
namespace {

using Response = TransportTest;

// Builds one scripted answer. The reason phrase is "Internal Server Error" for 500 and "OK" for
// every other status. With contentType empty (nullopt), no Content-Type header is sent at all.
ScriptedResponse Answer(int status, std::optional<std::string> contentType, std::string body) {
  ScriptedResponse response;
  response.status = status;
  response.reason = status == 500 ? "Internal Server Error" : "OK";
  // Clearing the headers first means the answer carries at most the one Content-Type header added
  // below.
  response.headers.clear();
  if (contentType) response.headers.push_back("Content-Type: " + *contentType);
  response.body = std::move(body);
  return response;
}

// The server's own reason phrase must reach the message unchanged, even a non-English one. Each
// status is reported as a failure, even 300 and 301, and even when a Location or WWW-Authenticate
// header is present.
TEST_F(Response, StatusFailuresNameTheServersReasonPhrase) {
  struct Case {
    int status;
    std::string reason;
    std::vector<std::string> headers;
  };
  const std::vector<Case> cases = {
      {404, "Not Found", {}},
      {404, "Nicht hier, sondern dort", {}},
      {300, "Multiple Choices", {}},
      {301, "Moved Permanently", {"Location: " + server.Url("/elsewhere")}},
      {401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"reports\""}},
      {503, "Service Unavailable", {"Content-Type: text/html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Counting requests before the call lets the check below prove that each case made exactly one
    // request. A followed redirect or a retried log-in would add a second one.
    const std::size_t requestsBefore = server.Requests().size();
    ScriptedResponse response;
    response.status = c.status;
    response.reason = c.reason;
    response.headers = c.headers;
    response.body = "<html>no</html>";
    server.Script({response});
    const ESOAPHTTPException failure = FailingCall();
    // For the first case the expected message is "Not Found (404) - '" plus the server URL plus
    // "'". The phrase comes first, then the numeric status in parentheses, then the quoted URL.
    EXPECT_EQ(failure.Message(), c.reason + " (" + std::to_string(c.status) + ") - '" + server.Url() + "'");
    EXPECT_EQ(failure.StatusCode, c.status);
    EXPECT_EQ(server.Requests().size(), requestsBefore + 1);  // no redirect or log-in followed
  }
}

// The status decides before the body: a failing status is reported even when
// its body is cut off.
TEST_F(Response, FailingStatusIsReportedWhenItsBodyIsCutOff) {
  ScriptedResponse cutOff;
  cutOff.status = 503;
  cutOff.reason = "Service Unavailable";
  // The status line and headers go out, but the connection closes partway through these 1000
  // bytes. The call must still raise the 503 rather than a read error.
  cutOff.body = std::string(1000, 'x');
  cutOff.ending = ScriptedResponse::Ending::CloseMidAnswer;
  server.Script({cutOff});
  const ESOAPHTTPException failure = FailingCall();
  EXPECT_EQ(failure.Message(), "Service Unavailable (503) - '" + server.Url() + "'");
  EXPECT_EQ(failure.StatusCode, 503);
}

TEST_F(Response, ContentTypesAndBoundaries) {
  // The prefix "multipart/related; boundary=" is 28 characters, so this value is 518 characters
  // long. With "yy" it is 520 characters and is dropped entirely. The 511-character prefix of it
  // still yields its boundary: 511 - 28 = 483 x's.
  const std::string longMultipart = "multipart/related; boundary=" + std::string(490, 'x');
  struct Case {
    int status;
    std::optional<std::string> contentType;
    bool rejected;
    std::string boundary;
  };
  // A 500 with text/xml still returns its body, but a 500 with text/html is rejected while a 200
  // with text/html is not. "TEXT/PLAIN" is rejected. A boundary is taken only from multipart
  // types: the media type matches regardless of case, the quotes around the value are stripped and
  // no space is needed after ';'. A boundary on text/xml is ignored.
  const std::vector<Case> cases = {
      {200, "text/xml; charset=utf-8", false, ""},
      {500, "text/xml; charset=utf-8", false, ""},
      {500, "text/html", true, ""},
      {200, "TEXT/PLAIN", true, ""},
      {200, "text/html; charset=utf-8", false, ""},
      {200, std::nullopt, false, ""},
      {200, R"(multipart/related; type="text/xml"; boundary="MIME_Part"; start="<root>")", false, "MIME_Part"},
      {200, "Multipart/Related;boundary=Ab9", false, "Ab9"},
      {200, "text/xml; boundary=Ab9", false, ""},
      {200, longMultipart + "yy", false, ""},  // 520 characters: read as no content type
      {200, longMultipart.substr(0, 511), false, std::string(483, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("(none)"));
    const std::string body = "<Envelope status=\"" + std::to_string(c.status) + "\"/>";
    server.Script({Answer(c.status, c.contentType, body)});
    // A rejected answer carries StatusCode 0, not its HTTP status, and the message quotes the
    // Content-Type exactly as received.
    if (c.rejected) {
      const ESOAPHTTPException failure = FailingCall();
      EXPECT_EQ(failure.Message(), "Empfang von Inhalt mit ungültigen Einstellungen für Inhaltstyp: " +
                                       *c.contentType + " - SOAP erwartet \"text/xml\"");
      EXPECT_EQ(failure.StatusCode, 0);
      continue;
    }
    EXPECT_EQ(Call(), body);
    // The boundary is reset with every answer: the case with "text/xml; boundary=Ab9" follows an
    // "Ab9" multipart case and must read as empty.
    EXPECT_EQ(transport.GetMimeBoundary(), c.boundary);
  }
}

TEST_F(Response, BodyComesBackByteForByte) {
  std::string binary;
  // The 300000 bytes cycle through all 256 byte values, zero bytes included. Any truncation at a
  // NUL or any recoding of the text would change the result.
  for (int i = 0; i < 300000; ++i) binary += static_cast<char>(i % 256);
  for (const std::string& body : {std::string(), binary}) {
    SCOPED_TRACE(body.size());
    server.Script({Answer(200, "text/xml", body)});
    // EXPECT_TRUE on == keeps a failure from printing both 300000-byte strings.
    EXPECT_TRUE(Call() == body);
  }
}

}  // namespace
}  // namespace velm::testing
