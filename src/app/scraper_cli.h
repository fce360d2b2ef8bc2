// The velmscraper command: reads the switches, runs one harvest with the
// progress display on the console and turns a failure into one line.
#pragma once

#include <string>
#include <vector>

#include "app/console.h"
#include "app/exit_code.h"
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
};

// Runs one harvest into `fileName` with the progress display attached.
// Every failure passes.
void ScrapeVelm(const std::string& userName, const std::string& password, const std::string& fileName,
                const ScraperEnvironment& environment);

// Reads the switches from `parameters` and runs the harvest, or writes the
// usage line when a value is missing. Returns kExitSuccess or kExitUsage;
// failures of the harvest pass.
int ProcessCommandLine(const std::vector<std::string>& parameters, ConsoleWriter& console,
                       const TReportServiceFactory& serviceFactory);

// The whole program: --help and --version, or ProcessCommandLine with every
// failure reported as one line "ClassName: message". Finishes the console
// output before it returns the exit code.
int RunScraperCli(int argc, char** argv, ConsoleWriter& console, const TReportServiceFactory& serviceFactory = {});

}  // namespace velm::app
