// The proxy sends a call that failed in passing again: which failures, how
// often, the waits and what the user is told, over a scripted transport.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "base/exception.h"
#include "service/report_service.h"
#include "soap/http_rio.h"
#include "support/soap_loopback.h"

namespace velm {
namespace {

using testing::SoapFault;
using testing::SoapResponse;

// One scripted answer: a transport failure with its code, or a body that
// came with an HTTP status.
struct Step {
  long status = 200;
  std::string body;
  // -1 delivers the body instead of throwing.
  std::int32_t failureCode = -1;  // >= 0: ESOAPHTTPException with this StatusCode
  std::string retryAfter;
};

// For example, Status(503) throws with StatusCode 503 and also reports 503 as the answer status.
Step Status(long status, std::string retryAfter = {}) {
  return {status, {}, static_cast<std::int32_t>(status), std::move(retryAfter)};
}
// No HTTP status was received (0). Only the transport error code reaches StatusCode.
Step Broken(std::int32_t curlCode) {
  return {0, {}, curlCode, {}};
}
// No exception is thrown, so the proxy has to judge the body and its status itself.
Step Answer(long status, std::string body) {
  return {status, std::move(body), -1, {}};
}

// Each Execute consumes the next step in order. The steps must not run out before the proxy stops
// calling.
class ScriptedTransport : public THTTPReqResp {
 public:
  std::deque<Step> steps;
  std::vector<std::string> requests;
  int drops = 0;

  void Execute(const std::string& request, std::string& response) override {
    requests.push_back(request);
    const Step step = steps.front();
    steps.pop_front();
    // The head is stored before the throw, so LastAnswerHead gives the proxy the status and
    // Retry-After of a failed attempt too.
    head_ = AnswerHead{step.status, step.retryAfter};
    if (step.failureCode >= 0)
      throw ESOAPHTTPException("failure " + std::to_string(step.failureCode), step.failureCode);
    response = step.body;
  }
  AnswerHead LastAnswerHead() const override { return head_; }
  // The counter shows how often the proxy dropped the connection; the tests expect one drop per
  // retry.
  void DropConnection() override { ++drops; }

 private:
  AnswerHead head_;
};

const std::string kCount7 = SoapResponse("SearchCount", "<return xsi:type=\"xsd:int\">7</return>");

// The raw transport pointer stays valid after ownership moves into rio, for as long as rio lives.
struct RetryingProxy {
  ScriptedTransport* transport = nullptr;
  std::shared_ptr<THTTPRIO> rio;
  std::shared_ptr<ICDSReportPublicInterface> service;
  std::vector<RetryNotice> notices;
  std::vector<int> sleeps;

  RetryingProxy(int retries, std::vector<Step> steps, int maxWaitSeconds = 0) {
    auto owned = std::make_unique<ScriptedTransport>();
    transport = owned.get();
    transport->steps.assign(steps.begin(), steps.end());
    rio = THTTPRIO::Create(std::move(owned));
    rio->Retry.retries = retries;
    rio->Retry.maxWaitSeconds = maxWaitSeconds;
    rio->Retry.onRetry = [this](const RetryNotice& notice) { notices.push_back(notice); };
    // Recording the wait instead of sleeping keeps the tests instant while still showing each wait
    // the proxy chose.
    rio->Retry.sleep = [this](std::chrono::seconds wait) {
      sleeps.push_back(static_cast<int>(wait.count()));
    };
    service = GetReportService(false, "", rio);
  }

  std::int32_t Count() {
    const std::string none;
    return service->SearchCount("S", none, none, none, none, none, "Bug", none, none, none, none, none, none,
                                false, none, none, nullptr, none, none, nullptr, nullptr, nullptr, nullptr);
  }
};

// Traced: the 503 leads to wait 1, code 56 to wait 2, and the third attempt reads 7. Each notice
// gives the number of the attempt about to be made (2, then 3) out of retries + 1 = 4.
TEST(ProxyRetry, PassingFailuresAreRetriedWithTheSameRequest) {
  RetryingProxy proxy(3, {Status(503), Broken(56), Answer(200, kCount7)});
  EXPECT_EQ(proxy.Count(), 7);
  ASSERT_EQ(proxy.transport->requests.size(), 3u);
  EXPECT_EQ(proxy.transport->requests[1], proxy.transport->requests[0]);
  EXPECT_EQ(proxy.transport->requests[2], proxy.transport->requests[0]);
  EXPECT_EQ(proxy.sleeps, (std::vector<int>{1, 2}));
  EXPECT_EQ(proxy.transport->drops, 2);
  ASSERT_EQ(proxy.notices.size(), 2u);
  const RetryNotice& first = proxy.notices[0];
  EXPECT_EQ(first.operation, "SearchCount");
  EXPECT_EQ(first.attempt, 2);
  EXPECT_EQ(first.attempts, 4);
  EXPECT_EQ(first.waitSeconds, 1);
  EXPECT_EQ(first.failureClass, "ESOAPHTTPException");
  EXPECT_EQ(first.failureMessage, "failure 503");
  EXPECT_EQ(proxy.notices[1].attempt, 3);
  EXPECT_EQ(proxy.notices[1].failureMessage, "failure 56");
}

// One retry allows two attempts. The 502 of the second propagates, and the scripted success is
// never reached.
TEST(ProxyRetry, TooFewRetriesLeaveTheLastFailure) {
  RetryingProxy proxy(1, {Status(503), Status(502), Answer(200, kCount7)});
  try {
    proxy.Count();
    FAIL() << "no exception";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_EQ(e.StatusCode, 502);
  }
  EXPECT_EQ(proxy.transport->requests.size(), 2u);
  EXPECT_EQ(proxy.notices.size(), 1u);
}

// Failures that would come back the same way are never sent again, and by
// default nothing is: one try, as without the option.
TEST(ProxyRetry, LastingFailuresAreNotRetried) {
  struct Case {
    std::string name;
    int retries;
    Step step;
  };
  // Each case names a failure that the retry policy does not count as passing, or a 503 with
  // retries set to 0.
  const std::vector<Case> cases{
      {"fault with 500", 3, Answer(500, SoapFault("SOAP-ENV:Server", "busy"))},
      {"404", 3, Status(404)},
      {"certificate refused", 3, Broken(60)},
      {"unreadable 200", 3, Answer(200, "<html>")},
      {"503 without retries", 0, Status(503)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scripted success follows, so any retry would have turned the failure into success and
    // raised the request count.
    RetryingProxy proxy(c.retries, {c.step, Answer(200, kCount7)});
    EXPECT_THROW(proxy.Count(), Exception);
    EXPECT_EQ(proxy.transport->requests.size(), 1u);
    EXPECT_TRUE(proxy.notices.empty());
    EXPECT_TRUE(proxy.sleeps.empty());
    // No drops: the connection is dropped only ahead of a retry.
    EXPECT_EQ(proxy.transport->drops, 0);
  }
}

// An HTML body is no SOAP fault, so the 500 counts as passing. The notice therefore does not name
// ERemotableException.
TEST(ProxyRetry, FaultlessBodyOfA500IsRetried) {
  RetryingProxy proxy(2, {Answer(500, "<html>proxy error</html>"), Answer(200, kCount7)});
  EXPECT_EQ(proxy.Count(), 7);
  ASSERT_EQ(proxy.notices.size(), 1u);
  EXPECT_NE(proxy.notices[0].failureClass, "ERemotableException");
}

TEST(ProxyRetry, RetryAfterSetsTheWaitWithinTheCap) {
  RetryingProxy proxy(5, {Status(503, "5"), Status(429, "0"), Status(503), Status(503), Answer(200, kCount7)},
                      7);
  // 5 asked, 0 asked, 2 from the series (the cap leaves 2), then the cap is used up.
  EXPECT_THROW(proxy.Count(), ESOAPHTTPException);
  EXPECT_EQ(proxy.sleeps, (std::vector<int>{5, 0, 2}));
  // The fourth request's 503 has no budget left for a wait, so it is thrown and the fifth step is
  // never used.
  EXPECT_EQ(proxy.transport->requests.size(), 4u);
}

// Every call has its own retries and waits.
TEST(ProxyRetry, EachCallStartsAfresh) {
  // Both calls wait 1 second. If the 1-second cap carried over between calls, the second call
  // would have no wait left and would fail.
  RetryingProxy proxy(1, {Status(503), Answer(200, kCount7), Status(503), Answer(200, kCount7)}, 1);
  EXPECT_EQ(proxy.Count(), 7);
  EXPECT_EQ(proxy.Count(), 7);
  EXPECT_EQ(proxy.sleeps, (std::vector<int>{1, 1}));
}

// A refused connection (nothing listens on port 1) is tried once and then
// as often as the settings the factory was given say.
TEST(ProxyRetry, FactoryHandsTheSettingsToTheProxy) {
  TransportSettings settings;
  settings.retry.retries = 4;
  int sleeps = 0;
  settings.retry.sleep = [&](std::chrono::seconds) { ++sleeps; };
  // The factory returns a callable that builds a service for the URL it is given.
  const auto service = ReportServiceFactory(settings)("http://127.0.0.1:1/x");
  const std::string none;
  EXPECT_THROW(
      service->SearchCount("S", none, none, none, none, none, "Bug", none, none, none, none, none, none,
                           false, none, none, nullptr, none, none, nullptr, nullptr, nullptr, nullptr),
      ESOAPHTTPException);
  // Four retries give five attempts and four waits.
  EXPECT_EQ(sleeps, 4);
}

}  // namespace
}  // namespace velm
