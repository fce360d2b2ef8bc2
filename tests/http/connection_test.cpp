// One TCP connection serves the calls of a run until something drops it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/transport_fixture.h"

namespace velm::testing {
namespace {

using KeptConnection = TransportTest;

// Connection number of each recorded request, in order; the tests expect the first accepted
// connection to be 0.
std::vector<int> ConnectionOfEachRequest(const LoopbackHttpServer& server) {
  std::vector<int> connections;
  for (const RecordedRequest& request : server.Requests()) connections.push_back(request.connection);
  return connections;
}

ScriptedResponse Status(int status, const std::string& reason) {
  ScriptedResponse response;
  response.status = status;
  response.reason = reason;
  return response;
}

ScriptedResponse EndingWith(ScriptedResponse::Ending ending) {
  ScriptedResponse response;
  response.ending = ending;
  return response;
}

// Three calls travel over connection 0, and the server accepts only one connection.
TEST_F(KeptConnection, CallsShareOneConnection) {
  for (int call = 0; call < 3; ++call) Call();
  EXPECT_EQ(ConnectionOfEachRequest(server), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(KeptConnection, FailedCallDropsIt) {
  // The default answer comes first and a 404 second. After the failed call the following calls
  // move to connection 1 and stay there.
  server.Script({{}, Status(404, "Not Found")});
  Call();
  FailingCall();
  Call();
  Call();
  EXPECT_EQ(ConnectionOfEachRequest(server), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(KeptConnection, SettingTheUrlDropsIt) {
  Call();
  // Even setting the same URL again makes the next call open a new connection.
  transport.SetURL(server.Url());
  Call();
  EXPECT_EQ(ConnectionOfEachRequest(server), (std::vector<int>{0, 1}));
}

TEST_F(KeptConnection, ServerClosingItBetweenCallsCostsOnlyANewConnection) {
  server.Script({EndingWith(ScriptedResponse::Ending::Close)});
  Call();
  // The server closes after the first answer, and the next call opens a new connection and still
  // gets the default empty body.
  EXPECT_EQ(Call(), "");
  EXPECT_EQ(ConnectionOfEachRequest(server), (std::vector<int>{0, 1}));
}

TEST_F(KeptConnection, KeptConnectionBreakingMidAnswerIsTriedOnceMoreOnANewOne) {
  ScriptedResponse broken = EndingWith(ScriptedResponse::Ending::CloseMidAnswer);
  broken.body = "<Envelope>cut here</Envelope>";
  ScriptedResponse whole;
  whole.body = "<Envelope>whole</Envelope>";
  server.Script({{}, broken, whole});
  Call();
  // The cut answer on the kept connection is sent again once on a new connection, and the caller
  // sees only the whole answer.
  EXPECT_EQ(Call(), "<Envelope>whole</Envelope>");
  EXPECT_EQ(ConnectionOfEachRequest(server), (std::vector<int>{0, 0, 1}));
}

// A server that keeps dropping the connection must not be asked forever:
// once the attempts are used up the call fails, although the server would
// answer the next attempt.
TEST_F(KeptConnection, ResendingEndsWhenTheServerKeepsDroppingTheConnection) {
  const ScriptedResponse drop = EndingWith(ScriptedResponse::Ending::CloseWithoutAnswer);
  server.Script({{}, drop, drop, drop});
  Call();
  const ESOAPHTTPException failure = FailingCall();
  EXPECT_EQ(failure.Message(), "Server returned nothing (no headers, no data) - URL:" + server.Url() +
                                   " - SOAPAction:" + kLoginAction);
  EXPECT_EQ(failure.StatusCode, 52);
  // At most the first call plus three attempts reach the server, although the fourth script entry
  // would answer.
  EXPECT_LE(server.Requests().size(), 4u);
}

}  // namespace
}  // namespace velm::testing
