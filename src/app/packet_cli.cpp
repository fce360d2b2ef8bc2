#include "app/packet_cli.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "app/failure_report_internal.h"
#include "app/packet_arguments_internal.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "app/sqlite_output.h"
#include "app/version.h"

namespace velm::app {

namespace {

constexpr char kUsageText[] = "usage: velmpacket [--json | --sqlite DB [--table NAME]] [FILE|-]\n";

constexpr char kHelpText[] =
    "usage: velmpacket [--json | --sqlite DB [--table NAME]] [FILE|-]\n"
    "\n"
    "Writes the records of an XML data packet to standard output, as CSV\n"
    "(RFC 4180, header row, CR LF line ends) or as JSON Lines.\n"
    "\n"
    "  FILE        the packet file, UTF-8 with or without byte order mark;\n"
    "              '-' or no FILE reads standard input (no FILE while\n"
    "              standard input is a terminal is a usage error)\n"
    "  --json      one JSON object per record instead of CSV\n"
    "  --sqlite DB write the records into a table of the SQLite database DB\n"
    "              (created when absent) instead, in one transaction: a table\n"
    "              of that name is replaced, other tables stay, and after a\n"
    "              failure the database is exactly as it was\n"
    "  --table NAME  the table --sqlite writes (default: rows)\n"
    "  -h, --help  show this text\n"
    "  --version   show the program version\n"
    "\n"
    "Records are written as they are read, so a packet of any size needs\n"
    "little memory; a packet whose DEFAULT_ORDER sorts its records is read\n"
    "whole first. A failure in the middle of the records ends the output\n"
    "after the rows before it, then reports the failure.\n"
    "\n"
    "Exit codes: 0 done, 1 failure (reported in one line on standard\n"
    "error), 2 usage.\n";

Arguments UsageError(std::string problem) {
  Arguments arguments;
  arguments.action = Action::kUsageError;
  arguments.problem = std::move(problem);
  return arguments;
}

// The value of "--name VALUE" or "--name=VALUE" at argv[i]; advances i past
// a separate value. False when `arg` is not that option.
bool TakeValue(std::string_view arg, std::string_view name, int argc, char** argv, int& i, std::string& value,
               bool& missing) {
  missing = false;
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
    } else {
      value = argv[++i];
    }
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  bool optionsEnded = false;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    bool missing = false;
    if (isOption && arg == "--") {
      optionsEnded = true;
    } else if (isOption && (arg == "--help" || arg == "-h")) {
      arguments.action = Action::kHelp;
      return arguments;
    } else if (isOption && arg == "--version") {
      arguments.action = Action::kVersion;
      return arguments;
    } else if (isOption && arg == "--json") {
      json = true;
    } else if (isOption && TakeValue(arg, "--sqlite", argc, argv, i, arguments.database, missing)) {
      if (missing || arguments.database.empty()) return UsageError("option '--sqlite' needs a database file");
      arguments.format = OutputFormat::kSqlite;
    } else if (isOption && TakeValue(arg, "--table", argc, argv, i, arguments.table, missing)) {
      if (missing || arguments.table.empty()) return UsageError("option '--table' needs a table name");
      arguments.tableGiven = true;
    } else if (isOption) {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else if (arguments.pathGiven) {
      return UsageError("more than one file given");
    } else {
      arguments.path = arg;
      arguments.pathGiven = true;
    }
  }
  if (json && arguments.format == OutputFormat::kSqlite)
    return UsageError("'--json' and '--sqlite' exclude each other");
  if (json) arguments.format = OutputFormat::kJsonLines;
  if (arguments.tableGiven && arguments.format != OutputFormat::kSqlite) {
    return UsageError("option '--table' needs '--sqlite'");
  }
  return arguments;
}

namespace {

// Records go out as they are read; the packet reader decides when a packet
// must be read whole first.
void Convert(const Arguments& arguments, std::FILE* in, std::FILE* out) {
  std::unique_ptr<FilePacketSource> file;
  FilePacketSource standardInput(in);
  PacketSource& source =
      arguments.path == "-" ? standardInput : *(file = FilePacketSource::Open(arguments.path));
  if (arguments.format == OutputFormat::kSqlite) {
    WriteSqlite(source, arguments.database, arguments.table);
    return;
  }
  OutputSink sink(out);
  if (arguments.format == OutputFormat::kJsonLines) {
    WriteJsonLines(source, sink);
  } else {
    WriteCsv(source, sink);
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
