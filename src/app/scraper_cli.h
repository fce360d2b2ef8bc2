// The velmscraper command: reads the switches, runs one harvest with the
// progress display on the console and turns a failure into one line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/exit_code.h"
#include "harvest/velm_scraper.h"
#include "service/report_service.h"

namespace velm::app {

inline constexpr char kUsageLine[] = "please provide user name (-u), password (-p) and target file (-f) as parameters";

// Where a run gets its service and writes its console text.
struct ScraperEnvironment {
  ConsoleWriter& console;
  // Empty: the harvester's default factory.
  TReportServiceFactory serviceFactory;
  // Empty: the factory's default endpoint.
  std::string endpoint;
  // The harvest's warnings; empty: not shown.
  TWarningEvent warn;
  // False: no data type lines and no percentages (--quiet).
  bool showProgress = true;
  // Continue an interrupted harvest from its checkpoint (--resume).
  bool resume = false;
};

// Runs one harvest into `fileName` with the progress display attached,
// unless the environment turns it off.
// Every failure passes.
void ScrapeVelm(const std::string& userName, const std::string& password, const std::string& fileName,
                const ScraperEnvironment& environment);

// What a run may read besides its command line, and where the program's own
// notes go. Left empty, a source gives nothing and notes go to standard
// error; OfProcess() gives the process's own.
struct ScraperInput {
  // An environment variable's value (VELMSCRAPER_PASSWORD); nullopt when unset.
  std::function<std::optional<std::string>(const char* name)> environment;
  // Standard input, which "--password-file -" reads; -1 for none.
  int stdinFd = -1;
  // Asks for the password of `userName` on the terminal; nullopt when there
  // is no terminal or it ended before a line did.
  std::function<std::optional<std::string>(const std::string& userName)> askPassword;
  // One note of the program's own, "velmscraper: " already in front.
  std::function<void(const std::string& line)> note;

  // getenv, descriptor 0, a prompt on the terminal when standard input is
  // one, notes on standard error.
  static ScraperInput OfProcess();
};

// The environment variable a password may come from.
inline constexpr char kPasswordVariable[] = "VELMSCRAPER_PASSWORD";

// Reads the switches and long options from `parameters` and runs the
// harvest, or writes the usage line when a value is missing or an option
// cannot be used (an unknown long option, a value that is no number). The password
// comes from -p, else --password-file, else VELMSCRAPER_PASSWORD, else the
// terminal. Returns kExitSuccess or kExitUsage; failures of the harvest pass.
int ProcessCommandLine(const std::vector<std::string>& parameters, ConsoleWriter& console,
                       const TReportServiceFactory& serviceFactory, const ScraperInput& input);

// The exit code of a reported failure, by the failure's class.
int ExitCodeOfFailure(std::string_view className);

// The whole program: --help (-h) and --version, or ProcessCommandLine with every
// failure reported as one line "ClassName: message". Finishes the console
// output before it returns the exit code. Without a factory the service is
// reached over SOAP with the command line's transport settings.
int RunScraperCli(int argc, char** argv, ConsoleWriter& console,
                  const TReportServiceFactory& serviceFactory = {}, const ScraperInput& input = {});

}  // namespace velm::app
