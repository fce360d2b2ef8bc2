/*
 * Drives TVelmScraper against a FakeReportService and checks what it sends, what it writes and
 * what it reports. HarvestRun builds one scraper on first use, points its ServiceFactory at the
 * shared `service`, and logs OnDataType and OnProgress as strings in `events`. The Harvest fixture
 * also answers each Search with a page of at most 100 rows, sized from `service->dataTypes`. The
 * tests cover the exact call order and arguments, the layout of the output file, and how a partial
 * file is written and then replaces the old file. They also cover locking, links, pipes and
 * devices, failure lines, resuming from a checkpoint, and the rounding in ProgressPercent. `path`
 * must be set before the scraper is built, because the constructor takes it.
 */
#include "harvest/velm_scraper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "datapacket/record_set.h"
#include "harvest/test_files.h"
#include "support/fake_report_service.h"

namespace velm {
namespace {

using testing::ArgOf;
using testing::EncodePayload;
using testing::Exists;
using testing::FailureLine;
using testing::FakeReportService;
using testing::ModeOf;
using testing::Partial;
using testing::ReadFile;
using testing::RecordedCall;
using testing::ScratchDir;
using testing::WriteFile;

using DataTypes = std::vector<std::pair<std::string, int>>;

// Packet head with a single string field NO. The harvester writes it once, from the first page it
// actually fetches, so every expected file holds it exactly once or not at all.
const std::string kHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"NO\" fieldtype=\"string\" WIDTH=\"30\"/></FIELDS><PARAMS/></METADATA>";
// Tail that the harvester appends after the last line. When no page was fetched, the whole file is
// just this, with no head.
const std::string kClose = "</ROWDATA></DATAPACKET>\r\n";

// One self-closing ROW for each number from first to last inclusive, with NO set to "type-row".
// For example, Rows("Bug", 1, 2) gives rows Bug-1 and Bug-2, and first > last gives an empty
// string.
std::string Rows(const std::string& type, int first, int last) {
  std::string rows;
  for (int row = first; row <= last; ++row) rows += "<ROW NO=\"" + type + "-" + std::to_string(row) + "\"/>";
  return rows;
}

// A page in the smallest packet shape; an empty range gives <ROWDATA/>.
std::string SmallPage(const std::string& type, int first, int last) {
  if (first > last) return kHead + "<ROWDATA/></DATAPACKET>";
  return kHead + "<ROWDATA>" + Rows(type, first, last) + "</ROWDATA></DATAPACKET>";
}

// Copies the bytes of `text` into a byte array as they are, for answers that must skip
// EncodePayload.
TByteDynArray Bytes(std::string_view text) { return TByteDynArray(text.begin(), text.end()); }

// std::stoi throws if Start_Row is missing or not numeric, so a call without it fails the test
// loudly.
int StartRow(const RecordedCall& call) { return std::stoi(ArgOf(call, "Start_Row")); }

// Full positional argument list expected for SearchCount: 23 entries, with the session first, the
// data type seventh, "false" fourteenth and "nil" in the later slots.
std::vector<std::string> SearchCountArgs(const std::string& session, const std::string& type) {
  return {session, "", "", "", "", "", type, "", "", "", "", "", "", "false", "", "", "nil",
          "", "", "nil", "nil", "nil", "nil"};
}

// Expected Search arguments: 25 entries. "100" is max_return, the page size, and `startRow` is the
// twenty-first entry, as a decimal string.
std::vector<std::string> SearchArgs(const std::string& session, const std::string& type, int startRow) {
  return {session, "", "", "", "", "", type, "", "", "", "", "", "", "false", "", "", "nil",
          "100", "", "", std::to_string(startRow), "nil", "nil", "nil", "nil"};
}

// One harvester wired to a stand-in service, an output file in a scratch
// folder, and a log of its events ("type:<name>" and the percentages).
class HarvestRun {
 public:
  ScratchDir dir;
  // Read only when Scraper() first builds the scraper, so tests that change `path` must do so
  // before anything calls Scraper().
  std::string path = dir.File("reports.xml");
  // The factory hands back this same pointer to every scraper this run builds, so `calls` and
  // `dataTypes` carry over across NewRun.
  std::shared_ptr<FakeReportService> service = std::make_shared<FakeReportService>();
  std::vector<std::string> events;
  // Each address passed to ServiceFactory; it stays empty when a run fails before asking for a
  // service.
  std::vector<std::string> factoryAddresses;
  // Pages, by data type and first row, that come back with no rows.
  std::set<std::pair<std::string, int>> emptyPages;

  // Answers Search with small pages; without this the stand-in's own
  // full report pages come back.
  void UseSmallPages() {
    // AnswerSmallPage reads `service->dataTypes` when each call arrives, so the pages follow
    // whatever counts Execute set last.
    service->onSearch = [this](const RecordedCall& call) { return AnswerSmallPage(call); };
  }

  // Builds the scraper lazily with the current `path`. The callbacks capture `this`, which is safe
  // because the scraper lives in `scraper_` and dies with this object.
  TVelmScraper& Scraper() {
    if (!scraper_) {
      scraper_ = std::make_unique<TVelmScraper>("jo@example.org", "geheim", path);
      scraper_->Endpoint = "http://127.0.0.1:1/soap";
      // Records the address and returns `service` whatever the address is, so no other service
      // object is ever used.
      scraper_->ServiceFactory = [this](const std::string& address) {
        factoryAddresses.push_back(address);
        return service;
      };
      scraper_->OnDataType = [this](const std::string& name) { events.push_back("type:" + name); };
      scraper_->OnProgress = [this](std::int32_t percent) { events.push_back(std::to_string(percent)); };
    }
    return *scraper_;
  }

  // Counts are set before Execute so that AnswerSmallPage sizes each page from them.
  void Execute(const DataTypes& types) {
    service->dataTypes = types;
    Scraper().Execute();
  }

  // The next Execute runs in a new harvester, as a new process would: it
  // logs in and reads the data types again. `resume` is its Resume.
  void NewRun(bool resume) {
    // Dropping the scraper discards its cached session and data types, as a new process would.
    // Resume and OnWarning are then set on the new instance, which Scraper() builds with the
    // current `path`, so `path` has to be changed before this call.
    scraper_.reset();
    service->calls.clear();
    events.clear();
    notes.clear();
    Scraper().Resume = resume;
    Scraper().OnWarning = [this](const std::string& text) { notes.push_back(text); };
  }
  std::vector<std::string> notes;

  // Search fails for this data type and first row, once.
  void FailSearchOnce(const std::string& type, int firstRow) {
    // `failed` lives inside this one lambda and is mutable, so the throw happens on the first
    // matching call only. Installing another onSearch starts again with a fresh flag, and every
    // other call gets a small page.
    service->onSearch = [this, type, firstRow, failed = false](const RecordedCall& call) mutable {
      if (!failed && ArgOf(call, "Data_Type") == type && StartRow(call) == firstRow) {
        failed = true;
        throw Exception("Verbindung unterbrochen");
      }
      return AnswerSmallPage(call);
    };
  }

  // One "type:startRow" entry for each Search, in the order the calls were made.
  std::vector<std::string> SearchesMade() const {
    std::vector<std::string> searches;
    for (const auto& call : service->calls) {
      if (call.operation == "Search")
        searches.push_back(ArgOf(call, "Data_Type") + ":" + ArgOf(call, "Start_Row"));
    }
    return searches;
  }

  // The failure line of a run that is expected to fail.
  std::string ExecuteFailing(const DataTypes& types) {
    service->dataTypes = types;
    // FailureLine yields the failure as "<class>: <message>", for example "Exception: Verbindung
    // unterbrochen".
    return FailureLine([&] { Scraper().Execute(); });
  }

  std::vector<int> StartRows() const {
    std::vector<int> rows;
    for (const auto& call : service->calls) {
      if (call.operation == "Search") rows.push_back(StartRow(call));
    }
    return rows;
  }

 private:
  std::unique_ptr<TVelmScraper> scraper_;

  // The count comes from the last entry in `dataTypes` with this name, and a name not listed gives
  // 0. `last` is min(count, first + 99), so a page holds at most 100 rows: with count 150, first 1
  // gives rows 1..100 and first 101 gives 101..150. Pages in `emptyPages`, and types with count 0,
  // get a last of 0, which is below any first row from 1 up, so SmallPage returns <ROWDATA/>.
  TByteDynArray AnswerSmallPage(const RecordedCall& call) const {
    const std::string type = ArgOf(call, "Data_Type");
    const int first = StartRow(call);
    int count = 0;
    for (const auto& [name, reports] : service->dataTypes) {
      if (name == type) count = reports;
    }
    const int last = emptyPages.count({type, first}) ? 0 : std::min(count, first + 99);
    return EncodePayload(SmallPage(type, first, last));
  }
};

// Tests use HarvestRun's members directly. SetUp installs the small pages, so a test body that
// sets onSearch replaces them.
class Harvest : public ::testing::Test, public HarvestRun {
 protected:
  void SetUp() override { UseSmallPages(); }
};

// Login and GetLookup happen once, with the session from Login passed to later calls. Each type
// then gets one SearchCount and a Search per 100 reports: Bug 150 gives pages 1 and 101, and Wish
// 50 gives page 1.
TEST_F(Harvest, SendsEveryCallWithItsArguments) {
  Execute({{"Bug", 150}, {"Wish", 50}});
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Login", {"jo@example.org", "geheim", "", ""}},
      {"GetLookup", {"SESSION-1", "Type"}},
      {"SearchCount", SearchCountArgs("SESSION-1", "Bug")},
      {"Search", SearchArgs("SESSION-1", "Bug", 1)},
      {"Search", SearchArgs("SESSION-1", "Bug", 101)},
      {"SearchCount", SearchCountArgs("SESSION-1", "Wish")},
      {"Search", SearchArgs("SESSION-1", "Wish", 1)},
  };
  ASSERT_EQ(service->calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(service->calls[i].operation, expected[i].first) << "call " << i;
    EXPECT_EQ(service->calls[i].args, expected[i].second) << "call " << i;
  }
  // The factory is asked once, with Endpoint.
  EXPECT_EQ(factoryAddresses, std::vector<std::string>{"http://127.0.0.1:1/soap"});
}

TEST(HarvestFile, FileAndEventsFollowTheReportedCounts) {
  const std::string open = kHead + "<ROWDATA>";
  // The file is the head with "<ROWDATA>", then each fetched page's rows followed by CRLF, then
  // kClose. For each type the events are the name, "0", a percent after each page, and a final
  // "100"; an empty name ends the run. Bug 150 gives 100/150 = 67, then 200/150 capped at 100,
  // then 100. Counts of 0 or below fetch nothing and give just "0" and "100".
  const struct {
    const char* name;
    DataTypes types;
    std::string file;
    std::vector<std::string> events;
  } cases[] = {
      {"several types",
       {{"Bug", 150}, {"Wish", 50}},
       open + Rows("Bug", 1, 100) + "\r\n" + Rows("Bug", 101, 150) + "\r\n" + Rows("Wish", 1, 50) + "\r\n" + kClose,
       {"type:Bug", "0", "67", "100", "100", "type:Wish", "0", "100", "100", "type:"}},
      {"first type without reports",
       {{"Empty", 0}, {"Bug", 1}},
       open + Rows("Bug", 1, 1) + "\r\n" + kClose,
       {"type:Empty", "0", "100", "type:Bug", "0", "100", "100", "type:"}},
      {"no types", {}, kClose, {"type:"}},
      {"only types without reports",
       {{"A", 0}, {"B", -3}},
       kClose,
       {"type:A", "0", "100", "type:B", "0", "100", "type:"}},
      {"count 250",
       {{"Bug", 250}},
       open + Rows("Bug", 1, 100) + "\r\n" + Rows("Bug", 101, 200) + "\r\n" + Rows("Bug", 201, 250) + "\r\n" +
           kClose,
       {"type:Bug", "0", "40", "80", "100", "100", "type:"}},
      {"count 1", {{"Bug", 1}}, open + Rows("Bug", 1, 1) + "\r\n" + kClose, {"type:Bug", "0", "100", "100", "type:"}},
      {"empty type name",
       {{"", 2}, {"Bug", 1}},
       open + Rows("", 1, 2) + "\r\n" + Rows("Bug", 1, 1) + "\r\n" + kClose,
       {"type:", "0", "100", "100", "type:Bug", "0", "100", "100", "type:"}},
  };
  for (const auto& c : cases) {
    // A fresh HarvestRun per case gives each case its own scratch folder and service.
    HarvestRun run;
    run.UseSmallPages();
    run.Execute(c.types);
    EXPECT_EQ(ReadFile(run.path), c.file) << c.name;
    EXPECT_EQ(run.events, c.events) << c.name;
  }
}

TEST_F(Harvest, PagesFollowTheCountNotTheRowsReceived) {
  // The service claims 250 reports but every page comes back empty.
  emptyPages = {{"Bug", 1}, {"Bug", 101}, {"Bug", 201}};
  Execute({{"Bug", 250}});
  // Pages are asked for by the reported count: 250 gives start rows 1, 101 and 201, each for 100
  // rows, even though every page came back empty.
  EXPECT_EQ(StartRows(), (std::vector<int>{1, 101, 201}));
  for (const auto& call : service->calls) {
    if (call.operation == "Search") {
      EXPECT_EQ(ArgOf(call, "max_return"), "100");
    }
  }
}

TEST_F(Harvest, PageWithEmptyRowDataKeepsTheHead) {
  // As the first page it still opens the packet; later it adds an empty line.
  emptyPages = {{"Bug", 1}, {"Wish", 1}};
  Execute({{"Bug", 150}, {"Wish", 10}});
  // The empty Bug page 1 gives the head and an empty line. Bug 101..150 follows with CRLF, and the
  // empty Wish page adds one more CRLF before kClose; Wish 10 needs only one page.
  EXPECT_EQ(ReadFile(path), kHead + "<ROWDATA>\r\n" + Rows("Bug", 101, 150) + "\r\n\r\n" + kClose);
}

TEST(HarvestFile, WrittenFileReadsAsOnePacket) {
  // No small pages here, so the service's own report pages with DATA_TYPE, DEFECT_NO and TITLE are
  // written, 150 + 50 = 200 records.
  HarvestRun run;
  run.Execute({{"Bug", 150}, {"Wünsche", 50}});
  const std::string file = ReadFile(run.path);
  // In the raw file the ampersand of the title is escaped as &amp; and the non-ASCII bytes are
  // kept, so reading the file back gives the plain title.
  EXPECT_NE(file.find("TITLE=\"Gr\xC3\xB6\xC3\x9F" "e 1 &amp; caf\xC3\xA9\""), std::string::npos);

  TClientDataSet packet;
  packet.XMLData(file);
  ASSERT_EQ(packet.RecordCount(), 200u);
  std::vector<std::string> seen;
  for (packet.First(); !packet.Eof(); packet.Next()) {
    seen.push_back(packet.FieldByName("DATA_TYPE").AsString() + "-" + packet.FieldByName("DEFECT_NO").AsString());
  }
  EXPECT_EQ(seen.front(), "Bug-1");
  EXPECT_EQ(seen[149], "Bug-150");
  EXPECT_EQ(seen[150], "Wünsche-1");
  EXPECT_EQ(seen.back(), "Wünsche-50");
  packet.First();
  EXPECT_EQ(packet.FieldByName("TITLE").AsString(), "Größe 1 & café");
}

TEST_F(Harvest, EmptySessionIdLogsInBeforeEveryCall) {
  service->sessionId = "";
  Execute({{"Bug", 150}});
  // With an empty session, every call after the first GetLookup is preceded by a Login, and every
  // non-Login call still carries the empty session first.
  EXPECT_EQ(service->Operations(), (std::vector<std::string>{"Login", "GetLookup", "Login", "SearchCount", "Login",
                                                              "Search", "Login", "Search"}));
  for (const auto& call : service->calls) {
    if (call.operation != "Login") {
      EXPECT_EQ(call.args.front(), "") << call.operation;
    }
  }
}

TEST_F(Harvest, SecondRunReusesSessionAndTypes) {
  Execute({{"Bug", 150}});
  const std::string firstFile = ReadFile(path);
  service->calls.clear();
  events.clear();

  // The same scraper keeps its session and its types, so the second run skips Login and GetLookup,
  // asks for no new service, and writes the same file again.
  Scraper().Execute();
  EXPECT_EQ(service->Operations(), (std::vector<std::string>{"SearchCount", "Search", "Search"}));
  EXPECT_EQ(ReadFile(path), firstFile);
  EXPECT_EQ(factoryAddresses.size(), 1u);
}

TEST_F(Harvest, EmptyTypeListIsAskedForAgain) {
  Execute({});
  service->calls.clear();
  service->dataTypes = {{"Bug", 1}};
  Scraper().Execute();
  // An empty list of types is not kept: the run asks GetLookup again, but reuses the session it
  // has, so no Login.
  EXPECT_EQ(service->Operations(), (std::vector<std::string>{"GetLookup", "SearchCount", "Search"}));
  EXPECT_EQ(ReadFile(path), kHead + "<ROWDATA>" + Rows("Bug", 1, 1) + "\r\n" + kClose);
}

TEST_F(Harvest, MissingFolderFailsBeforeTheServiceIsAsked) {
  // Set before Scraper() first runs, so the scraper is built with the missing folder. Creating the
  // file fails before the factory is called or any call is made.
  path = dir.File("missing/reports.xml");
  EXPECT_EQ(ExecuteFailing({{"Bug", 1}}),
            "EFCreateError: Datei \"" + path + "\" kann nicht erstellt werden. No such file or directory");
  EXPECT_TRUE(factoryAddresses.empty());
  EXPECT_TRUE(service->calls.empty());
}

// The previous harvest stays byte for byte; what the failed run fetched is
// in the partial file beside it.
TEST_F(Harvest, FailureInTheMiddleKeepsEveryLineBeforeIt) {
  const std::string previous = kHead + "<ROWDATA>" + Rows("Old", 1, 3) + "\r\n" + kClose;
  WriteFile(path, previous);
  // The mode of the previous file is checked afterwards to show that a failed run leaves that file
  // as it was.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Wraps the small-page answer, copied into the lambda, and fails at start row 201. Pages 1 and
  // 101 therefore reach the partial file, with events 0, 40 and 80 for 100/250 and 200/250.
  service->onSearch = [&, answer = service->onSearch](const RecordedCall& call) {
    if (StartRow(call) == 201) throw Exception("Verbindung unterbrochen");
    return answer(call);
  };
  const std::string fetched =
      kHead + "<ROWDATA>" + Rows("Bug", 1, 100) + "\r\n" + Rows("Bug", 101, 200) + "\r\n";
  EXPECT_EQ(ExecuteFailing({{"Bug", 250}}), "Exception: Verbindung unterbrochen");
  EXPECT_EQ(ReadFile(Partial(path)), fetched);
  EXPECT_EQ(ReadFile(path), previous);
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(events, (std::vector<std::string>{"type:Bug", "0", "40", "80"}));

  // What was fetched before the failure stays: the next run starts counting.
  service->calls.clear();
  // Same scraper, so the session and the types are reused and the first call is SearchCount. The
  // partial file ends up equal to `fetched` again, not doubled, so it does not grow across runs.
  EXPECT_EQ(ExecuteFailing({{"Bug", 250}}), "Exception: Verbindung unterbrochen");
  EXPECT_EQ(service->Operations().front(), "SearchCount");
  EXPECT_EQ(ReadFile(Partial(path)), fetched);
  EXPECT_EQ(ReadFile(path), previous);
}

TEST_F(Harvest, SuccessReplacesThePreviousHarvest) {
  // A 50000-byte old file must be replaced completely, not overwritten in place with leftover tail
  // bytes.
  WriteFile(path, std::string(50000, 'o'));
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  Execute({{"Bug", 1}});
  EXPECT_EQ(ReadFile(path), kHead + "<ROWDATA>" + Rows("Bug", 1, 1) + "\r\n" + kClose);
  // The new file takes over the previous file's mode 0640/0604 bits, here 0604, and the partial
  // file is gone after success.
  EXPECT_EQ(ModeOf(path), 0604u);
  EXPECT_FALSE(Exists(Partial(path)));
}

// Another run on the same file holds its partial file: this one stops
// before the service is asked anything, and both files stay as they are.
TEST_F(Harvest, RunningHarvestKeepsTheNextOneOut) {
  WriteFile(path, "previous\r\n");
  WriteFile(Partial(path), "other run\r\n");
  const int holder = open(Partial(path).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An exclusive flock held on the partial file makes the harvester's own lock fail at once with
  // the "temporarily unavailable" error, instead of waiting.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(
      ExecuteFailing({{"Bug", 1}}),
      "EFCreateError: Datei \"" + path + "\" kann nicht erstellt werden. Resource temporarily unavailable");
  close(holder);
  EXPECT_TRUE(factoryAddresses.empty());
  EXPECT_TRUE(service->calls.empty());
  EXPECT_EQ(ReadFile(path), "previous\r\n");
  EXPECT_EQ(ReadFile(Partial(path)), "other run\r\n");
}

TEST_F(Harvest, LinkToTheFileStaysALink) {
  std::filesystem::create_directory(dir.Path() / "store");
  const std::string target = dir.File("store/reports.xml");
  WriteFile(target, "previous\r\n");
  std::filesystem::create_symlink(target, path);
  Execute({{"Bug", 1}});
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  // The link is kept and its target gets the new content; no partial file is left beside either.
  EXPECT_EQ(ReadFile(target), kHead + "<ROWDATA>" + Rows("Bug", 1, 1) + "\r\n" + kClose);
  EXPECT_FALSE(Exists(Partial(target)));
  EXPECT_FALSE(Exists(Partial(path)));
}

// Pipes and devices get the lines as they come, as they always did.
TEST_F(Harvest, PipeAndDeviceAreWrittenDirectly) {
  const std::string expected = kHead + "<ROWDATA>" + Rows("Bug", 1, 1) + "\r\n" + kClose;
  path = dir.File("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening the read end first, without blocking, means the harvester's open for writing finds a
  // reader. A negative read result becomes an empty string below.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Execute({{"Bug", 1}});
  std::string received(expected.size() + 64, '\0');
  received.resize(
      static_cast<std::size_t>(std::max<ssize_t>(read(reader, received.data(), received.size()), 0)));
  close(reader);
  EXPECT_EQ(received, expected);
  EXPECT_FALSE(Exists(Partial(path)));

  HarvestRun toNull;
  toNull.UseSmallPages();
  toNull.path = "/dev/null";
  // /dev/null takes a whole two-page harvest with no partial file next to it.
  EXPECT_NO_THROW(toNull.Execute({{"Bug", 150}}));
  EXPECT_EQ(toNull.StartRows(), (std::vector<int>{1, 101}));
  EXPECT_FALSE(Exists("/dev/null.partial"));
}

TEST_F(Harvest, RefusedWriteStopsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  path = dir.File("full.xml");
  // The first write to the linked device fails with "No space left on device", and no second page
  // is asked for.
  std::filesystem::create_symlink("/dev/full", path);
  EXPECT_EQ(ExecuteFailing({{"Bug", 250}}),
            "EFWriteError: Datei \"" + path + "\" kann nicht geschrieben werden. No space left on device");
  EXPECT_EQ(StartRows(), std::vector<int>{1});
}

TEST_F(Harvest, BadPayloadsRaiseTheirFailure) {
  const std::string page = SmallPage("Bug", 101, 150);
  const std::string cutBeforeRowsEnd = page.substr(0, page.find("</ROWDATA>"));
  const std::string mismatch = "EDBClient: Mismatch in datapacket.";
  const struct {
    const char* name;
    const char* operation;
    TByteDynArray answer;
    std::string line;
  } cases[] = {
      {"gzip page", "Search", Bytes(Base64Encode("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03")),
       "EZDecompressionError: data error"},
      {"uncompressed login", "Login", Bytes(Base64Encode(SmallPage("x", 1, 1))), "EZDecompressionError: data error"},
      {"page cut before its rows end", "Search", EncodePayload(cutBeforeRowsEnd), mismatch},
      {"nil page", "Search", {}, mismatch},
      {"error text as page", "Search", EncodePayload("Internal server error"), mismatch},
      {"login without SESSIONID", "Login", EncodePayload(SmallPage("x", 1, 1)),
       "EDatabaseError: Das Feld 'SESSIONID' wurde nicht gefunden"},
      {"empty login", "Login", {}, "EDatabaseError: Das Feld 'SESSIONID' wurde nicht gefunden"},
      {"lookup without LOOKUP_VALUE", "GetLookup", EncodePayload(SmallPage("x", 1, 1)),
       "EDatabaseError: Das Feld 'LOOKUP_VALUE' wurde nicht gefunden"},
  };
  for (const auto& c : cases) {
    // A fresh service per case on the stack. The factory wraps it in a shared_ptr with a deleter
    // that does nothing, so the scraper never frees it.
    FakeReportService fake;
    fake.dataTypes = {{"Bug", 150}};
    const auto bad = [&](const RecordedCall&) { return c.answer; };
    const std::string operation = c.operation;
    if (operation == "Login") fake.onLogin = bad;
    if (operation == "GetLookup") fake.onGetLookup = bad;
    if (operation == "Search") {
      // The first page is good, so the file has a line to keep.
      fake.onSearch = [&](const RecordedCall& call) {
        // For Search cases the first page is good and only the page from row 101 gets the bad
        // answer. The partial file then holds the head and rows 1..100, while in Login and
        // GetLookup cases it stays empty and the final file never appears.
        return StartRow(call) == 1 ? EncodePayload(SmallPage("Bug", 1, 100)) : c.answer;
      };
    }
    TVelmScraper scraper("u", "p", path);
    scraper.ServiceFactory = [&](const std::string&) {
      return std::shared_ptr<ICDSReportPublicInterface>(&fake, [](ICDSReportPublicInterface*) {});
    };
    EXPECT_EQ(FailureLine([&] { scraper.Execute(); }), c.line) << c.name;
    const std::string kept = operation == "Search" ? kHead + "<ROWDATA>" + Rows("Bug", 1, 100) + "\r\n" : "";
    EXPECT_EQ(ReadFile(Partial(path)), kept) << c.name;
    EXPECT_FALSE(Exists(path)) << c.name;
  }
}

TEST_F(Harvest, IncompletePageCarriesTheReaderCode) {
  service->onSearch = [](const RecordedCall&) { return EncodePayload("<DATAPACKET><ROWDATA><ROW/>"); };
  service->dataTypes = {{"Bug", 1}};
  try {
    Scraper().Execute();
    FAIL() << "nothing raised";
  } catch (const EDBClient& failure) {
    // The reader's own error code is carried through unchanged on the EDBClient that reaches the
    // caller.
    EXPECT_EQ(failure.ErrorCode(), 16389);
  }
  EXPECT_FALSE(Exists(path));
  // The failing first page adds nothing, so the partial file exists but is empty and the final
  // file is never made.
  EXPECT_EQ(ReadFile(Partial(path)), "");
}

// One stray control byte must not make the whole file unreadable: it is
// written as '?', with one warning per page that names where.
TEST_F(Harvest, CharactersXmlCannotCarryAreWrittenAsQuestionMarksWithAWarning) {
  std::vector<std::string> warnings;
  Scraper().OnWarning = [&](const std::string& text) { warnings.push_back(text); };
  service->onSearch = [](const RecordedCall& call) {
    const int first = StartRow(call);
    std::string page = SmallPage(ArgOf(call, "Data_Type"), first, first + 1);
    if (first == 101) page.insert(page.find("-102") + 1, std::string("\0\x1B", 2));
    return EncodePayload(page);
  };
  Execute({{"Bug\x1B", 150}});
  const std::string file = ReadFile(path);
  EXPECT_NE(file.find("<ROW NO=\"Bug?-??102\"/>"), std::string::npos) << file;
  // The name's escape stands in every row as well.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "data type \"Bug?\", page from row 1: 2 characters that XML cannot carry written as '?'",
                "data type \"Bug?\", page from row 101: 4 characters that XML cannot carry written as '?'",
            }));
  TClientDataSet packet;
  packet.XMLData(file);
  // Two pages of two rows each, so the cleaned file parses as 4 records.
  EXPECT_EQ(packet.RecordCount(), 4u);
}

// `text` with the first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string CheckpointOf(const std::string& path) {
  return Partial(path) + ".checkpoint";
}

// Bug takes three pages, Empty none, and Wish two, so the resume tests can stop inside a type or
// between types.
const DataTypes kResumeTypes = {{"Bug", 250}, {"Empty", 0}, {"Wish", 150}};

// The file an uninterrupted harvest of kResumeTypes writes.
std::string UninterruptedFile() {
  // Its own HarvestRun and scratch folder, so building the reference file leaves the test's files
  // alone.
  HarvestRun whole;
  whole.UseSmallPages();
  whole.Execute(kResumeTypes);
  return ReadFile(whole.path);
}

// A run broken off by a failure is continued by the next one: it logs in,
// reads the types, and fetches only what the checkpoint does not count; the
// finished file is the one an uninterrupted harvest writes.
TEST_F(Harvest, ResumeContinuesAfterTheLastRecordedPage) {
  const std::string whole = UninterruptedFile();
  NewRun(true);
  FailSearchOnce("Wish", 101);
  // Failing at Wish row 101 leaves Bug's three pages and Wish page 1 in the partial file. With no
  // checkpoint yet, Resume only gives a note and harvests from the start.
  EXPECT_EQ(ExecuteFailing(kResumeTypes), "Exception: Verbindung unterbrochen");
  EXPECT_EQ(notes, (std::vector<std::string>{"cannot resume \"" + Partial(path) +
                                             "\": there is no checkpoint; harvesting from the start"}));
  // "next 2 101" is the 0-based index of Wish in the three listed types together with the row to
  // fetch next. "length" must equal the size of the partial file.
  EXPECT_EQ(ReadFile(CheckpointOf(path)),
            "velmscraper checkpoint 1\n"
            "endpoint http://127.0.0.1:1/soap\n"
            "user jo@example.org\n"
            "types 3\ntype Bug\ntype Empty\ntype Wish\n"
            "next 2 101\n"
            "length " +
                std::to_string(ReadFile(Partial(path)).size()) + "\nend\n");
  // The password given at construction is not stored in the checkpoint.
  EXPECT_EQ(ReadFile(CheckpointOf(path)).find("geheim"), std::string::npos);

  NewRun(true);
  Execute(kResumeTypes);
  EXPECT_EQ(ReadFile(path), whole);
  EXPECT_EQ(service->Operations(), (std::vector<std::string>{"Login", "GetLookup", "SearchCount", "Search"}));
  EXPECT_EQ(SearchesMade(), std::vector<std::string>{"Wish:101"});
  // Wish resumes with 100 of 150 already counted, so its first event is 67, not 0.
  EXPECT_EQ(events, (std::vector<std::string>{"type:Wish", "67", "100", "100", "type:"}));
  EXPECT_EQ(notes,
            (std::vector<std::string>{"resuming \"" + Partial(path) + "\" at data type \"Wish\", row 101"}));
  EXPECT_FALSE(Exists(Partial(path)));
  EXPECT_FALSE(Exists(CheckpointOf(path)));
}

// A crash after a page reached the file but before its checkpoint did:
// the extra bytes are cut off and that one page is fetched again.
TEST_F(Harvest, ResumeCutsOffWhatTheCheckpointDoesNotCount) {
  const std::string whole = UninterruptedFile();
  // Both tails, a cut-off row and 5000 bytes ending in CRLF, lie past the recorded length and are
  // cut before Bug row 201 is fetched again; Empty needs no Search.
  for (const std::string& unrecorded : {std::string("<ROW NO=\"Bug-2"), std::string(5000, 'x') + "\r\n"}) {
    NewRun(true);
    FailSearchOnce("Bug", 201);
    ExecuteFailing(kResumeTypes);
    WriteFile(Partial(path), ReadFile(Partial(path)) + unrecorded);

    NewRun(true);
    Execute(kResumeTypes);
    EXPECT_EQ(ReadFile(path), whole);
    EXPECT_EQ(SearchesMade(), (std::vector<std::string>{"Bug:201", "Wish:1", "Wish:101"}));
  }
}

TEST_F(Harvest, ResumeRefusesAServiceWithOtherDataTypes) {
  NewRun(true);
  FailSearchOnce("Bug", 201);
  ExecuteFailing(kResumeTypes);
  const std::string partial = ReadFile(Partial(path));
  const std::string checkpoint = ReadFile(CheckpointOf(path));

  NewRun(true);
  // The service now lists two types where the checkpoint lists three. The run stops after Login
  // and GetLookup and leaves both files as they were.
  EXPECT_EQ(ExecuteFailing({{"Bug", 250}, {"Wish", 150}}),
            "EResumeError: the service lists other data types than the interrupted harvest in \"" +
                Partial(path) + "\"; it stays as it is (run without --resume to start afresh)");
  EXPECT_EQ(service->Operations(), (std::vector<std::string>{"Login", "GetLookup"}));
  EXPECT_EQ(ReadFile(Partial(path)), partial);
  EXPECT_EQ(ReadFile(CheckpointOf(path)), checkpoint);
  EXPECT_FALSE(Exists(path));
}

// Whatever is wrong with the checkpoint, the run says why and harvests
// everything from the start.
TEST_F(Harvest, UnusableCheckpointMeansAFreshHarvest) {
  const std::string whole = UninterruptedFile();
  const struct {
    const char* why;
    std::function<void(HarvestRun&)> spoil;
  } cases[] = {
      {"the checkpoint is for another endpoint",
       [](HarvestRun& run) { run.Scraper().Endpoint = "http://127.0.0.1:2/soap"; }},
      {"the checkpoint is for another user",
       [](HarvestRun& run) {
         WriteFile(CheckpointOf(run.path),
                   Replaced(ReadFile(CheckpointOf(run.path)), "user jo@example.org", "user ann"));
       }},
      {"the checkpoint is damaged",
       [](HarvestRun& run) {
         // Row 150 is not the first row of any page (1, 101, 201), so the checkpoint counts as
         // damaged.
         WriteFile(CheckpointOf(run.path),
                   Replaced(ReadFile(CheckpointOf(run.path)), "next 0 201", "next 0 150"));
       }},
      {"the checkpoint is damaged", [](HarvestRun& run) { WriteFile(CheckpointOf(run.path), "garbage"); }},
      {"the partial file is shorter than its checkpoint says",
       [](HarvestRun& run) { WriteFile(Partial(run.path), ReadFile(Partial(run.path)).substr(0, 100)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewRun(true);
    FailSearchOnce("Bug", 201);
    ExecuteFailing(kResumeTypes);
    NewRun(true);
    // NewRun has already built the new scraper, so an Endpoint set by `spoil` applies to the run
    // that follows.
    c.spoil(*this);
    Execute(kResumeTypes);
    EXPECT_EQ(notes, (std::vector<std::string>{"cannot resume \"" + Partial(path) + "\": " + c.why +
                                               "; harvesting from the start"}));
    // A fresh harvest fetches all five pages, and once it succeeds no checkpoint remains.
    EXPECT_EQ(SearchesMade(),
              (std::vector<std::string>{"Bug:1", "Bug:101", "Bug:201", "Wish:1", "Wish:101"}));
    EXPECT_EQ(ReadFile(path), whole);
    EXPECT_FALSE(Exists(CheckpointOf(path)));
  }
}

// Without Resume a run starts afresh, keeps no checkpoint and removes an
// old one, which would no longer describe the partial file.
TEST_F(Harvest, RunWithoutResumeStartsAfreshAndRemovesTheCheckpoint) {
  NewRun(true);
  FailSearchOnce("Bug", 201);
  ExecuteFailing(kResumeTypes);
  ASSERT_TRUE(Exists(CheckpointOf(path)));

  NewRun(false);
  FailSearchOnce("Bug", 101);
  // Without Resume the old checkpoint is removed and no note is given, even though this run fails
  // after Bug row 1.
  ExecuteFailing(kResumeTypes);
  EXPECT_FALSE(Exists(CheckpointOf(path)));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(SearchesMade(), (std::vector<std::string>{"Bug:1", "Bug:101"}));
}

TEST_F(Harvest, PipeCannotBeResumedAndIsWrittenWhole) {
  // Set before NewRun so that the new scraper writes to /dev/null.
  path = "/dev/null";
  NewRun(true);
  Execute(kResumeTypes);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "nothing to resume: \"/dev/null\" is written directly, not through a partial file"});
  EXPECT_FALSE(Exists("/dev/null.partial.checkpoint"));
}

TEST(ProgressPercent, RoundsHalfToEvenAndNeverPassesHundred) {
  // Half to even: 100/800 = 12.5 gives 12, 100/4000 = 2.5 gives 2, and 100/20000 = 0.5 gives 0,
  // while 200/300 = 66.7 gives 67. More fetched than counted, or a count of 0, gives 100; a
  // negative fetched gives 0; and a 64-bit fetched above INT_MAX does not overflow.
  const struct { std::int64_t fetched; std::int32_t count; std::int32_t percent; } cases[] = {
      {0, 250, 0},       {100, 250, 40},   {200, 250, 80},   {300, 250, 100},
      {100, 1, 100},     {100, 800, 12},   {100, 4000, 2},   {100, 20000, 0},
      {100, 300, 33},    {200, 300, 67},   {100, 200, 50},   {300, 600, 50},
      {100, INT_MAX, 0}, {INT_MAX, INT_MAX, 100},             {std::int64_t{INT_MAX} + 100, INT_MAX, 100},
      {-5, 10, 0},       {10, 0, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.fetched, c.count), c.percent) << c.fetched << " of " << c.count;
  }
}

}  // namespace
}  // namespace velm
