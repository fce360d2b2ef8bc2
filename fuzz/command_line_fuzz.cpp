// Both programs' command lines: the input is a list of arguments separated
// by zero bytes; its first byte picks the program. Reading a command line
// never fails other than with a usage error, and what it reads holds
// together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/long_options_internal.h"
#include "app/memory_limit_internal.h"
#include "app/packet_arguments_internal.h"
#include "app/switches_internal.h"

namespace {

// Always yields at least one argument. Each zero byte starts a new one, so "a\0\0b" gives "a", "",
// "b", and a trailing zero adds an empty argument.
std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  return arguments;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// Passing means either a UsageError with a nonempty message, or a result within the option bounds;
// anything else aborts.
void ReadScraperCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> parameters;
  for (const std::string& argument : arguments) {
    if (!argument.empty()) parameters.push_back(argument);  // as argv is read
  }
  try {
    const velm::app::LongOptions options = velm::app::ReadLongOptions(parameters);
    // Every parameter has one entry in takenAsValue, which ReadSwitches uses to skip option
    // values.
    Check(options.takenAsValue.size() == parameters.size());
    Check(options.retries >= 0 && options.retries <= velm::app::kMaxRetries);
    Check(options.maxTimeSeconds >= 0 && options.maxTimeSeconds <= velm::app::kMaxTimeLimitSeconds);
    const velm::app::Switches switches = velm::app::ReadSwitches(parameters, options.takenAsValue);
    if (!switches.endpoint.empty()) Check(velm::app::SwitchGiven(parameters, 'e', options.takenAsValue));
  } catch (const velm::app::UsageError& error) {
    Check(error.what()[0] != '\0');
  }
}

// Taken by value so the program name can be prefixed. argv points into these strings, which must
// outlive ParseArguments.
void ReadPacketCommandLine(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "velmpacket");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const velm::app::Arguments read =
      velm::app::ParseArguments(static_cast<int>(arguments.size()), argv.data());
  if (read.action == velm::app::Action::kUsageError) {
    Check(!read.problem.empty());
    return;
  }
  // Only a conversion is checked further: the default path is "-", sqlite needs a database and
  // table, a table implies sqlite, and a memory limit is 0 or at least the minimum.
  if (read.action != velm::app::Action::kConvert) return;
  if (!read.pathGiven) Check(read.path == "-");
  if (read.format == velm::app::OutputFormat::kSqlite) Check(!read.database.empty() && !read.table.empty());
  if (read.tableGiven) Check(read.format == velm::app::OutputFormat::kSqlite);
  Check(read.maxMemory == 0 || read.maxMemory >= velm::app::kMinMemoryLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte and is skipped.
  if (size == 0) return 0;
  const std::vector<std::string> arguments = SplitArguments(data + 1, size - 1);
  // Only the low bit matters: 0x01 and 0x03 both pick the packet converter, and 0x00 picks the
  // scraper.
  if (data[0] & 1) {
    ReadPacketCommandLine(arguments);
  } else {
    ReadScraperCommandLine(arguments);
  }
  return 0;
}
