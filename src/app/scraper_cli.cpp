#include "app/scraper_cli.h"

#include <memory>
#include <string_view>

#include "app/failure_report_internal.h"
#include "app/switches_internal.h"
#include "app/version.h"
#include "harvest/velm_scraper.h"

namespace velm::app {

namespace {

// The default endpoint goes in between the two halves.
constexpr std::string_view kHelpHead =
    "usage: velmscraper -u USER -p PASSWORD -f FILE [-e URL]\r\n"
    "\r\n"
    "Logs into the report service, fetches every report of every data type\r\n"
    "and writes them all into one XML data packet file.\r\n"
    "\r\n"
    "  -u USER      account user name (e-mail)\r\n"
    "  -p PASSWORD  account password\r\n"
    "  -f FILE      target file; created, or emptied if it exists\r\n"
    "  -e URL       service endpoint, by default\r\n"
    "               ";
constexpr std::string_view kHelpTail =
    "\r\n"
    "  --help       show this text\r\n"
    "  --version    show the program version\r\n"
    "\r\n"
    "A value follows its switch as the next argument or is appended to it\r\n"
    "(-uuser, -u:user); a value starting with '-' must be appended.\r\n"
    "\r\n"
    "Exit codes: 0 done, 1 failure (reported in one line), 2 missing value.\r\n";

enum class Request { kRun, kHelp, kVersion };

// --help and --version win wherever they stand, before any switch is read.
Request RequestOf(const std::vector<std::string>& parameters) {
  for (const auto& parameter : parameters) {
    if (parameter == "--help") return Request::kHelp;
    if (parameter == "--version") return Request::kVersion;
  }
  return Request::kRun;
}

void WriteLine(ConsoleWriter& console, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  console.Write(line);
}

// What velmscraper reports for exhausted memory.
constexpr std::string_view kOutOfMemoryMessage = "out of memory";

void WriteFailureLine(ConsoleWriter& console, std::string_view className, std::string_view message) {
  std::string line(className);
  line += ": ";
  line += message;
  WriteLine(console, line);
}

int Run(int argc, char** argv, ConsoleWriter& console, const TReportServiceFactory& serviceFactory) {
  const std::vector<std::string> parameters = CommandLineParameters(argc, argv);
  switch (RequestOf(parameters)) {
    case Request::kHelp:
      console.Write(std::string(kHelpHead) + kReportServiceDefaultEndpoint + std::string(kHelpTail));
      return kExitSuccess;
    case Request::kVersion: WriteLine(console, std::string("velmscraper ") + kVersion); return kExitSuccess;
    case Request::kRun: break;
  }
  return ProcessCommandLine(parameters, console, serviceFactory);
}

}  // namespace

void ScrapeVelm(const std::string& userName, const std::string& password, const std::string& fileName,
                const ScraperEnvironment& environment) {
  // Both handlers share one display, kept alive as long as the harvester
  // holds either of them.
  const auto display = std::make_shared<ConsoleDisplay>(environment.console);
  TVelmScraper scraper(userName, password, fileName);
  scraper.OnDataType = [display](const std::string& name) { display->ShowDataType(name); };
  scraper.OnProgress = [display](std::int32_t percent) { display->ShowProgress(percent); };
  scraper.ServiceFactory = environment.serviceFactory;
  scraper.Endpoint = environment.endpoint;
  scraper.Execute();
}

int ProcessCommandLine(const std::vector<std::string>& parameters, ConsoleWriter& console,
                       const TReportServiceFactory& serviceFactory) {
  const Switches switches = ReadSwitches(parameters);
  if (switches.fileName.empty() || switches.userName.empty() || switches.password.empty()) {
    WriteLine(console, kUsageLine);
    return kExitUsage;
  }
  ScrapeVelm(switches.userName, switches.password, switches.fileName,
             ScraperEnvironment{console, serviceFactory, switches.endpoint});
  console.Write(kLineEnd);
  return kExitSuccess;
}

int RunScraperCli(int argc, char** argv, ConsoleWriter& console, const TReportServiceFactory& serviceFactory) {
  const int code =
      RunReportingFailures([&] { return Run(argc, argv, console, serviceFactory); }, kOutOfMemoryMessage,
                           [&console](std::string_view className, std::string_view message) {
                             WriteFailureLine(console, className, message);
                           });
  console.Finish();
  return code;
}

}  // namespace velm::app
