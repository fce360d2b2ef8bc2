// velmpacket's command line, read into what a run is to do.
#pragma once

#include <cstddef>
#include <string>

#include "app/sqlite_output.h"

namespace velm::app {

enum class OutputFormat { kCsv, kJsonLines, kSqlite };

enum class Action { kConvert, kHelp, kVersion, kUsageError };

struct Arguments {
  Action action = Action::kConvert;
  OutputFormat format = OutputFormat::kCsv;
  std::string path = "-";
  std::string database;  // for OutputFormat::kSqlite
  std::string table = kDefaultSqliteTable;
  bool tableGiven = false;
  std::size_t maxMemory = 0;  // --max-memory; 0: not given, the default applies
  bool pathGiven = false;     // a FILE or "-" stands on the command line
  std::string problem;        // what is wrong, for Action::kUsageError
};

// Reads argv[1..]. "--help" and "--version" win as soon as they are seen;
// after "--" every argument is a file name. Problems come back as
// Action::kUsageError with their text, never as a failure.
Arguments ParseArguments(int argc, char** argv);

}  // namespace velm::app
