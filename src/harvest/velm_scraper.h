// The harvester: logs into the report service, lists the report data types
// and copies every report of every type into one packet file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/report_service.h"

namespace velm {

class TOutputWriter;
class CheckpointFile;
struct Checkpoint;
struct HarvestPosition;

// Name of the data type about to be fetched; empty after the last one.
using TDataTypeEvent = std::function<void(const std::string& name)>;
// Progress of the current data type in percent.
using TProgressEvent = std::function<void(std::int32_t percent)>;
// A note on something the harvest mended on its way (not a failure); the
// text names what and where, without the program's name.
using TWarningEvent = std::function<void(const std::string& text)>;

class TVelmScraper {
 public:
  static constexpr std::int32_t kPageSize = 100;

  TVelmScraper(std::string AUsername, std::string APassword, std::string AFileName);

  // Runs the whole harvest; every failure leaves as an exception.
  void Execute();

  const std::string& Username() const { return FUsername; }
  const std::string& Password() const { return FPassword; }
  const std::string& FileName() const { return FFileName; }
  TDataTypeEvent OnDataType;
  TProgressEvent OnProgress;
  TWarningEvent OnWarning;

  // Where the service proxy comes from, and the endpoint handed to it
  // (empty: the factory's default endpoint).
  TReportServiceFactory ServiceFactory;
  std::string Endpoint;

  // Continues the harvest an interrupted run left in "FILE.partial" when
  // the checkpoint beside it fits (same endpoint and user, same data
  // types), and keeps such a checkpoint after every page, so that this run
  // can be continued in turn. A checkpoint that does not fit is noted
  // through OnWarning and the harvest starts from the beginning.
  bool Resume = false;

 private:
  // Called after each page is in the file, with where the next one starts.
  using PageWritten = std::function<void(const HarvestPosition& next)>;

  std::vector<std::string> FDataTypes;
  std::string FFileName;
  std::shared_ptr<ICDSReportPublicInterface> FIntf;
  std::string FPassword;
  std::string FSessionID;
  std::string FUsername;

  ICDSReportPublicInterface& GetService();
  const std::string& GetSessionID();
  const std::vector<std::string>& GetDataTypes();
  std::int32_t GetReportCount(const std::string& dataType);
  std::string GetReportPage(const std::string& dataType, std::int32_t pageSize, std::int32_t firstRow);
  std::string CheckpointEndpoint() const;
  std::optional<Checkpoint> UsableCheckpoint(const TOutputWriter& writer, const CheckpointFile* file);
  HarvestPosition ResumeFrom(const Checkpoint& checkpoint, TOutputWriter& writer);
  void ScrapeDataType(TOutputWriter& writer, std::size_t typeIndex, std::int64_t firstRow,
                      const PageWritten& pageWritten);
  void DoDataType(const std::string& name);
  void DoProgress(std::int32_t percent);
  void DoWarning(const std::string& text);
  void WarnNonXmlCharacters(const std::string& dataType, std::int64_t firstRow, std::size_t count);
};

// Percent of `count` reports that `fetched` rows asked for cover, never
// above 100, rounded half to even.
std::int32_t ProgressPercent(std::int64_t fetched, std::int32_t count);

}  // namespace velm
