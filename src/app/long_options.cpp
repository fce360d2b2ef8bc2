#include "app/long_options_internal.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velm::app {
namespace {

enum class Takes { kNothing, kValue };

struct OptionSpec {
  std::string_view name;
  Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"--cacert", Takes::kValue},   {"--connect-timeout", Takes::kValue}, {"--endpoint", Takes::kValue},
    {"--file", Takes::kValue},     {"--idle-timeout", Takes::kValue},    {"--insecure", Takes::kNothing},
    {"--max-time", Takes::kValue}, {"--password-file", Takes::kValue},   {"--quiet", Takes::kNothing},
    {"--retries", Takes::kValue},  {"--retry-max-time", Takes::kValue},  {"--user", Takes::kValue},
};

constexpr std::string_view kEndOfOptions = "--";

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void Store(LongOptions& options, std::string_view name, std::string value) {
  if (name == "--cacert") {
    options.caCertFile = std::move(value);
  } else if (name == "--connect-timeout") {
    options.connectTimeoutSeconds = ParseSeconds(name, value);
  } else if (name == "--idle-timeout") {
    options.idleTimeoutSeconds = ParseSeconds(name, value);
  } else if (name == "--retries") {
    options.retries = ParseRetries(name, value);
  } else if (name == "--retry-max-time") {
    options.retryMaxTimeSeconds = ParseSeconds(name, value);
  } else if (name == "--endpoint") {
    options.endpoint = std::move(value);
  } else if (name == "--file") {
    options.fileName = std::move(value);
  } else if (name == "--insecure") {
    options.insecure = true;
  } else if (name == "--max-time") {
    options.maxTimeSeconds = ParseSeconds(name, value);
  } else if (name == "--password-file") {
    options.passwordFile = std::move(value);
  } else if (name == "--quiet") {
    options.quiet = true;
  } else if (name == "--user") {
    options.userName = std::move(value);
  }
}

}  // namespace

std::vector<std::string_view> LongOptionNames() {
  std::vector<std::string_view> names;
  for (const OptionSpec& option : kOptions) names.push_back(option.name);
  return names;
}

namespace {

// from_chars alone would take a leading '-' and stop at the first
// non-digit; "10s" or "-1" must not pass as a number.
std::optional<int> WholeNumberIn(std::string_view text, int least, int most) {
  const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  int number = 0;
  if (digitsOnly) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && number >= least && number <= most) {
      return number;
    }
  }
  return std::nullopt;
}

}  // namespace

int ParseSeconds(std::string_view option, std::string_view text) {
  if (const auto seconds = WholeNumberIn(text, 1, kMaxTimeLimitSeconds)) return *seconds;
  throw UsageError("option '" + std::string(option) + "' needs a whole number of seconds from 1 to " +
                   std::to_string(kMaxTimeLimitSeconds) + ", not '" + std::string(text) + "'");
}

int ParseRetries(std::string_view option, std::string_view text) {
  if (const auto count = WholeNumberIn(text, 0, kMaxRetries)) return *count;
  throw UsageError("option '" + std::string(option) + "' needs a whole number from 0 to " +
                   std::to_string(kMaxRetries) + ", not '" + std::string(text) + "'");
}

LongOptions ReadLongOptions(const std::vector<std::string>& parameters) {
  LongOptions options;
  options.takenAsValue.assign(parameters.size(), false);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (options.takenAsValue[i]) continue;
    const std::string_view parameter = parameters[i];
    if (parameter == kEndOfOptions) break;
    if (!parameter.starts_with("--")) continue;
    const std::size_t equals = parameter.find('=');
    const std::string_view name = parameter.substr(0, equals);
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) throw UsageError("unknown option '" + std::string(name) + "'");
    if (option->takes == Takes::kNothing) {
      if (equals != std::string_view::npos) {
        throw UsageError("option '" + std::string(name) + "' takes no value");
      }
      Store(options, name, {});
      continue;
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = parameter.substr(equals + 1);
    } else if (i + 1 < parameters.size()) {
      value = parameters[i + 1];
      options.takenAsValue[i + 1] = true;
    }
    if (value.empty()) throw UsageError("option '" + std::string(name) + "' needs a value");
    Store(options, name, std::move(value));
  }
  return options;
}

}  // namespace velm::app
