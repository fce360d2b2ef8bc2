// Peers that try to exhaust the transport: endless or huge bodies, answers
// that trickle, and texts that would leak into or break the failure line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/peer_text.h"
#include "http/response_head_internal.h"
#include "http/transport_fixture.h"

namespace velm::testing {
namespace {

using HostilePeer = TransportTest;
using Clock = std::chrono::steady_clock;

TEST_F(HostilePeer, BodyAboveTheLimitIsRefusedAnnouncedOrAsItComes) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> announced;
    bool closeDelimited;
    std::size_t filler;
    bool refused;
  };
  const std::vector<Case> cases = {
      // Nothing of the body is sent: only the announcement can refuse it.
      {"announced", std::uint64_t{600} << 20, false, 0, true},
      {"announced one byte too many", kLimit + 1, false, 0, true},
      {"no length, far more than the limit", std::nullopt, true, 64 * kLimit, true},
      {"no length, exactly the limit", std::nullopt, true, kLimit, false},
  };
  transport.MaxResponseBytes = kLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponse response;
    response.announcedLength = c.announced;
    response.closeDelimited = c.closeDelimited;
    response.fillerBytes = c.filler;
    server.Script({response});
    if (!c.refused) {
      EXPECT_EQ(Call().size(), kLimit);
      continue;
    }
    const ESOAPHTTPException failure = FailingCall();
    EXPECT_EQ(failure.Message(),
              "Response body larger than 1 MiB - URL:" + server.Url() + " - SOAPAction:" + kLoginAction);
    EXPECT_EQ(failure.StatusCode, 63);
  }
  // The transport stays usable: the next call connects anew.
  server.Script({ScriptedResponse{}});
  EXPECT_EQ(Call(), "");
}

TEST_F(HostilePeer, DefaultLimitRefusesAnAnnounced600MiBBodyBeforeReadingIt) {
  ScriptedResponse response;
  response.announcedLength = std::uint64_t{600} << 20;
  response.fillerBytes = 0;
  server.Script({response});
  const ESOAPHTTPException failure = FailingCall();
  EXPECT_EQ(failure.Message(),
            "Response body larger than 256 MiB - URL:" + server.Url() + " - SOAPAction:" + kLoginAction);
}

// One byte every 2 s restarts the 2.5 s stall limit each time, but stays
// below one byte per second, so the low-speed rule ends the call.
TEST_F(HostilePeer, TrickleInHeadOrBodyEndsLikeAStall) {
  for (const bool inHead : {true, false}) {
    SCOPED_TRACE(inHead ? "head" : "body");
    ScriptedResponse trickle;
    trickle.body = std::string(40, 'x');
    trickle.bytePause = std::chrono::milliseconds(2000);
    trickle.trickleHead = inHead;
    server.Script({trickle});
    transport.ReceiveTimeout = 2500;
    transport.SendTimeout = 2500;
    const auto start = Clock::now();
    const ESOAPHTTPException failure = FailingCall();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(failure.Message(),
              "Timeout was reached - URL:" + server.Url() + " - SOAPAction:" + kLoginAction);
    EXPECT_EQ(failure.StatusCode, 28);
  }
}

TEST_F(HostilePeer, MaxTimeBoundsASteadyButLongAnswer) {
  ScriptedResponse slow;
  slow.body = std::string(10, 'x');
  slow.bytePause = std::chrono::milliseconds(200);  // 2 s in all, never stalling
  server.Script({slow});
  TransportSettings settings;
  settings.maxTimeSeconds = 1;
  transport.Configure(settings);
  transport.SetURL(server.Url());
  const auto start = Clock::now();
  const ESOAPHTTPException failure = FailingCall();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(failure.StatusCode, 28);

  // Without the bound the same answer arrives whole.
  transport.Configure(TransportSettings{});
  transport.SetURL(server.Url());
  server.Script({slow});
  EXPECT_EQ(Call(), slow.body);
}

TEST_F(HostilePeer, ReasonPhraseIsCutAndCleanedInTheMessage) {
  struct Case {
    std::string reason, shown;
  };
  const std::vector<Case> cases = {
      {"Not\x1b]0;pwned\x07"
       "Found",
       "Not?]0;pwned?Found"},
      {std::string(300, 'r'), std::string(197, 'r') + "..."},
      {std::string(200, 'r'), std::string(200, 'r')},
  };
  for (const Case& c : cases) {
    ScriptedResponse response;
    response.status = 404;
    response.reason = c.reason;
    server.Script({response});
    EXPECT_EQ(FailingCall().Message(), c.shown + " (404) - '" + server.Url() + "'");
  }
}

TEST_F(HostilePeer, CredentialsInTheUrlNeverReachAMessage) {
  const std::string withCredentials =
      "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/soap";
  const std::string shown = "http://***@127.0.0.1:" + std::to_string(server.Port()) + "/soap";
  transport.SetURL(withCredentials);
  ScriptedResponse notFound;
  notFound.status = 404;
  notFound.reason = "Not Found";
  server.Script({notFound});
  EXPECT_EQ(FailingCall().Message(), "Not Found (404) - '" + shown + "'");

  const std::string refused =
      "http://user:secret@127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/soap";
  transport.SetURL(refused);
  const std::string message = FailingCall().Message();
  EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  EXPECT_NE(message.find("URL:http://***@127.0.0.1:"), std::string::npos) << message;

  try {
    transport.SetURL("ftp://user:secret@127.0.0.1/x");
    ADD_FAILURE() << "ftp accepted";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_EQ(e.Message(),
              "Ungültige URL 'ftp://***@127.0.0.1/x' - unterstützt nur Schemata 'http' und 'https'");
  }
}

TEST(ResponseHead, AnnouncedLengthDecidesOnlyForAFinalHead) {
  constexpr std::size_t kLimit = 1000;
  struct Case {
    const char* head;
    HeadVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", HeadVerdict::kGoOn},
      {"HTTP/1.1 200 OK\r\ncontent-length:1001\r\n\r\n", HeadVerdict::kBodyTooLarge},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", HeadVerdict::kBodyTooLarge},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", HeadVerdict::kGoOn},  // libcurl judges a bad length
      {"HTTP/1.1 100 Continue\r\nContent-Length: 5000\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", HeadVerdict::kGoOn},
      {"HTTP/1.1 500 Error\r\nContent-Length: 5000\r\n\r\n", HeadVerdict::kBodyTooLarge},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 5000\r\n\r\n", HeadVerdict::kStatusRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ResponseHead head;
    EXPECT_EQ(ReadResponseHead(head, c.head, kLimit), c.verdict);
  }
}

// Retry-After is kept as sent (trimmed) for the retry decision, from the
// final head only; a value no peer means is dropped rather than held.
TEST(ResponseHead, RetryAfterOfTheFinalHeadOnly) {
  const struct {
    std::string head, retryAfter;
  } cases[] = {
      {"HTTP/1.1 503 Busy\r\nretry-after:\t 5 \r\n\r\n", "5"},
      {"HTTP/1.1 429 Slow down\r\nRetry-After: Sun, 13 Dec 2026 05:00:30 GMT\r\n\r\n",
       "Sun, 13 Dec 2026 05:00:30 GMT"},
      {"HTTP/1.1 100 Continue\r\nRetry-After: 9\r\n\r\nHTTP/1.1 503 Busy\r\n\r\n", ""},
      {"HTTP/1.1 503 Busy\r\nRetry-After: " + std::string(kMaxRetryAfterLength + 1, '1') + "\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ResponseHead head;
    ReadResponseHead(head, c.head, 1000);
    EXPECT_EQ(head.retryAfter, c.retryAfter);
  }
}

// The quote counts characters as the failure line shows them: a character
// outside the BMP is two units and never split, a malformed byte one U+FFFD.
TEST(QuotePeerText, CutsAtTwoHundredCharactersAsShown) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two units
  const auto repeat = [](const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  const struct {
    const char* name;
    std::string text, quoted;
  } cases[] = {
      {"200 units", std::string(200, 'a'), std::string(200, 'a')},
      {"201 units", std::string(201, 'a'), std::string(197, 'a') + "..."},
      {"pairs", repeat(smile, 101), repeat(smile, 98) + "..."},
      {"pair across the cut", "a" + repeat(smile, 100), "a" + repeat(smile, 98) + "..."},
      {"malformed bytes", "\xAF" + std::string(104, '\xFF'), repeat("\xEF\xBF\xBD", 105)},
      {"controls", std::string("a\0b\x1b\x7f\xC2\x9B\r\n", 9), "a?b?????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotePeerText(c.text), c.quoted);
  }
  EXPECT_EQ(UrlWithoutUserInfo("https://a:b@h:1/p?x=@"), "https://***@h:1/p?x=@");
  EXPECT_EQ(UrlWithoutUserInfo("http://h/p@q"), "http://h/p@q");
}

}  // namespace
}  // namespace velm::testing
