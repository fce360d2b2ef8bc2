// Exchanges that fail below HTTP: nobody listening, nobody answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/transport_fixture.h"

namespace velm::testing {
namespace {

using TransportFailure = TransportTest;

TEST_F(TransportFailure, ConnectionRefusedNamesUrlAndAction) {
  const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/soap";
  struct Case {
    std::string action, shown;
  };
  for (const Case& c : std::vector<Case>{{kLoginAction, kLoginAction}, {"", "\"\""}}) {
    SCOPED_TRACE(c.shown);
    transport.SetURL(url);
    transport.SetSoapAction(c.action);
    const ESOAPHTTPException failure = FailingCall();
    EXPECT_EQ(failure.Message(), "Couldn't connect to server - URL:" + url + " - SOAPAction:" + c.shown);
    EXPECT_EQ(failure.StatusCode, 7);
  }
}

TEST_F(TransportFailure, SilentServerTimesOutAndTheNextCallConnectsAnew) {
  ScriptedResponse silent;
  silent.ending = ScriptedResponse::Ending::NeverAnswer;
  server.Script({silent});
  transport.ReceiveTimeout = 300;

  const auto start = std::chrono::steady_clock::now();
  const ESOAPHTTPException failure = FailingCall();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(failure.Message(), "Timeout was reached - URL:" + server.Url() + " - SOAPAction:" + kLoginAction);
  EXPECT_EQ(failure.StatusCode, 28);

  EXPECT_EQ(Call(), "");
  EXPECT_EQ(server.Requests().back().connection, 1);
}

// The receive time-out limits a pause, not the whole answer.
TEST_F(TransportFailure, SlowButSteadyAnswerIsNotATimeOut) {
  ScriptedResponse slow;
  slow.body = "<ok/>";
  slow.bytePause = std::chrono::milliseconds(250);
  server.Script({slow});
  transport.ReceiveTimeout = 700;
  EXPECT_EQ(Call(), "<ok/>");
}

// The command line's limits arrive in seconds and rule the exchange.
TEST_F(TransportFailure, ConfiguredIdleLimitEndsASilentAnswer) {
  ScriptedResponse silent;
  silent.ending = ScriptedResponse::Ending::NeverAnswer;
  server.Script({silent});
  TransportSettings settings;
  settings.connectTimeoutSeconds = 30;
  settings.idleTimeoutSeconds = 1;
  transport.Configure(settings);
  EXPECT_EQ(transport.ConnectTimeout, 30'000);
  EXPECT_EQ(transport.ReceiveTimeout, 1'000);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailingCall().StatusCode, 28);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// What a retry decision needs survives the failure that drops the connection.
TEST_F(TransportFailure, AnswerHeadOutlivesTheFailure) {
  ScriptedResponse busy;
  busy.status = 503;
  busy.reason = "Service Unavailable";
  busy.headers.push_back("Retry-After:  7 ");
  ScriptedResponse fault;
  fault.status = 500;
  fault.reason = "Internal Server Error";
  fault.body = "<fault/>";
  server.Script({busy, fault});

  EXPECT_EQ(FailingCall().StatusCode, 503);
  EXPECT_EQ(transport.LastAnswerHead().status, 503);
  EXPECT_EQ(transport.LastAnswerHead().retryAfter, "7");

  EXPECT_EQ(Call(), "<fault/>");
  EXPECT_EQ(transport.LastAnswerHead().status, 500);
  EXPECT_EQ(transport.LastAnswerHead().retryAfter, "");

  transport.SetURL("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/soap");
  EXPECT_EQ(FailingCall().StatusCode, 7);
  EXPECT_EQ(transport.LastAnswerHead().status, 0);
}

}  // namespace
}  // namespace velm::testing
