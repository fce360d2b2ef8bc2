#include "app/long_options_internal.h"

#include <cstddef>
#include <string_view>

namespace velm::app {
namespace {

enum class Takes { kNothing, kValue };

struct OptionSpec {
  std::string_view name;
  Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"--cacert", Takes::kValue},
    {"--insecure", Takes::kNothing},
    {"--password-file", Takes::kValue},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void Store(LongOptions& options, std::string_view name, std::string value) {
  if (name == "--cacert") {
    options.caCertFile = std::move(value);
  } else if (name == "--insecure") {
    options.insecure = true;
  } else if (name == "--password-file") {
    options.passwordFile = std::move(value);
  }
}

}  // namespace

LongOptions ReadLongOptions(const std::vector<std::string>& parameters) {
  LongOptions options;
  options.takenAsValue.assign(parameters.size(), false);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (options.takenAsValue[i]) continue;
    const std::string_view parameter = parameters[i];
    if (!parameter.starts_with("--")) continue;
    const std::size_t equals = parameter.find('=');
    const std::string_view name = parameter.substr(0, equals);
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) continue;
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
