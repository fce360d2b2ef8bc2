#include "http/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/char_class.h"
#include "base/text.h"

namespace velm {
namespace {

// The transport's failures by CURLcode (StatusCode below 100) that a new
// connection may well not meet again.
bool IsPassingTransportCode(std::int32_t code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:     // refused, nobody listening yet
    case CURLE_PARTIAL_FILE:        // closed in the middle of the body
    case CURLE_OPERATION_TIMEDOUT:  // connect, idle, low-speed or --max-time
    case CURLE_GOT_NOTHING:         // closed without an answer
    case CURLE_SEND_ERROR:          // reset while sending
    case CURLE_RECV_ERROR:          // reset while receiving
      return true;
    default: return false;
  }
}

bool IsPassingStatus(long status) {
  return status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
}

std::optional<int> ParseDigits(std::string_view text, int limit) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > limit) return limit;
  }
  return static_cast<int>(value);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the one date form a sender may use.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text) {
  constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Www, DD Mmm YYYY HH:MM:SS GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    return ParseDigits(text.substr(at, length), 9999);
  };
  const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
             second = number(23, 2);
  const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  if (!day || !year || !hour || !minute || !second || month == kMonths.end() || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const std::int64_t days =
      DaysFromCivil(*year, static_cast<unsigned>(month - kMonths.begin() + 1), static_cast<unsigned>(*day));
  const std::int64_t seconds = ((days * 24 + *hour) * 60 + *minute) * 60 + *second;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace

bool IsPassingFailure(const Exception& failure, long answerStatus) {
  // The service answered: asking again gets the same answer.
  if (dynamic_cast<const ERemotableException*>(&failure) != nullptr) return false;
  // A 500 that carries no fault comes from a server in trouble, whatever
  // the decoder or the transport made of its body.
  if (answerStatus == 500) return true;
  const auto* transport = dynamic_cast<const ESOAPHTTPException*>(&failure);
  if (transport == nullptr) return false;
  const std::int32_t code = transport->StatusCode;
  return code < 100 ? IsPassingTransportCode(code) : IsPassingStatus(code);
}

std::optional<int> RetryAfterSeconds(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && IsCharClass(value.front(), kCharHttpSpace)) value.remove_prefix(1);
  while (!value.empty() && IsCharClass(value.back(), kCharHttpSpace)) value.remove_suffix(1);
  if (const auto seconds = ParseDigits(value, kMaxRetryAfterSeconds)) return seconds;
  const auto date = ParseHttpDate(value);
  if (!date) return std::nullopt;
  if (*date <= now) return 0;
  // Whole seconds, rounded up: a retry before the named time would come too early.
  const auto left = std::chrono::ceil<std::chrono::seconds>(*date - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, kMaxRetryAfterSeconds));
}

int BackoffSeconds(int retry) {
  int wait = 1;
  for (int i = 1; i < retry && wait < kMaxBackoffSeconds; ++i) wait *= 2;
  return std::min(wait, kMaxBackoffSeconds);
}

std::optional<int> RetryBudget::NextWait(int retry, std::optional<int> peerWish) {
  int wait = peerWish.value_or(BackoffSeconds(retry));
  if (maxWaitSeconds_ > 0) {
    const int left = maxWaitSeconds_ - waited_;
    if (left <= 0) return std::nullopt;
    wait = std::min(wait, left);
  }
  waited_ += wait;
  return wait;
}

}  // namespace velm
