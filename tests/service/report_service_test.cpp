// The contract's metadata and the generic dispatch of its operations.
#include "service/report_service.h"
#include "service/report_service_invoker_internal.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_report_service.h"

namespace velm {
namespace {

// Operation i is MDA[kBaseMethodCount + i], which skips the base entries ahead of the contract's
// operations.
const TIntfMethEntry& Operation(int methodIndex) {
  return ReportServiceMetaData().MDA[static_cast<std::size_t>(kBaseMethodCount + methodIndex)];
}

std::vector<std::string> ParamNames(const TIntfMethEntry& entry) {
  std::vector<std::string> names;
  for (const auto& param : entry.Params) names.push_back(param.Name);
  return names;
}

// Pos equals each entry's index. Only contract operations have RTTI, and for them ParamCount must
// match the Params list.
TEST(ReportMetaData, BaseOperationsFirstThenTheContractInOrder) {
  const auto& md = ReportServiceMetaData();
  EXPECT_EQ(md.Name, "ICDSReportPublicInterface");
  EXPECT_EQ(md.UnitName, "ICDSReportPublicInterface1");
  EXPECT_EQ(md.IID, IID_ICDSReportPublicInterface);
  ASSERT_EQ(md.MDA.size(), 84u);
  EXPECT_EQ(md.MDA[0].Name, "QueryInterface");
  EXPECT_EQ(md.MDA[1].Name, "_AddRef");
  EXPECT_EQ(md.MDA[2].Name, "_Release");
  const std::map<int, std::string> known = {{0, "ModifyUser"},   {2, "Login"},   {30, "GetLookup"},
                                            {37, "Search"},      {38, "SearchCount"}, {66, "getClient"},
                                            {80, "addEmailsToListSecurity"}};
  for (const auto& [index, name] : known) EXPECT_EQ(Operation(index).Name, name);
  for (std::size_t i = 0; i < md.MDA.size(); ++i) {
    EXPECT_EQ(md.MDA[i].Pos, static_cast<int>(i));
    EXPECT_EQ(md.MDA[i].HasRTTI, i >= static_cast<std::size_t>(kBaseMethodCount));
    if (md.MDA[i].HasRTTI) {
      EXPECT_EQ(md.MDA[i].ParamCount, static_cast<int>(md.MDA[i].Params.size()));
    }
  }
}

// Operations without a result are counted as "none". The counts add up to 81 operations, which
// together with the three base entries fill the 84 slots.
TEST(ReportMetaData, ResultTypesAddUp) {
  std::map<std::string, int> results;
  for (int i = 0; i < kReportOperationCount; ++i) {
    const TTypeInfo* result = Operation(i).ResultInfo;
    ++results[result ? result->Name : "none"];
  }
  EXPECT_EQ(results, (std::map<std::string, int>{{"TByteDynArray", 42}, {"Boolean", 11}, {"Integer", 8},
                                                 {"string", 6}, {"Double", 1}, {"TXSDateTime", 1},
                                                 {"none", 12}}));
}

// Search and SearchCount share the first 17 parameters. Only Search has max_return and Start_Row.
// Names are kept as spelled, since they go on the wire.
TEST(ReportMetaData, SearchParametersAndFlags) {
  const std::vector<std::string> head = {"Sessionid", "First_Name", "Last_Name", "Defect_No", "RAID_No",
                                         "Status", "Data_Type", "Severity", "Resolution", "Project",
                                         "Area", "Version", "keywords", "workarounds", "Build_no",
                                         "Resolved_in_Build", "Since"};
  const std::vector<std::string> dates = {"S_Date_Reported", "E_Date_Reported", "S_Modified_date",
                                          "E_Modified_date"};
  std::vector<std::string> search = head;
  search.insert(search.end(), {"max_return", "ThePlatform", "IngoreAutoRep", "Start_Row"});
  search.insert(search.end(), dates.begin(), dates.end());
  std::vector<std::string> count = head;
  count.insert(count.end(), {"ThePlatform", "IngoreAutoRep"});
  count.insert(count.end(), dates.begin(), dates.end());
  EXPECT_EQ(ParamNames(Operation(37)), search);
  EXPECT_EQ(ParamNames(Operation(38)), count);
  for (const auto& param : Operation(37).Params) {
    const bool dateTime = param.Info == &TypeInfo_TXSDateTime;
    // Date parameters are passed by address as well as const; every other parameter is const only.
    EXPECT_EQ(param.Flags, dateTime ? (pfConst | pfAddress) : pfConst) << param.Name;
  }
  // Index 13 is workarounds and index 17 is max_return.
  EXPECT_EQ(Operation(37).Params[13].Info, &TypeInfo_Boolean);
  EXPECT_EQ(Operation(37).Params[17].Info, &TypeInfo_Integer);
}

TEST(ReportMetaData, DeclaredNamesKeepTheirUnderscore) {
  EXPECT_EQ(ParamNames(Operation(35)), (std::vector<std::string>{"Sessionid", "Name_", "Query", "Default_"}));
  EXPECT_EQ(Operation(34).Params.size(), 0u);  // GetVelmConstants
  EXPECT_EQ(Operation(53).ResultInfo, &TypeInfo_TXSDateTime);  // LastInterfaceChange
  EXPECT_EQ(Operation(77).Params[4].Info, &TypeInfo_Single);   // updateListReports
}

// Records the entry and arguments of each call; answers with a set result.
class ProbeInvoker : public TReportServiceInvoker {
 public:
  const TIntfMethEntry* called = nullptr;
  std::vector<TInvokeArg> args;
  TInvokeResult result;
  TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& callArgs) override {
    called = &method;
    args = callArgs;
    return result;
  }
};

// Strings arrive as pointers and plain values by value. A result of the wrong kind reads as the
// default, so the byte array makes SaveQuery return false.
TEST(ReportInvoker, PassesArgumentsInOrderAndReturnsTheResult) {
  ProbeInvoker probe;
  ICDSReportPublicInterface& service = probe;
  probe.result = TByteDynArray{1, 2, 3};
  const std::string session = "S", name = "Q";
  const TXSDateTime since;
  EXPECT_EQ(service.SaveQuery(session, name, "text", true), false);  // wrong result kind reads as default
  EXPECT_EQ(probe.called->Name, "SaveQuery");
  ASSERT_EQ(probe.args.size(), 4u);
  EXPECT_EQ(*std::get<const std::string*>(probe.args[1]), "Q");
  EXPECT_EQ(std::get<bool>(probe.args[3]), true);

  EXPECT_EQ(service.TopVoted(session, 1, 2, &since, 3, 4), (TByteDynArray{1, 2, 3}));
  // The date pointer is the caller's own address, not a copy.
  EXPECT_EQ(std::get<const TXSDateTime*>(probe.args[3]), &since);
  EXPECT_EQ(std::get<std::int32_t>(probe.args[5]), 4);

  probe.result = std::int32_t{7};
  EXPECT_EQ(service.updateListReports(session, 1, 2, 3, 1.5f, 2.5f), 7);
  EXPECT_EQ(std::get<float>(probe.args[5]), 2.5f);

  // An empty result suits a procedure. GetVelmConstants, which takes no arguments, then gets an
  // empty array and passes an empty argument list.
  probe.result = std::monostate{};
  service.DeleteComment(session, 9);
  EXPECT_EQ(probe.called->Name, "DeleteComment");
  EXPECT_EQ(service.GetVelmConstants(), TByteDynArray{});
  EXPECT_TRUE(probe.args.empty());
}

TEST(ReportInvoker, StandInServiceRecordsRenderedArguments) {
  testing::FakeReportService fake;
  fake.dataTypes = {{"Bug", 3}};
  ICDSReportPublicInterface& service = fake;
  EXPECT_EQ(service.SearchCount("S", "", "", "", "", "", "Bug", "", "", "", "", "", "", false, "", "", nullptr, "",
                                "", nullptr, nullptr, nullptr, nullptr),
            3);
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].operation, "SearchCount");
  EXPECT_EQ(fake.calls[0].args[6], "Bug");
  EXPECT_EQ(fake.calls[0].args[13], "false");
  EXPECT_EQ(fake.calls[0].args[16], "nil");
}

}  // namespace
}  // namespace velm
