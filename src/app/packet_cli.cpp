#include "app/packet_cli.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/failure_report.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "app/version.h"
#include "datapacket/record_set.h"

namespace velm::app {

namespace {

constexpr char kUsage[] = "usage: velmpacket [--json] [FILE|-]\n";

constexpr char kHelp[] =
    "usage: velmpacket [--json] [FILE|-]\n"
    "\n"
    "Writes the records of an XML data packet to standard output, as CSV\n"
    "(RFC 4180, header row, CR LF line ends) or as JSON Lines.\n"
    "\n"
    "  FILE       the packet file, UTF-8 with or without byte order mark;\n"
    "             '-' or no FILE reads standard input\n"
    "  --json     one JSON object per record instead of CSV\n"
    "  --help     show this text\n"
    "  --version  show the program version\n";

enum class OutputFormat { Csv, JsonLines };

enum class Action { Convert, Help, Version, UsageError };

struct Options {
  Action action = Action::Convert;
  OutputFormat format = OutputFormat::Csv;
  std::string path = "-";
  std::string problem;  // what is wrong, for Action::UsageError
};

Options UsageError(std::string problem) {
  Options options;
  options.action = Action::UsageError;
  options.problem = std::move(problem);
  return options;
}

// "--help" and "--version" win as soon as they are seen; after "--" every
// argument is a file name.
Options ParseArguments(int argc, char** argv) {
  Options options;
  bool pathSeen = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (isOption && arg == "--") {
      optionsEnded = true;
    } else if (isOption && arg == "--help") {
      options.action = Action::Help;
      return options;
    } else if (isOption && arg == "--version") {
      options.action = Action::Version;
      return options;
    } else if (isOption && arg == "--json") {
      options.format = OutputFormat::JsonLines;
    } else if (isOption) {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else if (pathSeen) {
      return UsageError("more than one file given");
    } else {
      options.path = arg;
      pathSeen = true;
    }
  }
  return options;
}

void Convert(const Options& options, std::FILE* in, std::FILE* out) {
  std::string text = options.path == "-" ? ReadPacketText(in) : ReadPacketFile(options.path);
  // The record set takes empty text as "no packet" and stays closed; for the
  // converter it is just the shortest packet too short to be one.
  if (text.empty()) throw EDatabaseError("Ungültiges Datenpaket");
  TClientDataSet dataSet;
  dataSet.XMLData(std::move(text));
  OutputSink sink(out);
  if (options.format == OutputFormat::JsonLines) {
    WriteJsonLines(dataSet, sink);
  } else {
    WriteCsv(dataSet, sink);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    throw EWriteError(std::string("Die Ausgabe kann nicht geschrieben werden. ") + std::strerror(errno));
  }
}

// What velmpacket reports for exhausted memory.
constexpr std::string_view kOutOfMemoryMessage = "Nicht genügend Arbeitsspeicher für das Datenpaket.";

// Each part ends at its first zero byte, as a C string would.
void PrintFailure(std::FILE* err, std::string_view className, std::string_view message) {
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(className.size()), className.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace

int RunPacketCli(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const Options options = ParseArguments(argc, argv);
  switch (options.action) {
    case Action::Help:
      std::fputs(kHelp, out);
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::Version:
      std::fprintf(out, "velmpacket %s\n", kVersion);
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::UsageError:
      std::fprintf(err, "velmpacket: %s\n%s", options.problem.c_str(), kUsage);
      return kExitUsage;
    case Action::Convert:
      break;
  }
  return RunReportingFailures(
      [&] {
        Convert(options, in, out);
        return kExitSuccess;
      },
      kOutOfMemoryMessage,
      [err](std::string_view className, std::string_view message) { PrintFailure(err, className, message); });
}

}  // namespace velm::app
