// The switches of velmscraper: "-u USER", "-p PASSWORD", "-f FILE" and
// "-e URL", each value appended to its switch or following it; and the flag
// "-q".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velm::app {

// The values of the four switches; empty when not given.
struct Switches {
  std::string fileName;  // -f
  std::string userName;  // -u
  std::string password;  // -p
  std::string endpoint;  // -e
  bool quiet = false;    // -q
};

// The parameters the switches are read from: argv[1..], empty ones skipped.
std::vector<std::string> CommandLineParameters(int argc, char** argv);

// The value of switch `name` (a letter), looked up as follows. Only '-'
// introduces a switch, because '/' starts every absolute path. The first
// parameter that starts with '-' and the letter (either case) decides: its
// rest is the value, without one leading ':'; with no rest, the next
// parameter is the value unless it starts with '-'. So "-user" gives "ser"
// for 'u', and "-u -f x" gives an empty user name.
// Parameters marked in `notSwitches` (the values of long options) are never
// taken for a switch; they still count as the parameter after one.
std::string SwitchValue(const std::vector<std::string>& parameters, char name,
                        const std::vector<bool>& notSwitches = {});
// True when a parameter names the switch, whatever its value.
bool SwitchGiven(const std::vector<std::string>& parameters, char name,
                 const std::vector<bool>& notSwitches = {});

// True when a parameter is exactly `flag`. A flag is matched whole, so the
// parameters that start with its letter and were ignored before it existed
// ("-quux") stay ignored.
bool FlagGiven(const std::vector<std::string>& parameters, std::string_view flag,
               const std::vector<bool>& notSwitches = {});

Switches ReadSwitches(const std::vector<std::string>& parameters, const std::vector<bool>& notSwitches = {});

}  // namespace velm::app
