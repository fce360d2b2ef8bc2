// The exit codes of both programs.
#pragma once

namespace velm::app {

enum ExitCode : int {
  kExitSuccess = 0,  // the work ran to its end, or --help / --version
  kExitFailure = 1,  // a failure was reported
  kExitUsage = 2,    // the command line cannot be used
};

}  // namespace velm::app
