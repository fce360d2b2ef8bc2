// velmscraper's GNU long options ("--name VALUE", "--name=VALUE", flags).
// They are read beside the single-letter switches, never instead of them:
// the switches are looked up in the same parameters, and a parameter taken
// as a long option's value is never a switch.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velm::app {

// The command line cannot be used; the message names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest bound --max-time takes: a day for one call.
inline constexpr int kMaxTimeLimitSeconds = 86400;
// The most --retries takes: beyond this a run only hides a service that is down.
inline constexpr int kMaxRetries = 100;
inline constexpr int kDefaultConnectTimeoutSeconds = 60;
inline constexpr int kDefaultIdleTimeoutSeconds = 300;

struct LongOptions {
  std::optional<std::string> caCertFile;    // --cacert FILE
  bool insecure = false;                    // --insecure
  std::optional<std::string> passwordFile;  // --password-file FILE
  // The aliases of -u, -f and -e; they count only where the switch is absent.
  std::optional<std::string> userName;                        // --user USER
  std::optional<std::string> fileName;                        // --file FILE
  std::optional<std::string> endpoint;                        // --endpoint URL
  bool quiet = false;                                         // --quiet
  bool resume = false;                                        // --resume
  int maxTimeSeconds = 0;                                     // --max-time S; 0: not given
  int retries = 0;                                            // --retries N
  int retryMaxTimeSeconds = 0;                                // --retry-max-time S; 0: not given
  int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;  // --connect-timeout S
  int idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;        // --idle-timeout S
  // Per parameter: taken as the value of a long option.
  std::vector<bool> takenAsValue;
};

// Reads the long options velmscraper knows ("--help" and "--version" are
// answered before this). A parameter "--" ends them: nothing after it is read
// as a long option. Raises UsageError, naming the option, for an unknown
// option, a missing or stray value, or a number that is not a whole number
// in range.
LongOptions ReadLongOptions(const std::vector<std::string>& parameters);

// The names of the long options ReadLongOptions knows; the
// help text, the man page and the completion each list all of them.
std::vector<std::string_view> LongOptionNames();

// The whole number `text` as --max-time takes it: decimal digits only,
// from 1 to kMaxTimeLimitSeconds. Raises UsageError naming `option`.
int ParseSeconds(std::string_view option, std::string_view text);

// The whole number `text` as --retries takes it: decimal digits only, from
// 0 to kMaxRetries. Raises UsageError naming `option`.
int ParseRetries(std::string_view option, std::string_view text);

}  // namespace velm::app
