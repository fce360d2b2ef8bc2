// velmscraper's GNU long options ("--name VALUE", "--name=VALUE", flags).
// They are read beside the single-letter switches, never instead of them:
// the switches are looked up in the same parameters, and a parameter taken
// as a long option's value is never a switch.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velm::app {

// The command line cannot be used; the message names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LongOptions {
  std::optional<std::string> caCertFile;    // --cacert FILE
  bool insecure = false;                    // --insecure
  std::optional<std::string> passwordFile;  // --password-file FILE
  // Per parameter: taken as the value of a long option.
  std::vector<bool> takenAsValue;
};

// Reads the long options velmscraper knows; others ("--help" and "--version"
// are answered before this) stay unread. Raises UsageError for a known
// option without its value.
LongOptions ReadLongOptions(const std::vector<std::string>& parameters);

}  // namespace velm::app
