/*
 * Reads velmscraper's short switches and exact flags from the command line. CommandLineParameters
 * collects the parameters, and ReadSwitches looks up each letter through SwitchValue. SwitchValue
 * relies on FindSwitch to pick the first matching parameter not marked in notSwitches.
 */
#include "app/switches_internal.h"

#include <cstddef>
#include <string_view>

#include "base/text.h"

namespace velm::app {

namespace {

constexpr char kSwitchCharacter = '-';

// At least two characters are required, so a lone "-" is never a switch; the letter matches in
// either case, so "-U" counts for 'u'.
bool IsSwitch(std::string_view parameter, char name) {
  return parameter.size() >= 2 && parameter[0] == kSwitchCharacter &&
         ToLowerAscii(parameter[1]) == ToLowerAscii(name);
}

// The position of the first parameter that names the switch, or the count.
std::size_t FindSwitch(const std::vector<std::string>& parameters, char name,
                       const std::vector<bool>& notSwitches) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // Positions past the end of a shorter mask count as unmarked.
    const bool skipped = i < notSwitches.size() && notSwitches[i];
    if (!skipped && IsSwitch(parameters[i], name)) return i;
  }
  return parameters.size();
}

}  // namespace

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) {
    // Dropping empty arguments here is what lets SwitchValue call front() on the next parameter
    // without checking its length.
    if (argv[i] != nullptr && argv[i][0] != '\0') parameters.emplace_back(argv[i]);
  }
  return parameters;
}

std::string SwitchValue(const std::vector<std::string>& parameters, char name,
                        const std::vector<bool>& notSwitches) {
  const std::size_t i = FindSwitch(parameters, name, notSwitches);
  if (i == parameters.size()) return {};
  std::string_view parameter = parameters[i];
  if (parameter.size() > 2) {
    parameter.remove_prefix(2);
    // "-u:bob" gives "bob", and "-u:" gives an empty value.
    if (parameter.front() == ':') parameter.remove_prefix(1);
    return std::string(parameter);
  }
  // A marked parameter can still be taken here as the value, since only its leading '-' is
  // checked.
  const bool nextIsValue = i + 1 < parameters.size() && parameters[i + 1].front() != kSwitchCharacter;
  return nextIsValue ? parameters[i + 1] : std::string();
}

bool SwitchGiven(const std::vector<std::string>& parameters, char name,
                 const std::vector<bool>& notSwitches) {
  return FindSwitch(parameters, name, notSwitches) != parameters.size();
}

bool FlagGiven(const std::vector<std::string>& parameters, std::string_view flag,
               const std::vector<bool>& notSwitches) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const bool skipped = i < notSwitches.size() && notSwitches[i];
    if (!skipped && parameters[i] == flag) return true;
  }
  return false;
}

Switches ReadSwitches(const std::vector<std::string>& parameters, const std::vector<bool>& notSwitches) {
  Switches switches;
  switches.fileName = SwitchValue(parameters, 'f', notSwitches);
  switches.userName = SwitchValue(parameters, 'u', notSwitches);
  switches.password = SwitchValue(parameters, 'p', notSwitches);
  switches.endpoint = SwitchValue(parameters, 'e', notSwitches);
  // "-qx" does not set quiet, because the flag must match whole.
  switches.quiet = FlagGiven(parameters, "-q", notSwitches);
  return switches;
}

}  // namespace velm::app
