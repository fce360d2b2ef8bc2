/*
 * Runs velmpacket. ParseArguments turns argv into Arguments, RefuseTerminalInput may turn that
 * into a usage error, and RunPacketCli answers help, version and usage errors at once. For a
 * conversion, Convert opens the packet source, chooses the memory limit, builds a RecordStream and
 * hands it to WriteRecords, which writes CSV, JSON Lines or SQLite. Cut-value warnings go to err
 * after the output, whether the output ended normally or through a failure. RunReportingFailures
 * turns any failure into one line on err and exit code 1.
 */
#include "app/packet_cli.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "app/cut_value_warning_internal.h"
#include "app/failure_report_internal.h"
#include "app/memory_limit_internal.h"
#include "app/packet_arguments_internal.h"
#include "app/packet_convert.h"
#include "app/packet_input.h"
#include "app/sqlite_output.h"
#include "app/version.h"

namespace velm::app {

namespace {

constexpr char kUsageText[] =
    "usage: velmpacket [--json | --sqlite DB [--table NAME]] [--max-memory SIZE] [FILE|-]\n";

constexpr char kHelpText[] =
    "usage: velmpacket [--json | --sqlite DB [--table NAME]] [--max-memory SIZE] [FILE|-]\n"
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
    "  --max-memory SIZE  the memory reading the packet may take, in bytes\n"
    "              or with K, M, G or T (powers of 1024), at least 1M;\n"
    "              default: a quarter of the physical memory, at least\n"
    "              256M. A record, or a packet read whole, that needs more\n"
    "              is refused (exit 1) before the memory is taken\n"
    "  -h, --help  show this text\n"
    "  --version   show the program version\n"
    "\n"
    "Records are written as they are read, so a packet of any size needs\n"
    "little memory; a packet whose DEFAULT_ORDER sorts its records is read\n"
    "whole first (it needs about twice its size in memory). A failure in\n"
    "the middle of the records ends the output after the rows before it,\n"
    "then reports the failure.\n"
    "\n"
    "Text values longer than their field's WIDTH are cut to it, and those\n"
    "too long to read at all are emptied; after the output, one warning line\n"
    "on standard error per field counts them.\n"
    "\n"
    "Exit codes: 0 done, 1 failure (reported in one line on standard\n"
    "error), 2 usage.\n";

// An Arguments value carrying only the usage problem; every other field keeps its default.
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
    // An option given as the last argument has nothing to take, so missing is set and true is
    // still returned; the caller then reports that the option lacks its value.
    if (i + 1 >= argc) {
      missing = true;
    } else {
      // The next argument is taken as it is, even one starting with '-': "--table --json" names
      // the table "--json".
      value = argv[++i];
    }
    return true;
  }
  // "--sqlite=" yields an empty value, which the caller refuses; "--sqlitex" fails the '=' test,
  // is not taken, and ends as an unknown option.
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
  std::string size;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" has size 1, so it is a path meaning standard input; after "--", even "-x" is a
    // path.
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    bool missing = false;
    if (isOption && arg == "--") {
      optionsEnded = true;
    } else if (isOption && (arg == "--help" || arg == "-h")) {
      // Returns at once, so "--help --bogus" shows help, while "--bogus --help" stops at the
      // unknown option first.
      arguments.action = Action::kHelp;
      return arguments;
    } else if (isOption && arg == "--version") {
      arguments.action = Action::kVersion;
      return arguments;
    } else if (isOption && arg == "--json") {
      // Only noted here; the clash with --sqlite is checked after the loop, because the two
      // options may come in either order.
      json = true;
    } else if (isOption && TakeValue(arg, "--sqlite", argc, argv, i, arguments.database, missing)) {
      if (missing || arguments.database.empty()) return UsageError("option '--sqlite' needs a database file");
      arguments.format = OutputFormat::kSqlite;
    } else if (isOption && TakeValue(arg, "--table", argc, argv, i, arguments.table, missing)) {
      if (missing || arguments.table.empty()) return UsageError("option '--table' needs a table name");
      arguments.tableGiven = true;
    } else if (isOption && TakeValue(arg, "--max-memory", argc, argv, i, size, missing)) {
      // ParseMemorySize also refuses a size below 1M and one that overflows.
      if (missing || !ParseMemorySize(size, arguments.maxMemory)) {
        return UsageError(
            "option '--max-memory' needs a size of at least 1M: bytes, or a number with K, M, G or T");
      }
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
  // Checked after the loop, because --sqlite may come after --table.
  if (arguments.tableGiven && arguments.format != OutputFormat::kSqlite) {
    return UsageError("option '--table' needs '--sqlite'");
  }
  return arguments;
}

namespace {

// SQLite output goes through WriteSqlite and uses neither a sink nor `out`; CSV and JSON Lines
// fill an OutputSink bound to `out`.
void WriteRecords(const Arguments& arguments, RecordStream& stream, std::FILE* out) {
  if (arguments.format == OutputFormat::kSqlite) {
    WriteSqlite(stream, arguments.database, arguments.table);
    return;
  }
  OutputSink sink(out);
  if (arguments.format == OutputFormat::kJsonLines) {
    WriteJsonLines(stream, sink);
  } else {
    WriteCsv(stream, sink);
  }
  // The writers end with the sink's Flush, which leaves text in stdio's buffer; fflush sends it
  // out, and ferror catches an error left by an earlier write.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    RaiseOutputWriteError(errno);
  }
}

// Records go out as they are read; the packet reader decides when a packet
// must be read whole first. Cut values are told of after the output, also
// when a failure ends it early: the rows before it are written.
void Convert(const Arguments& arguments, std::FILE* in, std::FILE* out, std::FILE* err) {
  // Owns a packet file opened by path; it is declared before `source`, which may refer to it.
  std::unique_ptr<FilePacketSource> file;
  FilePacketSource standardInput(in);
  PacketSource& source =
      arguments.path == "-" ? standardInput : *(file = FilePacketSource::Open(arguments.path));
  // Zero means --max-memory was not given; ParseMemorySize cannot produce zero, because it refuses
  // values below 1M.
  const std::size_t memoryLimit = arguments.maxMemory != 0 ? arguments.maxMemory : DefaultMemoryLimit();
  try {
    // Built inside the outer try, so an EOutOfMemory raised while the stream is being built also
    // gets the --max-memory hint.
    RecordStream stream(source, RecordStream::kDefaultWindowBytes, memoryLimit);
    try {
      WriteRecords(arguments, stream, out);
    } catch (...) {
      // The warnings are written before the rethrow, so on err they come before the failure line
      // that RunReportingFailures prints.
      WarnAboutCutValues(stream.CutValues(), err);
      throw;
    }
    WarnAboutCutValues(stream.CutValues(), err);
  } catch (const EOutOfMemory& refused) {
    // The same class is raised again with a hint about --max-memory added to the message; other
    // exceptions pass through unchanged.
    throw EOutOfMemory(refused.Message() + " Eine höhere Grenze setzt --max-memory.");
  }
}

// What velmpacket reports for exhausted memory.
constexpr std::string_view kOutOfMemoryMessage = "Nicht genügend Arbeitsspeicher für das Datenpaket.";

// Each part ends at its first zero byte, as a C string would.
void PrintFailure(std::FILE* err, std::string_view className, std::string_view message) {
  // The lengths are cast to int, as the precision of %.*s requires.
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(className.size()), className.data(),
               static_cast<int>(message.size()), message.data());
}

// Without a FILE, a terminal on standard input would wait for a packet
// typed by hand, which nobody does: show how to call the program instead.
// An explicit "-" still reads whatever the terminal gives.
Arguments RefuseTerminalInput(Arguments arguments, std::FILE* in) {
  // Only a conversion with no FILE is checked, so --help and --version still work at a terminal,
  // and a pipe or file on standard input passes.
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
      // Exit code 1 when the text cannot be flushed, e.g. when standard output is closed.
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::kVersion:
      std::fprintf(out, "velmpacket %s\n", kVersion);
      return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
    case Action::kUsageError:
      // The problem comes first, then the usage text, which supplies its own line end.
      std::fprintf(err, "velmpacket: %s\n%s", arguments.problem.c_str(), kUsageText);
      return kExitUsage;
    case Action::kConvert: break;
  }
  // Any exception from Convert becomes one "ClassName: message" line on err and exit code 1.
  return RunReportingFailures(
      [&] {
        Convert(arguments, in, out, err);
        return kExitSuccess;
      },
      kOutOfMemoryMessage,
      [err](std::string_view className, std::string_view message) { PrintFailure(err, className, message); });
}

}  // namespace velm::app
