/*
 * Runs one harvest into a packet file. Execute opens the output writer and, on a resume, checks
 * the checkpoint beside the partial file. It then walks the data types from the start position,
 * paging through the service's search and writing one line per page, and finally closes the packet
 * and commits. The service proxy, session identifier and data type list are fetched on first use
 * and cached in members, so each call reuses the same login. On a resumed run, a checkpoint
 * holding the next position and the file length is saved after every page.
 */
#include "harvest/velm_scraper.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/exception.h"
#include "base/peer_text.h"
#include "datapacket/record_set.h"
#include "harvest/checkpoint_internal.h"
#include "harvest/output_file.h"
#include "harvest/page_cut_internal.h"
#include "harvest/payload.h"

namespace velm {
namespace {

// Names read from the login and lookup packets; kLookupName selects the lookup list that holds the
// data types.
constexpr std::string_view kLookupName = "Type";
constexpr std::string_view kSessionField = "SESSIONID";
constexpr std::string_view kLookupField = "LOOKUP_VALUE";

// Why a checkpoint that was read does not fit this run; empty when it does.
std::string MismatchOf(const Checkpoint& checkpoint, std::string_view endpoint, std::string_view user,
                       std::uint64_t partialSize) {
  if (checkpoint.endpoint != endpoint) return "the checkpoint is for another endpoint";
  if (checkpoint.user != user) return "the checkpoint is for another user";
  // Pages start at rows 1, 101, 201 and so on, so a valid nextRow is one more than a multiple of
  // kPageSize: 201 passes (200 % 100 == 0), while 150 is reported as damaged.
  if ((checkpoint.next.nextRow - 1) % TVelmScraper::kPageSize != 0) return "the checkpoint is damaged";
  // Writing resumes at the checkpoint's length, so the partial file must hold at least that many
  // bytes.
  if (checkpoint.length > partialSize) return "the partial file is shorter than its checkpoint says";
  return {};
}

}  // namespace

std::int32_t ProgressPercent(std::int64_t fetched, std::int32_t count) {
  // With nothing to fetch, the data type counts as done.
  if (count <= 0) return 100;
  // Whole numbers all the way: fetched × 100 cannot overflow 64 bits once
  // clamped to a 32-bit count, and the tie test is exact.
  const std::int64_t covered = std::clamp<std::int64_t>(fetched, 0, count) * 100;
  // Rounds half to even. For example, fetched 3 and count 8 give covered 300, percent 37 and
  // remainder 4; twice the remainder equals the count and 37 is odd, so the result is 38.
  std::int64_t percent = covered / count;
  const std::int64_t twiceRemainder = covered % count * 2;
  if (twiceRemainder > count || (twiceRemainder == count && percent % 2 != 0)) ++percent;
  return static_cast<std::int32_t>(percent);
}

TVelmScraper::TVelmScraper(std::string AUsername, std::string APassword, std::string AFileName)
    : FFileName(std::move(AFileName)), FPassword(std::move(APassword)), FUsername(std::move(AUsername)) {}

void TVelmScraper::Execute() {
  // Created before the service is asked anything, so a bad path fails first.
  // Only Commit puts the new file in place: when anything below fails, the
  // writer's destructor just closes it, and the previous harvest stays.
  using Opening = TOutputWriter::Opening;
  TOutputWriter writer(FFileName, Resume ? Opening::kKeepPartial : Opening::kFresh);
  std::optional<CheckpointFile> checkpointFile;
  // A checkpoint exists only beside a partial file; a writer that writes directly has none.
  if (writer.WritesPartial()) checkpointFile.emplace(writer.PartialPath());
  const std::optional<Checkpoint> resumed =
      Resume ? UsableCheckpoint(writer, checkpointFile ? &*checkpointFile : nullptr) : std::nullopt;
  // This also runs when Resume is false: the partial file restarts empty and its old checkpoint
  // goes.
  if (!resumed && checkpointFile) {
    // A checkpoint left beside lines it no longer describes would let a
    // later resume splice two harvests together.
    checkpointFile->Remove();
    writer.ResumeAt(0);
  }

  const std::vector<std::string>& dataTypes = GetDataTypes();
  // GetDataTypes has already logged in. ResumeFrom raises when the service's list differs from the
  // checkpoint's list.
  const HarvestPosition start = resumed ? ResumeFrom(*resumed, writer) : HarvestPosition{};
  // The length is taken after ResumeAt, so it matches the file as it now stands.
  Checkpoint current{CheckpointEndpoint(), FUsername, dataTypes, start, writer.Size()};
  PageWritten pageWritten;
  // Checkpoints are kept only on resume runs. Otherwise pageWritten stays empty and ScrapeDataType
  // skips it.
  if (Resume && checkpointFile) {
    writer.RemoveOnCommit(checkpointFile->Path());
    // The lines reach the disk before the checkpoint that counts them.
    pageWritten = [&](const HarvestPosition& next) {
      // Syncing first means a saved checkpoint never counts lines that are not yet on disk.
      writer.Sync();
      current.next = next;
      current.length = writer.Size();
      checkpointFile->Save(current);
    };
  }
  for (std::size_t i = start.typeIndex; i < dataTypes.size(); ++i) {
    DoDataType(dataTypes[i]);
    // Only the data type the run resumes in starts past row 1.
    ScrapeDataType(writer, i, i == start.typeIndex ? start.nextRow : 1, pageWritten);
  }
  // The empty name tells listeners that the last data type is done.
  DoDataType(std::string());
  writer.WriteLine(kPacketClose);
  writer.Commit();
}

std::string TVelmScraper::CheckpointEndpoint() const {
  // User info is stripped, so credentials in the URL never reach the checkpoint. Without an
  // Endpoint, the factory's default is recorded.
  return UrlWithoutUserInfo(Endpoint.empty() ? std::string_view(kReportServiceDefaultEndpoint) : Endpoint);
}

std::optional<Checkpoint> TVelmScraper::UsableCheckpoint(const TOutputWriter& writer,
                                                         const CheckpointFile* file) {
  if (file == nullptr) {
    DoWarning("nothing to resume: \"" + ControlsAsQuestionMarks(FFileName) +
              "\" is written directly, not through a partial file");
    return std::nullopt;
  }
  std::string problem;
  std::optional<Checkpoint> checkpoint = file->Load(problem);
  // A failed Load has already filled `problem`; only a loaded checkpoint is matched against this
  // run.
  if (checkpoint) problem = MismatchOf(*checkpoint, CheckpointEndpoint(), FUsername, writer.FileSize());
  if (!problem.empty()) {
    DoWarning("cannot resume \"" + ControlsAsQuestionMarks(writer.PartialPath()) + "\": " + problem +
              "; harvesting from the start");
    return std::nullopt;
  }
  return checkpoint;
}

HarvestPosition TVelmScraper::ResumeFrom(const Checkpoint& checkpoint, TOutputWriter& writer) {
  // The comparison is order-sensitive because the checkpoint's typeIndex indexes this list.
  if (GetDataTypes() != checkpoint.dataTypes) {
    throw EResumeError("the service lists other data types than the interrupted harvest in \"" +
                       ControlsAsQuestionMarks(writer.PartialPath()) +
                       "\"; it stays as it is (run without --resume to start afresh)");
  }
  // At most the page that was being written when the run stopped is lost.
  writer.ResumeAt(checkpoint.length);
  DoWarning("resuming \"" + ControlsAsQuestionMarks(writer.PartialPath()) + "\" at data type \"" +
            QuotePeerText(checkpoint.dataTypes[checkpoint.next.typeIndex]) + "\", row " +
            std::to_string(checkpoint.next.nextRow));
  return checkpoint.next;
}

ICDSReportPublicInterface& TVelmScraper::GetService() {
  if (!FIntf) {
    const TReportServiceFactory factory = ServiceFactory ? ServiceFactory : DefaultReportServiceFactory();
    std::shared_ptr<ICDSReportPublicInterface> service = factory(Endpoint);
    // Nothing is cached when the factory gives no service, so the next call tries again.
    if (!service) throw Exception("the report service factory gave no service");
    FIntf = std::move(service);
  }
  return *FIntf;
}

const std::string& TVelmScraper::GetSessionID() {
  if (!FSessionID.empty()) return FSessionID;
  TClientDataSet login;
  ICDSReportPublicInterface& service = GetService();
  // The login payload decodes to a packet whose SESSIONID field holds the identifier.
  login.XMLData(DecodePayload(service.Login(FUsername, FPassword, std::string(), std::string())));
  // An empty identifier is kept as "not logged in": the next call logs in again.
  FSessionID = login.FieldByName(kSessionField).AsString();
  return FSessionID;
}

const std::vector<std::string>& TVelmScraper::GetDataTypes() {
  if (!FDataTypes.empty()) return FDataTypes;
  TClientDataSet lookup;
  const std::string& session = GetSessionID();
  ICDSReportPublicInterface& service = GetService();
  lookup.XMLData(DecodePayload(service.GetLookup(session, std::string(kLookupName))));
  std::vector<std::string> names;
  for (lookup.First(); !lookup.Eof(); lookup.Next()) {
    names.push_back(lookup.FieldByName(kLookupField).AsString());
  }
  // An empty list is not kept: the next run asks again.
  FDataTypes = std::move(names);
  return FDataTypes;
}

std::int32_t TVelmScraper::GetReportCount(const std::string& dataType) {
  const std::string& session = GetSessionID();
  const std::string none;
  return GetService().SearchCount(session, none, none, none, none, none, dataType, none, none, none, none, none,
                                  none, false, none, none, nullptr, none, none, nullptr, nullptr, nullptr,
                                  nullptr);
}

std::string TVelmScraper::GetReportPage(const std::string& dataType, std::int32_t pageSize,
                                        std::int32_t firstRow) {
  const std::string& session = GetSessionID();
  const std::string none;
  return DecodePayload(GetService().Search(session, none, none, none, none, none, dataType, none, none, none, none,
                                           none, none, false, none, none, nullptr, pageSize, none, none, firstRow,
                                           nullptr, nullptr, nullptr, nullptr));
}

void TVelmScraper::ScrapeDataType(TOutputWriter& writer, std::size_t typeIndex, std::int64_t firstRow,
                                  const PageWritten& pageWritten) {
  // Execute has already filled FDataTypes through GetDataTypes, so typeIndex is within range.
  const std::string& dataType = FDataTypes[typeIndex];
  // Decided once: only the first page of the whole file carries the head.
  const bool fileWasEmpty = writer.Size() == 0;
  const std::int32_t count = GetReportCount(dataType);
  const std::int64_t resumedRows = firstRow - 1;
  // A fresh data type reports 0; a resumed one reports the share its earlier pages covered.
  DoProgress(resumedRows == 0 ? 0 : ProgressPercent(resumedRows, count));
  // Paging follows the reported count alone, whatever each page holds.
  for (std::int64_t fetched = resumedRows; fetched < count;) {
    // fetched is below count, so fetched + 1 fits the 32-bit row number.
    const std::string page = GetReportPage(dataType, kPageSize, static_cast<std::int32_t>(fetched + 1));
    std::string storage;
    // fileWasEmpty holds only for the first data type of a fresh file, so only that type's first
    // page carries the head.
    std::string_view line = PageLine(page, fileWasEmpty && fetched == 0, storage);
    if (const std::size_t replaced = ReplaceNonXmlCharacters(line, storage); replaced > 0) {
      WarnNonXmlCharacters(dataType, fetched + 1, replaced);
    }
    // fetched advances by a whole page even when the last page is short. With count 250, pages
    // start at 1, 101 and 201 and fetched ends at 300; ProgressPercent clamps this to 100.
    fetched += kPageSize;
    writer.WriteLine(line);
    // The next position is one past the rows asked for, e.g. 101 after the first page, matching
    // the check in MismatchOf.
    if (pageWritten) pageWritten(HarvestPosition{typeIndex, fetched + 1});
    DoProgress(ProgressPercent(fetched, count));
  }
  // Sends 100 even for a data type whose count is 0 and so needed no page.
  DoProgress(100);
}

void TVelmScraper::DoDataType(const std::string& name) {
  if (OnDataType) OnDataType(name);
}

void TVelmScraper::DoWarning(const std::string& text) {
  if (OnWarning) OnWarning(text);
}

void TVelmScraper::WarnNonXmlCharacters(const std::string& dataType, std::int64_t firstRow,
                                        std::size_t count) {
  DoWarning("data type \"" + QuotePeerText(dataType) + "\", page from row " + std::to_string(firstRow) +
            ": " + std::to_string(count) + (count == 1 ? " character" : " characters") +
            " that XML cannot carry written as '?'");
}

void TVelmScraper::DoProgress(std::int32_t percent) {
  if (OnProgress) OnProgress(percent);
}

}  // namespace velm
