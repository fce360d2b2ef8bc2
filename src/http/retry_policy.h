// When a failed service call is sent again, and after how long: which
// failures are passing ones, the wait before each try, and a Retry-After
// header's say in it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/exception.h"

namespace velm {

// The longest wait of the doubling series (1 s, 2 s, 4 s, ... 60 s).
inline constexpr int kMaxBackoffSeconds = 60;
// A Retry-After asking for longer is taken as this: a peer's header alone
// must not park a run for days.
inline constexpr int kMaxRetryAfterSeconds = 600;

// One retry about to happen, for the line the user sees.
struct RetryNotice {
  std::string operation;  // the called operation, e.g. "Search"
  int attempt = 0;        // the try about to start, 2 for the first retry
  int attempts = 0;       // tries in all: the retries plus the first
  int waitSeconds = 0;
  std::string failureClass;  // the failure that is retried
  std::string failureMessage;
};

struct RetrySettings {
  // How often a call that failed in passing is sent again; 0: never.
  int retries = 0;
  // The most time all waits of one call may add up to, in seconds; 0: no cap.
  int maxWaitSeconds = 0;
  // Told before each wait; empty: nobody is told.
  std::function<void(const RetryNotice&)> onRetry;
  // Waits; empty: the thread sleeps. Tests count instead of waiting.
  std::function<void(std::chrono::seconds)> sleep;
};

// A failure that may well not happen again: the connection was refused,
// broke or timed out, or the service is overloaded or restarting (408, 429,
// 502, 503, 504, and a 500 whose body is no fault). A fault the service
// answered with, a refused certificate, or an answer that cannot be read
// fails the same way every time. `answerStatus` is the HTTP status of the
// answer the failure came with, 0 when none came.
bool IsPassingFailure(const Exception& failure, long answerStatus);

// The wait a Retry-After value asks for: whole seconds, or an HTTP date
// measured from `now` (a date gone by: no wait). Absent when the value is
// neither; at most kMaxRetryAfterSeconds.
std::optional<int> RetryAfterSeconds(std::string_view value, std::chrono::system_clock::time_point now);

// The wait before retry number `retry` (1 for the first) when the peer
// named none: 1 s, doubling, at most kMaxBackoffSeconds.
int BackoffSeconds(int retry);

// The waits of one call, held to the cap of RetrySettings::maxWaitSeconds.
class RetryBudget {
 public:
  explicit RetryBudget(int maxWaitSeconds) : maxWaitSeconds_(maxWaitSeconds) {}
  // The wait before retry number `retry`, the peer's wish first, shortened
  // to what is left of the cap; absent when the cap is used up.
  std::optional<int> NextWait(int retry, std::optional<int> peerWish);

 private:
  int maxWaitSeconds_;
  int waited_ = 0;
};

}  // namespace velm
