#include "app/packet_cli.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "app/failure_report_internal.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "app/version.h"
#include "datapacket/record_set.h"

namespace velm::app {

namespace {

constexpr char kUsageText[] = "usage: velmpacket [--json] [FILE|-]\n";

constexpr char kHelpText[] =
    "usage: velmpacket [--json] [FILE|-]\n"
    "\n"
    "Writes the records of an XML data packet to standard output, as CSV\n"
    "(RFC 4180, header row, CR LF line ends) or as JSON Lines.\n"
    "\n"
    "  FILE        the packet file, UTF-8 with or without byte order mark;\n"
    "              '-' or no FILE reads standard input (no FILE while\n"
    "              standard input is a terminal is a usage error)\n"
    "  --json      one JSON object per record instead of CSV\n"
    "  -h, --help  show this text\n"
    "  --version   show the program version\n"
    "\n"
    "Exit codes: 0 done, 1 failure (reported in one line on standard\n"
    "error), 2 usage.\n";

enum class OutputFormat { kCsv, kJsonLines };

enum class Action { kConvert, kHelp, kVersion, kUsageError };

struct Arguments {
  Action action = Action::kConvert;
  OutputFormat format = OutputFormat::kCsv;
  std::string path = "-";
  bool pathGiven = false;  // a FILE or "-" stands on the command line
  std::string problem;     // what is wrong, for Action::kUsageError
};

Arguments UsageError(std::string problem) {
  Arguments arguments;
  arguments.action = Action::kUsageError;
  arguments.problem = std::move(problem);
  return arguments;
}

// "--help" and "--version" win as soon as they are seen; after "--" every
// argument is a file name.
Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (isOption && arg == "--") {
      optionsEnded = true;
    } else if (isOption && (arg == "--help" || arg == "-h")) {
      arguments.action = Action::kHelp;
      return arguments;
    } else if (isOption && arg == "--version") {
      arguments.action = Action::kVersion;
      return arguments;
    } else if (isOption && arg == "--json") {
      arguments.format = OutputFormat::kJsonLines;
    } else if (isOption) {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else if (arguments.pathGiven) {
      return UsageError("more than one file given");
    } else {
      arguments.path = arg;
      arguments.pathGiven = true;
    }
  }
  return arguments;
}

void Convert(const Arguments& arguments, std::FILE* in, std::FILE* out) {
  std::string text = arguments.path == "-" ? ReadPacketText(in) : ReadPacketFile(arguments.path);
  // The record set takes empty text as "no packet" and stays closed; for the
  // converter it is just the shortest packet too short to be one.
  if (text.empty()) throw EDatabaseError("Ungültiges Datenpaket");
  TClientDataSet dataSet;
  dataSet.XMLData(std::move(text));
  OutputSink sink(out);
  if (arguments.format == OutputFormat::kJsonLines) {
    WriteJsonLines(dataSet, sink);
  } else {
    WriteCsv(dataSet, sink);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    RaiseOutputWriteError(errno);
  }
}

// What velmpacket reports for exhausted memory.
constexpr std::string_view kOutOfMemoryMessage = "Nicht genügend Arbeitsspeicher für das Datenpaket.";

// Each part ends at its first zero byte, as a C string would.
void PrintFailure(std::FILE* err, std::string_view className, std::string_view message) {
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(className.size()), className.data(),
               static_cast<int>(message.size()), message.data());
}

// Without a FILE, a terminal on standard input would wait for a packet
// typed by hand, which nobody does: show how to call the program instead.
// An explicit "-" still reads whatever the terminal gives.
Arguments RefuseTerminalInput(Arguments arguments, std::FILE* in) {
  if (arguments.action == Action::kConvert && !arguments.pathGiven && isatty(fileno(in)) == 1) {
    return UsageError("no FILE given and standard input is a terminal");
  }
  return arguments;
}

}  // namespace

int RunPacketCli(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const Arguments arguments = RefuseTerminalInput(ParseArguments(argc, argv), in);
  switch (arguments.action) {
    case Action::kHelp:
      std::fputs(kHelpText, out);
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::kVersion:
      std::fprintf(out, "velmpacket %s\n", kVersion);
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::kUsageError:
      std::fprintf(err, "velmpacket: %s\n%s", arguments.problem.c_str(), kUsageText);
      return kExitUsage;
    case Action::kConvert: break;
  }
  return RunReportingFailures(
      [&] {
        Convert(arguments, in, out);
        return kExitSuccess;
      },
      kOutOfMemoryMessage,
      [err](std::string_view className, std::string_view message) { PrintFailure(err, className, message); });
}

}  // namespace velm::app
