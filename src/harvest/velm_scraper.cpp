#include "harvest/velm_scraper.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/exception.h"
#include "base/peer_text.h"
#include "datapacket/record_set.h"
#include "harvest/output_file.h"
#include "harvest/page_cut_internal.h"
#include "harvest/payload.h"

namespace velm {
namespace {

constexpr std::string_view kLookupName = "Type";
constexpr std::string_view kSessionField = "SESSIONID";
constexpr std::string_view kLookupField = "LOOKUP_VALUE";

}  // namespace

std::int32_t ProgressPercent(std::int64_t fetched, std::int32_t count) {
  if (count <= 0) return 100;
  // Whole numbers all the way: fetched × 100 cannot overflow 64 bits once
  // clamped to a 32-bit count, and the tie test is exact.
  const std::int64_t covered = std::clamp<std::int64_t>(fetched, 0, count) * 100;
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
  TOutputWriter writer(FFileName);
  for (const std::string& name : GetDataTypes()) {
    DoDataType(name);
    ScrapeDataType(writer, name);
  }
  DoDataType(std::string());
  writer.WriteLine(kPacketClose);
  writer.Commit();
}

ICDSReportPublicInterface& TVelmScraper::GetService() {
  if (!FIntf) {
    const TReportServiceFactory factory = ServiceFactory ? ServiceFactory : DefaultReportServiceFactory();
    std::shared_ptr<ICDSReportPublicInterface> service = factory(Endpoint);
    if (!service) throw Exception("the report service factory gave no service");
    FIntf = std::move(service);
  }
  return *FIntf;
}

const std::string& TVelmScraper::GetSessionID() {
  if (!FSessionID.empty()) return FSessionID;
  TClientDataSet login;
  ICDSReportPublicInterface& service = GetService();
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

void TVelmScraper::ScrapeDataType(TOutputWriter& writer, const std::string& dataType) {
  // Decided once: only the first page of the whole file carries the head.
  const bool fileWasEmpty = writer.Size() == 0;
  const std::int32_t count = GetReportCount(dataType);
  DoProgress(0);
  // Paging follows the reported count alone, whatever each page holds.
  for (std::int64_t fetched = 0; fetched < count;) {
    const std::string page = GetReportPage(dataType, kPageSize, static_cast<std::int32_t>(fetched + 1));
    std::string storage;
    std::string_view line = PageLine(page, fileWasEmpty && fetched == 0, storage);
    if (const std::size_t replaced = ReplaceNonXmlCharacters(line, storage); replaced > 0) {
      WarnNonXmlCharacters(dataType, fetched + 1, replaced);
    }
    fetched += kPageSize;
    writer.WriteLine(line);
    DoProgress(ProgressPercent(fetched, count));
  }
  DoProgress(100);
}

void TVelmScraper::DoDataType(const std::string& name) {
  if (OnDataType) OnDataType(name);
}

void TVelmScraper::WarnNonXmlCharacters(const std::string& dataType, std::int64_t firstRow,
                                        std::size_t count) {
  if (!OnWarning) return;
  OnWarning("data type \"" + QuotePeerText(dataType) + "\", page from row " + std::to_string(firstRow) +
            ": " + std::to_string(count) + (count == 1 ? " character" : " characters") +
            " that XML cannot carry written as '?'");
}

void TVelmScraper::DoProgress(std::int32_t percent) {
  if (OnProgress) OnProgress(percent);
}

}  // namespace velm
