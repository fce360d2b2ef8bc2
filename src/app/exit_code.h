// The exit codes of both programs.
#pragma once

namespace velm::app {

enum ExitCode : int {
  kExitSuccess = 0,       // the work ran to its end, or --help / --version
  kExitFailure = 1,       // a failure was reported (one not named below)
  kExitUsage = 2,         // the command line cannot be used
  kExitOutputFile = 3,    // velmscraper: the output file cannot be created or written
  kExitTransport = 4,     // velmscraper: the service cannot be reached (network, HTTP, TLS)
  kExitServiceFault = 5,  // velmscraper: the service answered with a fault (e.g. a refused log-in)
};

}  // namespace velm::app
