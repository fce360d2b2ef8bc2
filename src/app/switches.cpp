#include "app/switches_internal.h"

#include <cstddef>
#include <string_view>

#include "base/text.h"

namespace velm::app {

namespace {

constexpr char kSwitchCharacter = '-';

bool IsSwitch(std::string_view parameter, char name) {
  return parameter.size() >= 2 && parameter[0] == kSwitchCharacter &&
         ToLowerAscii(parameter[1]) == ToLowerAscii(name);
}

}  // namespace

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && argv[i][0] != '\0') parameters.emplace_back(argv[i]);
  }
  return parameters;
}

std::string SwitchValue(const std::vector<std::string>& parameters, char name) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    std::string_view parameter = parameters[i];
    if (!IsSwitch(parameter, name)) continue;
    if (parameter.size() > 2) {
      parameter.remove_prefix(2);
      if (parameter.front() == ':') parameter.remove_prefix(1);
      return std::string(parameter);
    }
    const bool nextIsValue = i + 1 < parameters.size() && parameters[i + 1].front() != kSwitchCharacter;
    return nextIsValue ? parameters[i + 1] : std::string();
  }
  return {};
}

Switches ReadSwitches(const std::vector<std::string>& parameters) {
  Switches switches;
  switches.fileName = SwitchValue(parameters, 'f');
  switches.userName = SwitchValue(parameters, 'u');
  switches.password = SwitchValue(parameters, 'p');
  switches.endpoint = SwitchValue(parameters, 'e');
  return switches;
}

}  // namespace velm::app
