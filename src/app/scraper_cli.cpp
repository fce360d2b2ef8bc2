/*
 * Runs velmscraper's command line from arguments to exit code. Run answers --help and --version
 * first; otherwise ProcessCommandLine reads the long options and switches, fills -u, -f and -e
 * from their long aliases, finds a password, builds the transport from the options unless a
 * factory was passed in, and hands all of it to ScrapeVelm, which sets up a TVelmScraper and
 * executes it. RunScraperCli wraps that whole path so that a failure ends as one sanitised console
 * line and an exit code chosen by the failure's class name. Notes go to ScraperInput's note
 * callback when one is set, else straight to standard error.
 */
#include "app/scraper_cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/charset_encoder.h"
#include "app/console.h"
#include "app/failure_report_internal.h"
#include "app/long_options_internal.h"
#include "app/password_input_internal.h"
#include "app/switches_internal.h"
#include "app/version.h"
#include "harvest/velm_scraper.h"

namespace velm::app {

namespace {

// The default endpoint goes in between the two halves. Help is text for a
// reader at a shell, so its lines end in LF, unlike the console output of a
// harvest.
constexpr std::string_view kHelpHead =
    "usage: velmscraper -u USER -p PASSWORD -f FILE [-e URL] [options]\n"
    "\n"
    "Logs into the report service, fetches every report of every data type\n"
    "and writes them all into one XML data packet file.\n"
    "\n"
    "  -u, --user USER       account user name (e-mail)\n"
    "  -p PASSWORD           account password (other sources below)\n"
    "  -f, --file FILE       target file; a regular file is written as\n"
    "                        FILE.partial in the same folder and renamed over\n"
    "                        FILE once the harvest is complete, so a failed run\n"
    "                        leaves FILE as it was and FILE.partial holds what\n"
    "                        was written\n"
    "  -e, --endpoint URL    service endpoint, by default\n"
    "                        ";
// Written right after the endpoint, so it opens with the line feed that ends the endpoint's line.
constexpr std::string_view kHelpTail =
    "\n"
    "  -q, --quiet           no progress display; a failure is still reported\n"
    "  --password-file FILE  read the password from the first line of FILE\n"
    "                        ('-': from standard input)\n"
    "  --cacert FILE         trust the certificates of this PEM file instead of\n"
    "                        the system's when verifying an https service\n"
    "  --insecure            do not verify the https service's certificate\n"
    "  --max-time S          give up a service call that takes longer than S\n"
    "                        seconds in all (a whole number, 1 to 86400)\n"
    "  --connect-timeout S   give up connecting after S seconds (default 60)\n"
    "  --idle-timeout S      give up a call when nothing moved for S seconds\n"
    "                        (default 300)\n"
    "  --retries N           send a call that failed in passing again, up to N\n"
    "                        times (0 to 100, default 0): a connection refused\n"
    "                        or lost, a time-out, HTTP 408, 429, 502, 503, 504\n"
    "                        or a 500 without a fault; never a fault of the\n"
    "                        service. Waits 1 s before the first retry,\n"
    "                        doubling up to 60 s, or what the service's\n"
    "                        Retry-After asks; each retry is noted on\n"
    "                        standard error\n"
    "  --retry-max-time S    wait at most S seconds in all between the tries\n"
    "                        of one call (1 to 86400; default no limit)\n"
    "  --resume              keep a checkpoint beside FILE.partial after every\n"
    "                        page, and continue the harvest that an earlier\n"
    "                        run with --resume left there, when it was for\n"
    "                        the same endpoint and user and the service lists\n"
    "                        the same data types (else a note on standard\n"
    "                        error and a harvest from the start); without\n"
    "                        --resume a run starts afresh\n"
    "  -h, --help            show this text\n"
    "  --version             show the program version\n"
    "\n"
    "A value follows its switch as the next argument or is appended to it\n"
    "(-uuser, -u:user); a value starting with '-' must be appended. Long\n"
    "options take their value as the next argument or after '='. --user,\n"
    "--file and --endpoint count only when -u, -f or -e is absent.\n"
    "\n"
    "The password comes from -p, else from --password-file, else from the\n"
    "environment variable VELMSCRAPER_PASSWORD, else from a prompt when\n"
    "standard input is a terminal. A password on the command line can be\n"
    "seen by every user of the machine.\n"
    "\n"
    "Exit codes: 0 done, 1 failure (reported in one line), 2 usage,\n"
    "3 output file, 4 network or HTTP or TLS, 5 fault from the service.\n";

constexpr std::string_view kProgramName = "velmscraper";

enum class Request { kRun, kHelp, kVersion };

// --help and --version win wherever they stand, before any switch is read.
Request RequestOf(const std::vector<std::string>& parameters) {
  // Scans every parameter, so `velmscraper -u me --help` shows help instead of a usage error about
  // the missing file; the first of the two that appears decides.
  for (const auto& parameter : parameters) {
    if (parameter == "--help" || parameter == "-h") return Request::kHelp;
    if (parameter == "--version") return Request::kVersion;
  }
  return Request::kRun;
}

void WriteLine(ConsoleWriter& console, std::string_view text) {
  // The line is built whole so that the console gets the text and kLineEnd in one Write.
  std::string line(text);
  line += kLineEnd;
  console.Write(line);
}

// What velmscraper reports for exhausted memory.
constexpr std::string_view kOutOfMemoryMessage = "out of memory";

// The failure line stays one line whatever a peer put into the message:
// control characters show as '?' (the message's own CR LF pairs stay).
void WriteFailureLine(ConsoleWriter& console, std::string_view className, std::string_view message) {
  // The class name is made console-safe too, not only the message.
  std::string line = ConsoleSafe(className);
  line += ": ";
  line += ConsoleSafeMessage(message);
  WriteLine(console, line);
}

void Note(const ScraperInput& input, std::string_view text) {
  // For example "velmscraper: -e needs a URL". The callback gets the line without a line end;
  // standard error gets it with an LF.
  std::string line = std::string(kProgramName) + ": " + std::string(text);
  if (input.note) {
    input.note(line);
    return;
  }
  line += '\n';
  // A note that cannot be written changes nothing about the run.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

int Run(int argc, char** argv, ConsoleWriter& console, const TReportServiceFactory& serviceFactory,
        const ScraperInput& input) {
  const std::vector<std::string> parameters = CommandLineParameters(argc, argv);
  switch (RequestOf(parameters)) {
    case Request::kHelp:
      // Help and version go to the console and return success before any switch is checked, so a
      // broken command line plus --help still shows help.
      console.Write(std::string(kHelpHead) + kReportServiceDefaultEndpoint + std::string(kHelpTail));
      return kExitSuccess;
    case Request::kVersion: console.Write(std::string("velmscraper ") + kVersion + "\n"); return kExitSuccess;
    case Request::kRun: break;
  }
  return ProcessCommandLine(parameters, console, serviceFactory, input);
}

// The password when -p gives none: the first of the other sources that does.
std::string PasswordFromOtherSources(const LongOptions& options, const ScraperInput& input,
                                     const std::string& userName) {
  // An explicit --password-file beats the environment, which beats the prompt. A password file
  // that cannot be read raises instead of falling through to the next source.
  if (options.passwordFile) return ReadPasswordFile(*options.passwordFile, input.stdinFd);
  if (input.environment) {
    // A variable that is set but empty counts as absent.
    if (std::optional<std::string> value = input.environment(kPasswordVariable); value && !value->empty()) {
      return *value;
    }
  }
  // A prompt that gets no line (nullopt) turns into the empty string, which ProcessCommandLine
  // reports as a usage error.
  if (input.askPassword) return input.askPassword(userName).value_or(std::string());
  return {};
}

// The terminal to ask on: the controlling terminal, or standard input.
std::optional<std::string> AskOnTerminal(const std::string& userName) {
  // No prompt when standard input is not a terminal, for example a pipe; nullopt then leads to a
  // usage error.
  if (isatty(STDIN_FILENO) == 0) return std::nullopt;
  // A read-write descriptor on the controlling terminal both shows the prompt and reads the
  // answer. When it cannot be opened, standard input, known to be a terminal here, serves for
  // both. ownFd makes sure standard input is never closed.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const bool ownFd = fd >= 0;
  if (!ownFd) fd = STDIN_FILENO;
  std::string prompt;
  // The user name may hold non-ASCII characters, so the prompt is encoded into the locale's
  // charset.
  CharsetEncoder(LocaleCharset()).Encode("Password for " + userName + ": ", prompt);
  std::optional<std::string> password = PromptOnTerminal(fd, prompt);
  if (ownFd) close(fd);
  return password;
}

// The line a retry leaves on standard error. The message may quote the
// peer, and the line stays one line.
std::string RetryNote(const RetryNotice& notice) {
  // For example "retrying OP in 2 s (attempt 1 of 3): CLASS: MESSAGE". The whole line passes
  // through ConsoleSafe because the message may quote the peer.
  return ConsoleSafe("retrying " + notice.operation + " in " + std::to_string(notice.waitSeconds) +
                     " s (attempt " + std::to_string(notice.attempt) + " of " +
                     std::to_string(notice.attempts) + "): " + notice.failureClass + ": " +
                     notice.failureMessage);
}

// What the command line asks of the transport.
TransportSettings TransportSettingsOf(const LongOptions& options, const ScraperInput& input) {
  TransportSettings settings;
  settings.verifyPeer = !options.insecure;
  // An empty path when --cacert is absent.
  settings.caCertFile = options.caCertFile.value_or("");
  settings.maxTimeSeconds = options.maxTimeSeconds;
  settings.connectTimeoutSeconds = options.connectTimeoutSeconds;
  settings.idleTimeoutSeconds = options.idleTimeoutSeconds;
  settings.retry.retries = options.retries;
  settings.retry.maxWaitSeconds = options.retryMaxTimeSeconds;
  // The callback holds its own copy of input, so it does not rely on the reference passed here
  // staying valid.
  settings.retry.onRetry = [input](const RetryNotice& notice) { Note(input, RetryNote(notice)); };
  return settings;
}

// The long aliases fill only what their switch leaves unsaid: a command
// line that names -u, -f or -e means what it always meant.
void TakeAliases(const std::vector<std::string>& parameters, const LongOptions& options, Switches& switches) {
  const auto take = [&](char name, const std::optional<std::string>& alias, std::string& value) {
    // The same takenAsValue that ReadSwitches got decides whether the short switch is present.
    // With "-u a --user b" the user stays "a".
    if (alias && !SwitchGiven(parameters, name, options.takenAsValue)) value = *alias;
  };
  take('u', options.userName, switches.userName);
  take('f', options.fileName, switches.fileName);
  take('e', options.endpoint, switches.endpoint);
}

}  // namespace

ScraperInput ScraperInput::OfProcess() {
  ScraperInput input;
  // An unset variable gives nullopt; note stays unset, so notes go to standard error.
  input.environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  input.stdinFd = STDIN_FILENO;
  input.askPassword = AskOnTerminal;
  return input;
}

int ExitCodeOfFailure(std::string_view className) {
  // Unknown class names keep the generic kExitFailure. For example, an ERemotableException maps to
  // kExitServiceFault.
  if (className == "EFCreateError" || className == "EFWriteError") return kExitOutputFile;
  if (className == "ESOAPHTTPException" || className == "EAbort") return kExitTransport;
  if (className == "ERemotableException") return kExitServiceFault;
  return kExitFailure;
}

void ScrapeVelm(const std::string& userName, const std::string& password, const std::string& fileName,
                const ScraperEnvironment& environment) {
  // Both handlers share one display, kept alive as long as the harvester
  // holds either of them.
  TVelmScraper scraper(userName, password, fileName);
  // With progress off, no display is made and both progress handlers stay unset.
  if (environment.showProgress) {
    const auto display = std::make_shared<ConsoleDisplay>(environment.console);
    scraper.OnDataType = [display](const std::string& name) { display->ShowDataType(name); };
    scraper.OnProgress = [display](std::int32_t percent) { display->ShowProgress(percent); };
  }
  scraper.OnWarning = environment.warn;
  scraper.ServiceFactory = environment.serviceFactory;
  scraper.Endpoint = environment.endpoint;
  scraper.Resume = environment.resume;
  // Nothing is caught here; a failure of the harvest reaches RunScraperCli.
  scraper.Execute();
}

int ProcessCommandLine(const std::vector<std::string>& parameters, ConsoleWriter& console,
                       const TReportServiceFactory& serviceFactory, const ScraperInput& input) {
  // Writes the note only when a problem is given, then the usage line on the console, and returns
  // kExitUsage.
  const auto usage = [&](std::string_view problem) {
    if (!problem.empty()) Note(input, problem);
    WriteLine(console, kUsageLine);
    return kExitUsage;
  };
  LongOptions options;
  try {
    options = ReadLongOptions(parameters);
  } catch (const UsageError& error) {
    return usage(error.what());
  }
  // This runs after ReadLongOptions because it needs options.takenAsValue to tell switches from
  // values.
  Switches switches = ReadSwitches(parameters, options.takenAsValue);
  // An endpoint switch without its URL would silently fall back to the default service.
  if (switches.endpoint.empty() && SwitchGiven(parameters, 'e', options.takenAsValue)) {
    return usage("-e needs a URL");
  }
  TakeAliases(parameters, options, switches);
  // Checked after the aliases so that --user and --file count. No password is sought, and no
  // prompt shown, for a command line missing either of them.
  if (switches.fileName.empty() || switches.userName.empty()) return usage({});
  if (switches.password.empty()) {
    try {
      switches.password = PasswordFromOtherSources(options, input, switches.userName);
    } catch (const PasswordInputError& error) {
      return usage(error.what());
    }
    // Every source came up empty, so a usage error without a note.
    if (switches.password.empty()) return usage({});
  }
  const TReportServiceFactory factory =
      serviceFactory ? serviceFactory : ReportServiceFactory(TransportSettingsOf(options, input));
  // Either the -q switch or --quiet silences progress.
  const bool quiet = switches.quiet || options.quiet;
  ScrapeVelm(
      switches.userName, switches.password, switches.fileName,
      ScraperEnvironment{console, factory, switches.endpoint,
                         [&input](const std::string& text) { Note(input, text); }, !quiet, options.resume});
  // Only after a successful run that was not quiet.
  if (!quiet) console.Write(kLineEnd);
  return kExitSuccess;
}

int RunScraperCli(int argc, char** argv, ConsoleWriter& console, const TReportServiceFactory& serviceFactory,
                  const ScraperInput& input) {
  // Stays empty when the handler is never called, which keeps kExitFailure as is.
  std::string failureClass;
  int code = RunReportingFailures([&] { return Run(argc, argv, console, serviceFactory, input); },
                                  kOutOfMemoryMessage,
                                  [&](std::string_view className, std::string_view message) {
                                    failureClass = className;
                                    WriteFailureLine(console, className, message);
                                  });
  // Success and usage codes pass unchanged; only the generic failure code is refined by class
  // name, for example EFWriteError to kExitOutputFile.
  if (code == kExitFailure) code = ExitCodeOfFailure(failureClass);
  // Called on every path, after any failure line has been written.
  console.Finish();
  return code;
}

}  // namespace velm::app
