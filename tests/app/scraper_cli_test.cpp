/*
 * Tests the velmscraper command line: how single-letter switches and their long aliases are read,
 * and what whole runs print and return. ReadSwitches and ReadLongOptions are checked on their own.
 * The ScraperRun fixture calls RunScraperCli with its console writing to a temporary file, a
 * factory that records each endpoint it is asked for and hands back one shared service object, and
 * a ScraperInput whose note callback collects lines meant for standard error. Each case compares
 * the exit code, the exact console bytes, the notes, the calls the service recorded and whether
 * the output file appeared. Tests that loop over cases clear this recorded state themselves.
 */
#include "app/scraper_cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/long_options_internal.h"
#include "app/switches_internal.h"
#include "base/exception.h"
#include "support/fake_report_service.h"

namespace velm::app {
namespace {

using velm::testing::FakeReportService;
using velm::testing::RecordedCall;

// On the console the usage line ends with CRLF, unlike the help text, which uses LF only.
const std::string kUsageOutput = std::string(kUsageLine) + "\r\n";

// The pointers point into the strings of args, so args must outlive the result and must not change
// size meanwhile. A null entry ends the list, as in main's argv.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Prepends a program name, so the given args become argv[1] onwards, as on a real command line.
Switches SwitchesOf(std::vector<std::string> args) {
  args.insert(args.begin(), "velmscraper");
  std::vector<char*> argv = Argv(args);
  return ReadSwitches(CommandLineParameters(static_cast<int>(args.size()), argv.data()));
}

TEST(SwitchLookup, ReadsEachSwitchFromTheFirstParameterThatNamesIt) {
  struct Case {
    std::vector<std::string> args;
    Switches expected;  // file, user, password, endpoint
  };
  // Besides the rules noted in the table: the switch letter is matched in either case, and the
  // value either follows as the next parameter or is appended, with at most one colon dropped. For
  // example, "-U:user1" gives "user1" and "-user x" gives "ser".
  const Case cases[] = {
      {{"-u", "user1"}, {"", "user1", "", ""}},
      {{"-U", "user1"}, {"", "user1", "", ""}},
      {{"-uuser1"}, {"", "user1", "", ""}},
      {{"-u:user1"}, {"", "user1", "", ""}},
      {{"-U:user1"}, {"", "user1", "", ""}},
      {{"-u::user1"}, {"", ":user1", "", ""}},  // only one colon is dropped
      {{"-u:"}, {"", "", "", ""}},
      {{"-f", "out.xml", "-uuser1", "-P:pw"}, {"out.xml", "user1", "pw", ""}},
      {{"-fout.xml"}, {"out.xml", "", "", ""}},
      {{"-F:out.xml"}, {"out.xml", "", "", ""}},
      {{"-f", "/home/me/my reports.xml"}, {"/home/me/my reports.xml", "", "", ""}},
      // '/' starts paths, never switches.
      {{"/users/x.xml"}, {"", "", "", ""}},
      {{"-f", "/users/x.xml", "/u", "user1"}, {"/users/x.xml", "", "", ""}},
      // A next parameter that starts with '-' is no value.
      {{"-u", "-f", "out.xml"}, {"out.xml", "", "", ""}},
      {{"-u", "", "-f", "out.xml"}, {"out.xml", "", "", ""}},
      {{"-u"}, {"", "", "", ""}},
      // Empty arguments are skipped and do not end the list.
      {{"-u", "user1", "", "-p", "pw"}, {"", "user1", "pw", ""}},
      // The first candidate decides, even with an empty value.
      {{"-u", "user1", "-u", "user2"}, {"", "user1", "", ""}},
      {{"-u", "-u", "user2"}, {"", "", "", ""}},
      {{"-u:", "-u", "user2"}, {"", "", "", ""}},
      // A parameter starting with the switch letter is that switch.
      {{"-user", "x"}, {"", "ser", "", ""}},
      // A value starting with '-' only when appended.
      {{"-p", "-secret"}, {"", "", "", ""}},
      {{"-p-secret"}, {"", "", "-secret", ""}},
      {{"-p:-secret"}, {"", "", "-secret", ""}},
      {{"-e", "http://127.0.0.1:9000/soap"}, {"", "", "", "http://127.0.0.1:9000/soap"}},
      {{"-e:http://127.0.0.1:9000/soap"}, {"", "", "", "http://127.0.0.1:9000/soap"}},
      {{"-Ehttp://127.0.0.1:9000/soap"}, {"", "", "", "http://127.0.0.1:9000/soap"}},
      // Long options are no switches.
      {{"--user", "x"}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    const Switches got = SwitchesOf(c.args);
    std::string shown;
    // The brackets make empty arguments and the boundaries between arguments visible in a failure
    // message.
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    EXPECT_EQ(got.fileName, c.expected.fileName) << shown;
    EXPECT_EQ(got.userName, c.expected.userName) << shown;
    EXPECT_EQ(got.password, c.expected.password) << shown;
    EXPECT_EQ(got.endpoint, c.expected.endpoint) << shown;
  }
}

// Whole runs of the command against the stand-in service, with the console
// written to a file as if redirected.
class ScraperRun : public ::testing::Test {
 protected:
  // A single service object serves every factory call. Tests set its dataTypes or onSearch before
  // a run and read its calls afterwards.
  std::shared_ptr<FakeReportService> service = std::make_shared<FakeReportService>();
  std::vector<std::string> addresses;  // every endpoint the factory was asked for
  std::filesystem::path folder;
  std::string outFile;
  std::string charset = "UTF-8";
  ScraperInput input;  // no environment, no standard input, no terminal
  std::vector<std::string> notes;

  // Records the address and returns the shared service. Some tests replace this factory with one
  // that throws.
  TReportServiceFactory factory = [this](const std::string& address) -> std::shared_ptr<ICDSReportPublicInterface> {
    addresses.push_back(address);
    return service;
  };

  void SetUp() override {
    // Every note the run would send to standard error is kept in order, so tests can compare the
    // exact list.
    input.note = [this](const std::string& line) { notes.push_back(line); };
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep parallel runs apart. remove_all first clears anything an
    // earlier crashed run left behind.
    folder = std::filesystem::path(::testing::TempDir()) /
             ("velmscraper_" + std::to_string(getpid()) + "_" + test->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    outFile = (folder / "reports.xml").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  struct Result {
    int code = -1;
    std::string out;
  };

  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), "velmscraper");
    std::vector<char*> argv = Argv(args);
    // The console writes to this temporary file's descriptor, as it would to a redirected standard
    // output.
    std::FILE* out = std::tmpfile();
    Result result;
    {
      // charset is a fixture field, so a test can set another console encoding before it runs.
      ConsoleWriter console(fileno(out), CharsetEncoder(charset), false);
      result.code = RunScraperCli(static_cast<int>(args.size()), argv.data(), console, factory, input);
      // Nothing may wait for the end of the writer: the run finishes its output.
      std::rewind(out);
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) result.out.append(chunk, n);
    }
    std::fclose(out);
    return result;
  }

  // Supplies user, password and output file first, with any extra parameters after them. Because
  // switches take their first occurrence, the extras cannot override these three.
  Result RunHarvest(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-u", "jm@example.com", "-p", "geheim", "-f", outFile};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
};

TEST_F(ScraperRun, WithoutAllThreeValuesPrintsTheUsageLineAndTouchesNothing) {
  // The runs cover no parameters, a missing file, an empty user, a password that starts with '-'
  // given as a separate parameter, and "-f:" with an empty value.
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-u", "user1", "-p", "pw"},
      {"-u", "", "-f", outFile, "-p", "pw"},
      {"-u", "user1", "-p", "-pw", "-f", outFile},
      {"-u", "user1", "-p", "pw", "-f:"},
  };
  for (const auto& args : runs) {
    const Result result = Run(args);
    // The size of args tells which run failed.
    EXPECT_EQ(result.code, kExitUsage) << args.size();
    EXPECT_EQ(result.out, kUsageOutput) << args.size();
  }
  EXPECT_TRUE(addresses.empty());
  // No run reached the factory, and none created the output file.
  EXPECT_FALSE(std::filesystem::exists(outFile));
}

TEST_F(ScraperRun, HelpAndVersionAnswerBeforeAnySwitchIsRead) {
  const Result help = Run({"-u", "user1", "--help"});
  EXPECT_EQ(help.code, kExitSuccess);
  // rfind at position 0 returning 0 means the help starts with this text.
  EXPECT_EQ(help.out.rfind("usage: velmscraper -u USER", 0), 0u);
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << "help is plain text with LF line ends";
  EXPECT_TRUE(help.out.ends_with(".\n"));
  for (const char* item : {"-u, --user USER", "-p PASSWORD", "-f, --file FILE", "-e, --endpoint URL",
                           "-q, --quiet", "-h, --help", kReportServiceDefaultEndpoint, "FILE.partial",
                           kPasswordVariable, "Exit codes: 0 done", "5 fault from the service"}) {
    EXPECT_NE(help.out.find(item), std::string::npos) << item;
  }
  // Each long option name followed by a space must appear, so the option table and the help text
  // cannot drift apart.
  for (const std::string_view option : LongOptionNames()) {
    EXPECT_NE(help.out.find(std::string(option) + " "), std::string::npos) << option;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"-p", "pw", "-h", "--bogus"}}) {
    const Result shortHelp = Run(args);
    EXPECT_EQ(shortHelp.code, kExitSuccess);
    EXPECT_EQ(shortHelp.out, help.out);
  }

  const Result version = Run({"--version", "-u", "a", "-p", "b", "-f", outFile});
  EXPECT_EQ(version.code, kExitSuccess);
  // VELM_TEST_VERSION is a string literal joined to the others at compile time.
  EXPECT_EQ(version.out, "velmscraper " VELM_TEST_VERSION "\n");
  EXPECT_TRUE(addresses.empty());
  EXPECT_FALSE(std::filesystem::exists(outFile));
}

TEST_F(ScraperRun, LongAliasesCountOnlyWhereTheirSwitchIsAbsent) {
  const std::string otherFile = (folder / "other.xml").string();
  struct Case {
    std::vector<std::string> args;
    std::string user, file, endpoint;  // what the run used; empty user: the usage line
  };
  // An empty expected user marks a case that must end in the usage line.
  const Case cases[] = {
      {{"--user", "a@x", "-p", "pw", "--file", outFile}, "a@x", outFile, ""},
      {{"--user=a@x", "-ppw", "--file=" + outFile, "--endpoint=http://127.0.0.1:1/s"},
       "a@x",
       outFile,
       "http://127.0.0.1:1/s"},
      {{"-u", "sw", "--user", "alias", "-p", "pw", "-f", outFile, "--file", otherFile}, "sw", outFile, ""},
      {{"-e", "http://127.0.0.1:1/e", "--endpoint", "http://127.0.0.1:2/e", "-u", "sw", "-p", "pw", "--file",
        outFile},
       "sw",
       outFile,
       "http://127.0.0.1:1/e"},
      // A switch given with an empty value still decides: no fallback to its alias.
      {{"-u:", "--user", "alias", "-p", "pw", "-f", outFile}, "", "", ""},
      {{"-u", "-f", outFile, "--user", "alias", "-p", "pw"}, "", "", ""},
      // The alias's value is never a switch, even when it looks like one.
      {{"--user", "-fnot-a-file", "-p", "pw", "-f", outFile}, "-fnot-a-file", outFile, ""},
  };
  for (const Case& c : cases) {
    // The first two parameters identify the case in a failure message.
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    // The fixture lives across all cases of this test, so calls, addresses and the output file are
    // reset each time.
    service->calls.clear();
    addresses.clear();
    std::filesystem::remove(outFile);
    const Result result = Run(c.args);
    if (c.user.empty()) {
      EXPECT_EQ(result.code, kExitUsage);
      EXPECT_EQ(result.out, kUsageOutput);
      EXPECT_TRUE(addresses.empty());
      continue;
    }
    ASSERT_EQ(result.code, kExitSuccess) << result.out;
    ASSERT_FALSE(service->calls.empty());
    EXPECT_EQ(service->calls[0].args[0], c.user);
    EXPECT_TRUE(std::filesystem::exists(c.file));
    EXPECT_FALSE(std::filesystem::exists(otherFile));
    // The factory was asked exactly once. With no endpoint given it received an empty string.
    EXPECT_EQ(addresses, std::vector<std::string>{c.endpoint});
  }
}

TEST_F(ScraperRun, AnUnknownLongOptionIsAUsageErrorNamingIt) {
  struct Case {
    std::vector<std::string> extra;
    std::string note;
  };
  // A note names the option without its "=value", so "--bogus=1" is reported as '--bogus'.
  // Matching is case-sensitive, so "--USER" is unknown.
  const Case cases[] = {
      {{"--bogus"}, "velmscraper: unknown option '--bogus'"},
      {{"--bogus=1"}, "velmscraper: unknown option '--bogus'"},
      {{"--USER", "x"}, "velmscraper: unknown option '--USER'"},
      {{"--quiet=yes"}, "velmscraper: option '--quiet' takes no value"},
      {{"--user"}, "velmscraper: option '--user' needs a value"},
  };
  for (const Case& c : cases) {
    notes.clear();
    const Result result = RunHarvest(c.extra);
    EXPECT_EQ(result.code, kExitUsage) << c.note;
    EXPECT_EQ(result.out, kUsageOutput) << c.note;
    EXPECT_EQ(notes, std::vector<std::string>{c.note});
  }
  EXPECT_TRUE(addresses.empty());
  EXPECT_FALSE(std::filesystem::exists(outFile));

  // Unknown single-dash parameters stay ignored, and nothing after "--" is a long option.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-x", "-quiet", "-Q"}, std::vector<std::string>{"--", "--bogus"}}) {
    notes.clear();
    const Result result = RunHarvest(extra);
    EXPECT_EQ(result.code, kExitSuccess) << extra.front();
    // The service has no data types here, so the whole progress display is a blank line followed
    // by ":" and a line end.
    EXPECT_EQ(result.out, "\r\n:\r\n") << "the progress display stays: " << extra.front();
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(ScraperRun, QuietShowsNoProgressButStillReportsAFailure) {
  service->dataTypes = {{"Alpha", 150}, {"Beta", 0}};
  for (const char* quiet : {"-q", "--quiet"}) {
    const Result result = RunHarvest({quiet});
    EXPECT_EQ(result.code, kExitSuccess) << quiet;
    // Quiet leaves the console empty, yet the output file is still written.
    EXPECT_EQ(result.out, "") << quiet;
    EXPECT_TRUE(std::filesystem::exists(outFile));
  }
  // "-q" taken as a long option's value is no flag.
  EXPECT_NE(RunHarvest({"--cacert", "-q"}).out, "");

  int pages = 0;
  // The first search returns a page and the second throws. Under -q the error line is the only
  // output.
  service->onSearch = [&pages](const RecordedCall&) -> TByteDynArray {
    if (++pages == 2) throw EZDecompressionError("incorrect header check");
    return velm::testing::EncodePayload(velm::testing::ReportPage("Alpha", 1, 100));
  };
  const Result failed = RunHarvest({"-q"});
  EXPECT_EQ(failed.code, kExitFailure);
  EXPECT_EQ(failed.out, "EZDecompressionError: incorrect header check\r\n");
}

TEST_F(ScraperRun, MaxTimeTakesOnlyAWholeNumberOfSecondsInRange) {
  for (const std::string value :
       {"0", "-1", "+5", "10s", " 5", "1.5", "1e3", "86401", "99999999999999999999"}) {
    notes.clear();
    const Result result = RunHarvest({"--max-time=" + value});
    EXPECT_EQ(result.code, kExitUsage) << value;
    EXPECT_EQ(result.out, kUsageOutput) << value;
    ASSERT_EQ(notes.size(), 1u) << value;
    EXPECT_EQ(notes[0],
              "velmscraper: option '--max-time' needs a whole number of seconds from 1 to 86400, not '" +
                  value + "'");
  }
  EXPECT_TRUE(addresses.empty());
  const std::pair<std::vector<std::string>, int> valid[] = {
      {{"--max-time", "1"}, 1}, {{"--max-time=030"}, 30}, {{"--max-time", "86400"}, 86400}, {{}, 0}};
  for (const auto& [parameters, seconds] : valid) {
    EXPECT_EQ(ReadLongOptions(parameters).maxTimeSeconds, seconds);
  }
  EXPECT_EQ(RunHarvest({"--max-time", "5"}).code, kExitSuccess);
}

// The time limits take what --max-time takes; --retries counts from 0. A
// bad value names its option and nothing is called.
TEST_F(ScraperRun, RetryAndTimeLimitOptionsTakeWholeNumbersInRange) {
  struct Bad {
    std::string option, value, wanted;
  };
  // The same wording is shared by all three time options.
  const std::string seconds = "a whole number of seconds from 1 to 86400";
  const std::vector<Bad> bad{
      {"--connect-timeout", "0", seconds},
      {"--idle-timeout", "-1", seconds},
      {"--idle-timeout", "86401", seconds},
      {"--retry-max-time", "0", seconds},
      {"--retries", "-1", "a whole number from 0 to 100"},
      {"--retries", "101", "a whole number from 0 to 100"},
      {"--retries", "2x", "a whole number from 0 to 100"},
  };
  for (const Bad& c : bad) {
    notes.clear();
    const Result result = RunHarvest({c.option + "=" + c.value});
    EXPECT_EQ(result.code, kExitUsage) << c.option << c.value;
    EXPECT_EQ(result.out, kUsageOutput);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "velmscraper: option '" + c.option + "' needs " + c.wanted + ", not '" + c.value + "'");
  }
  EXPECT_TRUE(addresses.empty());

  const LongOptions defaults = ReadLongOptions({});
  EXPECT_EQ(defaults.retries, 0);
  EXPECT_EQ(defaults.retryMaxTimeSeconds, 0);
  EXPECT_EQ(defaults.connectTimeoutSeconds, 60);
  EXPECT_EQ(defaults.idleTimeoutSeconds, 300);
  // For long options the last occurrence wins: "--retries 0" and then "--retries=100" give 100.
  // This is the opposite of switches, where the first occurrence decides.
  const LongOptions given = ReadLongOptions({"--retries", "0", "--retries=100", "--retry-max-time", "9",
                                             "--connect-timeout=5", "--idle-timeout", "1"});
  EXPECT_EQ(given.retries, 100);
  EXPECT_EQ(given.retryMaxTimeSeconds, 9);
  EXPECT_EQ(given.connectTimeoutSeconds, 5);
  EXPECT_EQ(given.idleTimeoutSeconds, 1);
  EXPECT_EQ(RunHarvest({"--retries", "3", "--idle-timeout", "1"}).code, kExitSuccess);
}

TEST_F(ScraperRun, ShowsEachDataTypeWithItsProgressAndEndsWithALineEnd) {
  service->dataTypes = {{"Alpha", 150}, {"Beta", 0}};
  const Result result = RunHarvest();
  EXPECT_EQ(result.code, kExitSuccess);
  // Each data type starts a new line with its name and a colon. Each percent is followed by as
  // many backspaces as it has digits, so the next figure overwrites it. Alpha's 150 records show
  // 0, 67, 100 and 100; Beta, with no records, goes straight from 0 to 100.
  EXPECT_EQ(result.out,
            "\r\nAlpha:0\b67\b\b100\b\b\b100\b\b\b"
            "\r\nBeta:0\b100\b\b\b"
            "\r\n:"
            "\r\n");
  ASSERT_FALSE(service->calls.empty());
  // The first service call is Login, with the user and password as its first two arguments.
  EXPECT_EQ(service->calls[0].operation, "Login");
  EXPECT_EQ(service->calls[0].args[0], "jm@example.com");
  EXPECT_EQ(service->calls[0].args[1], "geheim");
  EXPECT_TRUE(std::filesystem::exists(outFile));
}

TEST_F(ScraperRun, HandsTheEndpointToTheServiceFactory) {
  RunHarvest();
  RunHarvest({"-e", "http://127.0.0.1:18731/soap"});
  // Without -e the factory gets an empty string; with -e it gets the URL unchanged.
  EXPECT_EQ(addresses, (std::vector<std::string>{"", "http://127.0.0.1:18731/soap"}));
}

TEST_F(ScraperRun, WritesNamesInTheConsoleCharsetWithQuestionMarks) {
  // ANSI_X3.4-1968 is the ASCII charset, so the one non-ASCII character in the name is written as
  // a single '?'.
  charset = "ANSI_X3.4-1968";
  service->dataTypes = {{"Störung", 0}};
  const Result result = RunHarvest();
  EXPECT_EQ(result.code, kExitSuccess);
  EXPECT_EQ(result.out, "\r\nSt?rung:0\b100\b\b\b\r\n:\r\n");
}

TEST_F(ScraperRun, AFailureInsideADataTypeOverwritesThePercent) {
  service->dataTypes = {{"Alpha", 150}, {"Beta", 3}};
  int pages = 0;
  service->onSearch = [&pages](const RecordedCall&) -> TByteDynArray {
    if (++pages == 2) throw EZDecompressionError("incorrect header check");
    return velm::testing::EncodePayload(velm::testing::ReportPage("Alpha", 1, 100));
  };
  const Result result = RunHarvest();
  EXPECT_EQ(result.code, kExitFailure);
  // The error message starts right after the backspaces that follow 67, so it overwrites the
  // percent. Beta is never started.
  EXPECT_EQ(result.out, "\r\nAlpha:0\b67\b\bEZDecompressionError: incorrect header check\r\n");
}

TEST_F(ScraperRun, AFailureBeforeTheFirstDataTypeIsTheFirstOutput) {
  const std::string missing = (folder / "no such folder" / "reports.xml").string();
  // The output file's folder does not exist.
  const Result result = Run({"-u", "user1", "-p", "pw", "-f", missing});
  EXPECT_EQ(result.code, kExitOutputFile);
  EXPECT_EQ(result.out.rfind("EFCreateError: Datei \"" + missing + "\" kann nicht erstellt werden. ", 0), 0u)
      << result.out;
  // The first CRLF is the last two bytes, so the output is exactly one line.
  EXPECT_EQ(result.out.find("\r\n"), result.out.size() - 2) << "exactly one line";
  // No service call was made, so the output file is created before the login.
  EXPECT_TRUE(service->calls.empty());
}

TEST_F(ScraperRun, ReportsFailuresFromOutsideTheExceptionFamilyAsOneLine) {
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  // A std::bad_alloc is shown as EOutOfMemory, any other std::exception as Exception with its
  // text, and a thrown non-exception as "unknown failure". ESC and BEL in a message become '?'.
  const Case cases[] = {
      {[] { throw EDBClient("Mismatch in datapacket.", 16389); }, "EDBClient: Mismatch in datapacket.\r\n"},
      {[] { throw Exception("plain"); }, "Exception: plain\r\n"},
      {[] { throw std::bad_alloc(); }, "EOutOfMemory: out of memory\r\n"},
      {[] { throw std::runtime_error("boom"); }, "Exception: boom\r\n"},
      {[] { throw 42; }, "Exception: unknown failure\r\n"},
      // Escape sequences never reach the terminal through a failure line.
      {[] { throw EDatabaseError("a\x1b]0;title\ab\x1b[2J"); }, "EDatabaseError: a?]0;title?b?[2J\r\n"},
  };
  for (const Case& c : cases) {
    // The factory throws before any service call. It captures c by reference and is replaced in
    // the next iteration, before c changes.
    factory = [&c](const std::string&) -> std::shared_ptr<ICDSReportPublicInterface> {
      c.raise();
      return nullptr;
    };
    const Result result = RunHarvest();
    EXPECT_EQ(result.code, kExitFailure) << c.expected;
    EXPECT_EQ(result.out, c.expected);
  }
}

TEST(LongOptionReading, ValuesFollowOrComeAfterAnEqualsSign) {
  const LongOptions options =
      ReadLongOptions({"--cacert", "ca.pem", "-u", "x", "--password-file=-", "--insecure", "--user", "-v"});
  EXPECT_EQ(options.caCertFile, "ca.pem");
  EXPECT_EQ(options.passwordFile, "-");
  EXPECT_TRUE(options.insecure);
  EXPECT_EQ(options.userName, "-v");
  // takenAsValue has one flag per parameter, set where the parameter was consumed as a value:
  // "ca.pem" at index 1 and "-v" at index 7. "--password-file=-" carries its value inline, so its
  // own flag stays false.
  EXPECT_EQ(options.takenAsValue, (std::vector<bool>{false, true, false, false, false, false, false, true}));

  // A long option's value is never a switch, even when it looks like one.
  const std::vector<std::string> parameters = {"--cacert", "-e.pem", "-u", "x"};
  const LongOptions taken = ReadLongOptions(parameters);
  // "-e.pem" is flagged as taken, so the switch lookup skips it, and -e counts as not given at
  // all.
  EXPECT_EQ(SwitchValue(parameters, 'e', taken.takenAsValue), "");
  EXPECT_FALSE(SwitchGiven(parameters, 'e', taken.takenAsValue));
  EXPECT_EQ(SwitchValue(parameters, 'u', taken.takenAsValue), "x");
}

TEST(LongOptionReading, AMissingOrStrayValueIsAUsageError) {
  // The cases cover a value missing at the end, an empty value after '=', a value given to a flag,
  // a non-number, and an unknown option.
  const std::vector<std::vector<std::string>> bad = {
      {"--cacert"},        {"--cacert="},   {"-u", "x", "--password-file"},
      {"--insecure=yes"},  {"--endpoint="}, {"--file"},
      {"--max-time", "x"}, {"--bogus"}};
  for (const auto& parameters : bad) {
    EXPECT_THROW(ReadLongOptions(parameters), UsageError) << parameters.front();
  }
}

TEST_F(ScraperRun, ThePasswordComesFromTheFirstSourceThatGivesOne) {
  const std::string passwordFile = (folder / "password.txt").string();
  std::FILE* file = std::fopen(passwordFile.c_str(), "wb");
  std::fputs("aus-datei\r\nsecond line\r\n", file);
  std::fclose(file);
  std::string asked;
  struct Case {
    std::vector<std::string> extra;
    const char* environment;  // VELMSCRAPER_PASSWORD, or null
    const char* typed;        // answer at the prompt, or null for no terminal
    const char* expected;     // password sent at log-in
  };
  // The order is the -p switch, then --password-file, then the environment variable, then the
  // prompt. Only the first line of the file is used, and an empty variable falls through to the
  // prompt.
  const Case cases[] = {
      {{"-p", "vom-schalter", "--password-file", passwordFile}, "aus-umgebung", "getippt", "vom-schalter"},
      {{"--password-file", passwordFile}, "aus-umgebung", "getippt", "aus-datei"},
      {{"--password-file=" + passwordFile}, nullptr, nullptr, "aus-datei"},
      {{}, "aus-umgebung", "getippt", "aus-umgebung"},
      {{}, "", "getippt", "getippt"},  // an empty variable gives nothing
      {{}, nullptr, "getippt", "getippt"},
  };
  for (const Case& c : cases) {
    // Only the password variable is ever answered; any other name reads as unset.
    input.environment = [&c](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) != "VELMSCRAPER_PASSWORD" || c.environment == nullptr) return std::nullopt;
      return std::string(c.environment);
    };
    // The prompt records which user it was asked for, and gives no answer when the case has no
    // terminal.
    input.askPassword = [&c, &asked](const std::string& user) -> std::optional<std::string> {
      asked = user;
      if (c.typed == nullptr) return std::nullopt;
      return std::string(c.typed);
    };
    service->calls.clear();
    std::vector<std::string> args = {"-u", "jm@example.com", "-f", outFile};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result result = Run(args);
    ASSERT_EQ(result.code, kExitSuccess) << c.expected << result.out;
    ASSERT_FALSE(service->calls.empty());
    EXPECT_EQ(service->calls[0].args[1], c.expected);
    // The password that was sent never appears in the console output.
    EXPECT_EQ(result.out.find(c.expected), std::string::npos) << "the password is never shown";
  }
  EXPECT_EQ(asked, "jm@example.com");
}

TEST_F(ScraperRun, WithoutAnyPasswordOrWithUnusableSourcesTheUsageLineEndsTheRun) {
  const std::string emptyFile = (folder / "empty.txt").string();
  std::fclose(std::fopen(emptyFile.c_str(), "wb"));
  struct Case {
    std::vector<std::string> args;
    std::string note;  // expected note on standard error, empty for none
  };
  const Case cases[] = {
      {{"-u", "u", "-f", outFile}, ""},
      {{"-u", "u", "-f", outFile, "--password-file", emptyFile}, ""},
      {{"-u", "u", "-f", outFile, "--password-file", (folder / "missing").string()},
       "velmscraper: cannot open password file " + (folder / "missing").string() +
           ": No such file or directory"},
      {{"-u", "u", "-p", "pw", "-f", outFile, "--cacert"}, "velmscraper: option '--cacert' needs a value"},
      {{"-u", "u", "-p", "pw", "-f", outFile, "-e"}, "velmscraper: -e needs a URL"},
      {{"-u", "u", "-p", "pw", "-f", outFile, "-e:"}, "velmscraper: -e needs a URL"},
  };
  for (const Case& c : cases) {
    notes.clear();
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, kExitUsage) << c.note;
    EXPECT_EQ(result.out, kUsageOutput) << c.note;
    EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
  EXPECT_TRUE(addresses.empty());
  EXPECT_FALSE(std::filesystem::exists(outFile));
}

TEST_F(ScraperRun, TheExitCodeTellsWhatKindOfFailureEndedTheRun) {
  struct Case {
    std::function<void()> raise;
    int code;
  };
  // A file write error gives kExitOutputFile. An HTTP failure or an abort gives kExitTransport. A
  // fault from the service gives kExitServiceFault. Decompression and database errors give the
  // general kExitFailure.
  const Case cases[] = {
      {[] { throw EFWriteError("Datei voll"); }, kExitOutputFile},
      {[] { throw ESOAPHTTPException("Service Unavailable (503) - 'x'", 503); }, kExitTransport},
      {[] { throw EAbort("Operation abgebrochen"); }, kExitTransport},
      {[] { throw ERemotableException("Anmeldung fehlgeschlagen"); }, kExitServiceFault},
      {[] { throw EZDecompressionError("data error"); }, kExitFailure},
      {[] { throw EDatabaseError("Feld fehlt"); }, kExitFailure},
  };
  for (const Case& c : cases) {
    factory = [&c](const std::string&) -> std::shared_ptr<ICDSReportPublicInterface> {
      c.raise();
      return nullptr;
    };
    EXPECT_EQ(RunHarvest().code, c.code);
  }
}

}  // namespace
}  // namespace velm::app
