/*
 * Reads GNU-style long options from a fixed table in which each option name is paired with whether
 * it takes a value and a function that stores that value into LongOptions. ReadLongOptions walks
 * the parameters once and looks up each parameter starting with "--" through FindOption. It marks
 * each parameter it consumed as a value in takenAsValue, so the single-letter switch reader can
 * skip it. Options that take numbers pass their text to ParseSeconds or ParseRetries, which both
 * rest on WholeNumberIn and throw UsageError for bad text.
 */
#include "app/long_options_internal.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velm::app {
namespace {

// Whether an option consumes a value, given either after '=' or as the next parameter.
enum class Takes { kNothing, kValue };

// Stores an option's value (empty for a flag) into the options read.
using StoreOption = void (*)(LongOptions& options, std::string_view name, std::string value);

// One row of kOptions: the full name with its dashes, whether it takes a value, and the function
// that stores it.
struct OptionSpec {
  std::string_view name;
  Takes takes;
  StoreOption store;
};

// clang-format off
constexpr OptionSpec kOptions[] = {
    {"--cacert", Takes::kValue,
     [](LongOptions& o, std::string_view, std::string v) { o.caCertFile = std::move(v); }},
    {"--connect-timeout", Takes::kValue,
     [](LongOptions& o, std::string_view n, std::string v) { o.connectTimeoutSeconds = ParseSeconds(n, v); }},
    {"--endpoint", Takes::kValue,
     [](LongOptions& o, std::string_view, std::string v) { o.endpoint = std::move(v); }},
    {"--file", Takes::kValue,
     [](LongOptions& o, std::string_view, std::string v) { o.fileName = std::move(v); }},
    {"--idle-timeout", Takes::kValue,
     [](LongOptions& o, std::string_view n, std::string v) { o.idleTimeoutSeconds = ParseSeconds(n, v); }},
    {"--insecure", Takes::kNothing,
     [](LongOptions& o, std::string_view, std::string) { o.insecure = true; }},
    {"--max-time", Takes::kValue,
     [](LongOptions& o, std::string_view n, std::string v) { o.maxTimeSeconds = ParseSeconds(n, v); }},
    {"--password-file", Takes::kValue,
     [](LongOptions& o, std::string_view, std::string v) { o.passwordFile = std::move(v); }},
    {"--quiet", Takes::kNothing,
     [](LongOptions& o, std::string_view, std::string) { o.quiet = true; }},
    {"--resume", Takes::kNothing,
     [](LongOptions& o, std::string_view, std::string) { o.resume = true; }},
    {"--retries", Takes::kValue,
     [](LongOptions& o, std::string_view n, std::string v) { o.retries = ParseRetries(n, v); }},
    {"--retry-max-time", Takes::kValue,
     [](LongOptions& o, std::string_view n, std::string v) { o.retryMaxTimeSeconds = ParseSeconds(n, v); }},
    {"--user", Takes::kValue,
     [](LongOptions& o, std::string_view, std::string v) { o.userName = std::move(v); }},
};
// clang-format on

constexpr std::string_view kEndOfOptions = "--";

// Linear search over kOptions; null for a name the table lacks, which ReadLongOptions turns into
// UsageError.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

// In table order, which in kOptions is alphabetical.
std::vector<std::string_view> LongOptionNames() {
  std::vector<std::string_view> names;
  for (const OptionSpec& option : kOptions) names.push_back(option.name);
  return names;
}

namespace {

// from_chars alone would take a leading '-' and stop at the first
// non-digit; "10s" or "-1" must not pass as a number.
std::optional<int> WholeNumberIn(std::string_view text, int least, int most) {
  // Empty text fails here, and so do "+5", " 5" and "-1".
  const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  int number = 0;
  if (digitsOnly) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars still reports a number too big for int as result_out_of_range; the range test
    // then refuses, e.g., 0 for seconds.
    if (error == std::errc() && end == text.data() + text.size() && number >= least && number <= most) {
      return number;
    }
  }
  return std::nullopt;
}

}  // namespace

int ParseSeconds(std::string_view option, std::string_view text) {
  // For example, "86401" or "0" for --max-time fails the range and throws, with the option named
  // in the message.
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
  // Sized to match the parameters, so index i + 1 can be marked before the loop reaches it.
  options.takenAsValue.assign(parameters.size(), false);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // A parameter already taken as a value is skipped; "--user --quiet" stores "--quiet" as the
    // user name and leaves quiet false.
    if (options.takenAsValue[i]) continue;
    const std::string_view parameter = parameters[i];
    // After "--", even a parameter that looks like a long option is left unread.
    if (parameter == kEndOfOptions) break;
    // Single-dash switches and plain words are left for the switch reader.
    if (!parameter.starts_with("--")) continue;
    const std::size_t equals = parameter.find('=');
    // With no '=', find gives npos, and substr then takes the whole parameter as the name.
    const std::string_view name = parameter.substr(0, equals);
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) throw UsageError("unknown option '" + std::string(name) + "'");
    if (option->takes == Takes::kNothing) {
      // "--quiet=yes" is refused rather than having its value ignored.
      if (equals != std::string_view::npos) {
        throw UsageError("option '" + std::string(name) + "' takes no value");
      }
      option->store(options, name, {});
      continue;
    }
    std::string value;
    // "--user=" gives an empty value, which is refused below instead of being taken from the next
    // parameter.
    if (equals != std::string_view::npos) {
      value = parameter.substr(equals + 1);
    } else if (i + 1 < parameters.size()) {
      value = parameters[i + 1];
      options.takenAsValue[i + 1] = true;
    }
    // Covers "--file=", an option with nothing after it, and an empty next parameter.
    if (value.empty()) throw UsageError("option '" + std::string(name) + "' needs a value");
    // Each store assigns, so a repeated option keeps its last value.
    option->store(options, name, std::move(value));
  }
  return options;
}

}  // namespace velm::app
