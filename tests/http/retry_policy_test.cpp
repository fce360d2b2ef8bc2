// Which failures are sent again, and the waits in between.
#include "http/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm {
namespace {

// IsPassingFailure judges the failure together with the HTTP status of the answer. The same
// StatusCode 0 counts as passing with a 500 answer but not with a 200 answer. Small StatusCode
// values stand for the transport errors named in each case.
TEST(RetryPolicy, PassingFailuresAreTheTransientOnes) {
  struct Case {
    std::string name;
    std::shared_ptr<Exception> failure;
    long answerStatus;
    bool passing;
  };
  // The message "x" plays no part; only the StatusCode and the answer status decide.
  const auto http = [](std::int32_t code) { return std::make_shared<ESOAPHTTPException>("x", code); };
  // Of the HTTP statuses, only 408, 429, 502, 503 and 504 pass. An EDOMParseError passes only when
  // the answer was a 500. A SOAP fault (ERemotableException) never passes, even with a 500, and
  // neither does an abort.
  const std::vector<Case> cases{
      {"connection refused", http(7), 0, true},
      {"body cut short", http(18), 200, true},
      {"time-out", http(28), 0, true},
      {"closed without an answer", http(52), 0, true},
      {"reset while sending", http(55), 0, true},
      {"reset while receiving", http(56), 0, true},
      {"host not found", http(6), 0, false},
      {"TLS handshake", http(35), 0, false},
      {"certificate refused", http(60), 0, false},
      {"body too large", http(63), 200, false},
      {"bad URL or content type", http(0), 200, false},
      {"408", http(408), 408, true},
      {"429", http(429), 429, true},
      {"502", http(502), 502, true},
      {"503", http(503), 503, true},
      {"504", http(504), 504, true},
      {"404", http(404), 404, false},
      {"401", http(401), 401, false},
      {"501", http(501), 501, false},
      {"html body of a 500", http(0), 500, true},
      {"unreadable body of a 500", std::make_shared<EDOMParseError>("x"), 500, true},
      {"unreadable body of a 200", std::make_shared<EDOMParseError>("x"), 200, false},
      {"fault of a 500", std::make_shared<ERemotableException>("x"), 500, false},
      {"abort", std::make_shared<EAbort>("x"), 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPassingFailure(*c.failure, c.answerStatus), c.passing) << c.name;
  }
}

TEST(RetryPolicy, RetryAfterTakesSecondsOrAnHttpDate) {
  // 2026-12-13 05:00:00 UTC
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1797138000)};
  struct Case {
    std::string value;
    std::optional<int> seconds;
  };
  // Against the fixed now, 05:00:30 GMT gives 30 seconds, and a date already past gives 0. Two
  // hours ahead (7200 s) and numbers too large for any integer both clamp to
  // kMaxRetryAfterSeconds. Surrounding spaces are trimmed. Negative or fractional seconds, a zone
  // other than GMT, an unknown month, hour 25 and the RFC 850 form with a two-digit year all yield
  // no value.
  const std::vector<Case> cases{
      {"0", 0},
      {"7", 7},
      {" 12 ", 12},
      {"600", 600},
      {"601", kMaxRetryAfterSeconds},
      {"99999999999999999999", kMaxRetryAfterSeconds},
      {"Sun, 13 Dec 2026 05:00:30 GMT", 30},
      {"Sun, 13 Dec 2026 04:59:00 GMT", 0},
      {"Sun, 13 Dec 2026 07:00:00 GMT", kMaxRetryAfterSeconds},
      {"Mon, 14 Dec 2026 05:00:00 GMT", kMaxRetryAfterSeconds},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 13 Dec 2026 05:00:30 CET", std::nullopt},
      {"Sun, 13 Foo 2026 05:00:30 GMT", std::nullopt},
      {"Sun, 13 Dec 2026 25:00:30 GMT", std::nullopt},
      {"Sunday, 13-Dec-26 05:00:30 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.value, now), c.seconds) << "'" << c.value << "'";
  }
}

TEST(RetryPolicy, BackoffDoublesUpToAMinute) {
  std::vector<int> waits;
  // Retry n waits 2^(n-1) seconds. Retry 7 would want 64 and is held at 60.
  for (int retry = 1; retry <= 9; ++retry) waits.push_back(BackoffSeconds(retry));
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  // A retry number whose doubling would overflow any integer still yields the cap.
  EXPECT_EQ(BackoffSeconds(1000), kMaxBackoffSeconds);
}

TEST(RetryPolicy, BudgetShortensTheLastWaitAndThenEnds) {
  // The budget is 10 seconds of waiting in total. Worked through: 1 leaves 9, 2 leaves 7, the
  // peer's 5 leaves 2, and retry 4 wants 8 but gets the remaining 2.
  RetryBudget capped(10);
  EXPECT_EQ(capped.NextWait(1, std::nullopt), 1);
  EXPECT_EQ(capped.NextWait(2, std::nullopt), 2);
  EXPECT_EQ(capped.NextWait(3, 5), 5);             // the peer's wish before the series
  EXPECT_EQ(capped.NextWait(4, std::nullopt), 2);  // 8 wanted, 2 left
  // Once the budget is spent, the series ends, even when the peer asks for no wait at all.
  EXPECT_EQ(capped.NextWait(5, 0), std::nullopt);

  // A budget of 0 means no cap: all 20 waits are granted, well beyond what 10 seconds could cover.
  RetryBudget uncapped(0);
  for (int retry = 1; retry <= 20; ++retry) EXPECT_TRUE(uncapped.NextWait(retry, std::nullopt));
}

}  // namespace
}  // namespace velm
