// Request messages of the report service contract, built through the typed
// contract interface exactly as the proxy builds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "service/report_service.h"
#include "service/report_service_invoker_internal.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

// Turns every call of the contract into its request message.
class RequestRecorder : public TReportServiceInvoker {
 public:
  // The converter is public so a test can set its Encoding before calling; the same converter
  // serves every call made through this recorder.
  TOPToSoapDomConvert converter;
  // Holds only the most recent request, since each Invoke overwrites it.
  std::string message;

  // Reached from the typed contract methods with the method's metadata entry and its arguments in
  // parameter order; nothing is sent, the request is stored, and an empty result of the method's
  // result type lets the typed wrapper return normally.
  TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) override {
    const TInvContext call{&method, args, {}};
    // The method's Pos selects the operation within the report service metadata; the header list
    // is empty because a non-empty one is refused (see the metadata tests).
    message = converter.InvContextToMsg(ReportServiceMetaData(), method.Pos, call, TSOAPHeaderList{});
    return EmptyResultOf(method.ResultInfo);
  }
};

// Every report-service request starts with exactly these bytes: a declaration without an encoding,
// the envelope with four namespace declarations, and a Body declaring NS1 as the service
// namespace. The operation element follows at once.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\"?>\n"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)"
    R"(<SOAP-ENV:Body xmlns:NS1="urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface" )"
    R"(SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)";
// The trailing newline is part of the message, so whole-message comparisons must include it.
constexpr std::string_view kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

// Wraps one operation element in the fixed head and tail so EXPECT_EQ checks every byte; e.g.
// Message("<NS1:GetVelmConstants/>") is kHead, that element, then kTail.
std::string Message(std::string_view operation) {
  std::string message(kHead);
  message += operation;
  message += kTail;
  return message;
}

bool Contains(const std::string& message, std::string_view part) {
  return message.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// The four calls of a harvest, whole

TEST(RequestMessage, LoginAsTheHarvesterCallsIt) {
  RequestRecorder service;
  // Empty strings still produce typed elements with empty content, not nil elements.
  service.Login("ada@example.org", "s3cret", "", "");
  EXPECT_EQ(service.message, Message(R"(<NS1:Login>)"
                                     R"(<EMail xsi:type="xsd:string">ada@example.org</EMail>)"
                                     R"(<Passcode xsi:type="xsd:string">s3cret</Passcode>)"
                                     R"(<ClientID xsi:type="xsd:string"></ClientID>)"
                                     R"(<Tavo xsi:type="xsd:string"></Tavo>)"
                                     R"(</NS1:Login>)"));
}

TEST(RequestMessage, GetLookupOfTheDataTypes) {
  RequestRecorder service;
  // Both parameters appear in declaration order under their wire names, including the lower-case
  // lookup_name.
  service.GetLookup("SID-42", "Type");
  EXPECT_EQ(service.message, Message(R"(<NS1:GetLookup>)"
                                     R"(<Sessionid xsi:type="xsd:string">SID-42</Sessionid>)"
                                     R"(<lookup_name xsi:type="xsd:string">Type</lookup_name>)"
                                     R"(</NS1:GetLookup>)"));
}

// Children shared by Search and SearchCount up to Since. Only Data_Type is set; an unset boolean
// is written as false, and a null date pointer becomes an untyped xsi:nil element.
constexpr std::string_view kSearchFilters =
    R"(<Sessionid xsi:type="xsd:string">SID-42</Sessionid>)"
    R"(<First_Name xsi:type="xsd:string"></First_Name>)"
    R"(<Last_Name xsi:type="xsd:string"></Last_Name>)"
    R"(<Defect_No xsi:type="xsd:string"></Defect_No>)"
    R"(<RAID_No xsi:type="xsd:string"></RAID_No>)"
    R"(<Status xsi:type="xsd:string"></Status>)"
    R"(<Data_Type xsi:type="xsd:string">Crash</Data_Type>)"
    R"(<Severity xsi:type="xsd:string"></Severity>)"
    R"(<Resolution xsi:type="xsd:string"></Resolution>)"
    R"(<Project xsi:type="xsd:string"></Project>)"
    R"(<Area xsi:type="xsd:string"></Area>)"
    R"(<Version xsi:type="xsd:string"></Version>)"
    R"(<keywords xsi:type="xsd:string"></keywords>)"
    R"(<workarounds xsi:type="xsd:boolean">false</workarounds>)"
    R"(<Build_no xsi:type="xsd:string"></Build_no>)"
    R"(<Resolved_in_Build xsi:type="xsd:string"></Resolved_in_Build>)"
    R"(<Since xsi:nil="true"/>)";
// In Search these follow max_return; in SearchCount they follow the filters directly.
constexpr std::string_view kSearchPlatform =
    R"(<ThePlatform xsi:type="xsd:string"></ThePlatform>)"
    R"(<IngoreAutoRep xsi:type="xsd:string"></IngoreAutoRep>)";
// The four trailing date arguments are null, so each is written as nil.
constexpr std::string_view kSearchDates =
    R"(<S_Date_Reported xsi:nil="true"/>)"
    R"(<E_Date_Reported xsi:nil="true"/>)"
    R"(<S_Modified_date xsi:nil="true"/>)"
    R"(<E_Modified_date xsi:nil="true"/>)";

TEST(RequestMessage, SearchCountOfOneDataType) {
  RequestRecorder service;
  // The nullptr arguments are Since and the four trailing dates; argument order follows the
  // contract's parameter order.
  service.SearchCount("SID-42", "", "", "", "", "", "Crash", "", "", "", "", "", "", false, "", "", nullptr, "", "",
                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(service.message, Message(std::string("<NS1:SearchCount>") + std::string(kSearchFilters) +
                                     std::string(kSearchPlatform) + std::string(kSearchDates) +
                                     "</NS1:SearchCount>"));
}

TEST(RequestMessage, SearchPagesDifferOnlyInTheStartRow) {
  RequestRecorder service;
  // SCOPED_TRACE tags any failure with the start row being checked.
  for (const std::int32_t startRow : {1, 101}) {
    SCOPED_TRACE(startRow);
    // 100 is max_return and startRow is Start_Row; Start_Row sits between the platform fields and
    // the dates, so consecutive pages differ only in that element's text.
    service.Search("SID-42", "", "", "", "", "", "Crash", "", "", "", "", "", "", false, "", "", nullptr, 100, "",
                   "", startRow, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(service.message,
              Message(std::string("<NS1:Search>") + std::string(kSearchFilters) +
                      R"(<max_return xsi:type="xsd:int">100</max_return>)" + std::string(kSearchPlatform) +
                      R"(<Start_Row xsi:type="xsd:int">)" + std::to_string(startRow) + "</Start_Row>" +
                      std::string(kSearchDates) + "</NS1:Search>"));
  }
}

TEST(RequestMessage, RepeatedCallsGiveIdenticalBytesWithNS1EachTime) {
  // One recorder is reused so the output is shown not to depend on earlier calls.
  RequestRecorder service;
  service.GetLookup("SID-42", "Type");
  // Copied because the next call overwrites message.
  const std::string first = service.message;
  service.Login("ada@example.org", "s3cret", "", "");
  // NS1 is declared again on each Body instead of a later call moving on to another generated
  // prefix.
  EXPECT_TRUE(Contains(service.message, R"(<SOAP-ENV:Body xmlns:NS1="urn:)"));
  EXPECT_TRUE(Contains(service.message, "<NS1:Login>"));
  service.GetLookup("SID-42", "Type");
  // After an intervening Login, the same call yields byte-identical output.
  EXPECT_EQ(service.message, first);
}

// ---------------------------------------------------------------------------
// Every operation of the contract

// Wire name and XML Schema type of each parameter, as the contract lists them.
constexpr const char* kSessionOnly = "Sessionid:string";
constexpr const char* kSessionAndDefect = "Sessionid:string defectid:int";
// Common start of the listing operations; each operation appends its own trailing parameters
// through Join.
constexpr const char* kRecentHead = "Sessionid:string project:int max:int Since:dateTime LastDays:int";
// Same names and order as kSearchFilters, written as name:type.
constexpr const char* kSearchHead =
    "Sessionid:string First_Name:string Last_Name:string Defect_No:string RAID_No:string Status:string "
    "Data_Type:string Severity:string Resolution:string Project:string Area:string Version:string keywords:string "
    "workarounds:boolean Build_no:string Resolved_in_Build:string Since:dateTime";
constexpr const char* kSearchTail =
    "S_Date_Reported:dateTime E_Date_Reported:dateTime S_Modified_date:dateTime E_Modified_date:dateTime";
// Shared tail of AddReport and ModifyReport after their differing leading parameters.
constexpr const char* kReportBody =
    "Data_type:string Severity:int Project:int Version:string Area:int short_description:string "
    "Description:string Build:string Steps:string Platform:int Workaround:string Locale:int";

// Expected element name plus children in the blank-separated name:type form that OutlineOf
// produces.
struct OperationRow {
  std::string name;
  std::string children;
};

// Joins fragments with single blanks and puts none before the first, e.g. {"a b", "c"} gives "a b
// c". A later empty part would leave a trailing blank, so callers pass non-empty parts.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const auto part : parts) {
    if (!joined.empty()) joined += ' ';
    joined += part;
  }
  return joined;
}

// In declaration order.
std::vector<OperationRow> ContractOperations() {
  // Order and count must match the metadata entries after kBaseMethodCount, because the test pairs
  // rows with methods by index. An empty children string means the operation has no parameters.
  return {
      {"ModifyUser",
       "Sessionid:string EMail:string New_Passcode:string First_Name:string Last_Name:string Organization:string "
       "Title:string Phone:string Ext:string Fax:string URL:string Address:string City:string State:string "
       "Zip:string Country:string Auto_Notify:boolean Threadview:int Digest_Mail:boolean Max_return:int"},
      {"GetUserInformation", "Sessionid:string Userid:int"},
      {"Login", "EMail:string Passcode:string ClientID:string Tavo:string"},
      {"LoginWithCommunityID", "ID:int Passcode:string ClientID:string Tavo:string"},
      {"CommunityIDExists", "ID:int"},
      {"AddReport", Join({"Sessionid:string Status:int", kReportBody})},
      {"ModifyReport", Join({"Sessionid:string Defect_No:int Status:int", kReportBody})},
      {"DeleteReport", "Sessionid:string Defect_No:int"},
      {"WithdrawReport", "Sessionid:string Defect_No:int"},
      {"SubmitAWorkaround", "Sessionid:string Defect_no:int Workaround:string"},
      {"GetWorkarounds", kSessionOnly},
      {"DeleteWorkaround", kSessionAndDefect},
      {"AddAttachment", "Sessionid:string defectid:int Attachment:string Name:string"},
      {"AddZipAttachment", "Sessionid:string defectid:int Attachment:string Name:string"},
      {"DeleteAttachment", kSessionAndDefect},
      {"CommentOnReport", "Sessionid:string Defect_No:int ParentID:int Comment:string Publish:boolean"},
      {"DeleteComment", "Sessionid:string CommentID:int"},
      {"EditComment", "Sessionid:string CommentID:int NewComment:string Publish:boolean"},
      {"RateAReport", "Sessionid:string Defect_No:int Rate:int"},
      {"VoteOnReport", "Sessionid:string Defect_No:int Vote:boolean"},
      {"GetUserVotes", kSessionOnly},
      {"TrackAReport", "Sessionid:string Defect_No:int Tracking_Option:int"},
      {"GetTrackedReports", kSessionOnly},
      {"GetUserReports", kSessionOnly},
      {"GetActiveUserVotes", kSessionOnly},
      {"GetUserComments", kSessionOnly},
      {"GetUserRatings", kSessionOnly},
      {"GetUserUnRated", Join({kRecentHead, "status:int"})},
      {"GetTrackingList", kSessionOnly},
      {"GetMailings", kSessionOnly},
      {"GetLookup", "Sessionid:string lookup_name:string"},
      {"GetOutLine", kSessionOnly},
      {"GetOutLineFromParent", "Sessionid:string ParentID:int"},
      {"GetProjects", kSessionOnly},
      {"GetVelmConstants", ""},
      {"SaveQuery", "Sessionid:string Name:string Query:string Default:boolean"},
      {"RetrieveQuery", kSessionOnly},
      {"Search", Join({kSearchHead, "max_return:int ThePlatform:string IngoreAutoRep:string Start_Row:int",
                       kSearchTail})},
      {"SearchCount", Join({kSearchHead, "ThePlatform:string IngoreAutoRep:string", kSearchTail})},
      {"GetDuplicatesOf", "Sessionid:string defect_no:int"},
      {"GetDefect", kSessionAndDefect},
      {"GetDefectAudits", kSessionAndDefect},
      {"GetAttachmentList", kSessionAndDefect},
      {"GetAttachment", "Sessionid:string defectid:int Files:string"},
      {"GetZipAttachment", "Sessionid:string defectid:int Files:string"},
      {"TopVoted", Join({kRecentHead, "status:int"})},
      {"TopRated", Join({kRecentHead, "status:int"})},
      {"NewestReports", Join({kRecentHead, "status:int DateAsc:boolean"})},
      {"RecentlyModifiedReports", Join({kRecentHead, "status:int DateAsc:boolean"})},
      {"RecentlyClosedReports", Join({kRecentHead, "DateAsc:boolean"})},
      {"NewestComments", Join({kRecentHead, "DateAsc:boolean"})},
      {"UserCommentReplies", Join({kRecentHead, "DateAsc:boolean"})},
      {"CurrentClientVersion", "ClientType:string"},
      {"LastInterfaceChange", ""},
      {"CommentOnResolution", "Sessionid:string DefectID:int Comment:string"},
      {"GetUserStats", "sessionid:string"},
      {"IsValidSession", "sessionid:string"},
      {"EmailPassword", "CommunityID:int EMail:string"},
      {"Logout", kSessionOnly},
      {"RegisterForBetaTesting",
       "Sessionid:string FieldTest:string FieldTestUser:string FieldTestPassword:string"},
      {"GetAreaNotify", kSessionOnly},
      {"AddAreaNotify", "Sessionid:string Project:int AreaID:int notify_event:int"},
      {"DelAreaNotify", "Sessionid:string Project:int Area:string notify_event:int"},
      {"addClient", "Sessionid:string ClientVersion:string ISActive:string"},
      {"deleteClient", "Sessionid:string Client_no:int"},
      {"editClient", "Sessionid:string ClientVersion:string ISActive:string Client_no:int"},
      {"getClient", kSessionOnly},
      {"getMessageOfTheDay", "Sessionid:string ALL:string"},
      {"getNotificationDefaults", "SessionID:string"},
      {"setNotificationDefaults", "SessionID:string NotificationDefaults:base64Binary"},
      {"getDefaults", "SessionID:string"},
      {"setDefaults", "SessionID:string Defaults:base64Binary"},
      {"VoteOnReport2", "Sessionid:string Defect_No:int Num_Votes:int"},
      {"getOutLineFromProjectW", "Sessionid:string Project:int"},
      {"getListNames", kSessionOnly},
      {"updateListNames", "SessionID:string ListID:int ListName:string"},
      {"getListReports", kSessionOnly},
      {"updateListReports",
       "SessionID:string ListReportsID:int ListID:int Defect_no:int Estimate:float Actual:float"},
      {"getListSecurity", kSessionOnly},
      {"updateListSecurity", "SessionID:string ListSecurityID:int ListID:int aUserID:int"},
      {"addEmailsToListSecurity", "Sessionid:string Listid:int Emails:string"},
  };
}

// A present value for every parameter, so that every element carries its type.
class SampleArguments {
 public:
  // One argument per parameter, in parameter order, chosen only by the parameter's type kind;
  // param.Info is dereferenced, so every parameter needs type info.
  std::vector<TInvokeArg> For(const TIntfMethEntry& method) const {
    std::vector<TInvokeArg> args;
    for (const auto& param : method.Params) args.push_back(For(param.Info->Kind));
    return args;
  }

 private:
  // Strings, bytes and the date are handed out as pointers to these members, so the
  // SampleArguments object must outlive the arguments built from it.
  std::string text_ = "v";
  TByteDynArray bytes_{1, 2, 3};
  // Default-constructed, but a non-null pointer still yields a typed element rather than nil.
  TXSDateTime date_;

  // Interface and any kind not listed fall out of the switch to an Integer 0.
  TInvokeArg For(TTypeKind kind) const {
    switch (kind) {
      case TTypeKind::String: return &text_;
      case TTypeKind::Integer: return std::int32_t{7};
      case TTypeKind::Boolean: return true;
      case TTypeKind::Double: return 1.5;
      case TTypeKind::Single: return 1.5f;
      case TTypeKind::ByteArray: return &bytes_;
      case TTypeKind::DateTime: return &date_;
      case TTypeKind::Interface: break;
    }
    return std::int32_t{0};
  }
};

struct Outline {
  std::string operation;
  std::string children;  // "name:type" per child, blank-separated
};

// Reads the operation element and its typed children back out of a message;
// anything else inside the operation element leaves a marker in `children`.
Outline OutlineOf(const std::string& message) {
  // Parsed with network access disabled; the unique_ptr frees the document on every return. A
  // failed parse gives null, which ends in the no-operation marker below.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(message.data(), static_cast<int>(message.size()), nullptr, nullptr, XML_PARSE_NONET),
      &xmlFreeDoc);
  // libxml names are xmlChar strings, hence the cast.
  const auto name = [](const xmlNode* node) { return std::string(reinterpret_cast<const char*>(node->name)); };
  const xmlNode* envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // The envelope's first element child is taken as the Body, so a message with an element before
  // the Body would not outline correctly.
  const xmlNode* body = envelope ? xmlFirstElementChild(const_cast<xmlNode*>(envelope)) : nullptr;
  const xmlNode* operation = body ? xmlFirstElementChild(const_cast<xmlNode*>(body)) : nullptr;
  // The operation must carry the NS1 prefix; an unqualified operation also yields the marker.
  const bool prefixed = operation != nullptr && operation->ns != nullptr && operation->ns->prefix != nullptr &&
                        std::string(reinterpret_cast<const char*>(operation->ns->prefix)) == "NS1";
  if (!prefixed) return {"<no operation element>", ""};
  Outline outline{name(operation), ""};
  // Walks every child node, not just elements, so whitespace or comments between parameters are
  // reported as unexpected content.
  for (const xmlNode* child = operation->children; child != nullptr; child = child->next) {
    // xmlGetProp matches the attribute by local name, so this finds xsi:type; a nil element has no
    // type and is therefore reported as unexpected.
    xmlChar* type = child->type == XML_ELEMENT_NODE ? xmlGetProp(child, BAD_CAST "type") : nullptr;
    // Text-only means no children at all or a single text node; nested elements fail this.
    const bool textOnly = child->children == nullptr ||
                          (child->children->type == XML_TEXT_NODE && child->children->next == nullptr);
    // A namespace-qualified parameter element is also unexpected, since parameters are written
    // unqualified.
    if (type == nullptr || child->ns != nullptr || !textOnly) {
      outline.children += "<unexpected content> ";
    } else {
      std::string typeName = reinterpret_cast<const char*>(type);
      // Only the xsd: prefix is stripped, so xsd:int becomes int while other prefixes stay.
      if (typeName.starts_with("xsd:")) typeName.erase(0, 4);
      outline.children += name(child) + ":" + typeName + " ";
    }
    xmlFree(type);
  }
  // Drops the trailing blank, e.g. "Count:int " becomes "Count:int"; no children leaves it empty.
  if (!outline.children.empty() && outline.children.back() == ' ') outline.children.pop_back();
  return outline;
}

TEST(RequestMessage, EveryOperationWritesItsElementAndTypedParametersInOrder) {
  const TIntfMetaData& md = ReportServiceMetaData();
  const std::vector<OperationRow> operations = ContractOperations();
  // Guards the index pairing below: the table must list exactly the report operations.
  ASSERT_EQ(operations.size(), static_cast<std::size_t>(kReportOperationCount));
  // The metadata holds the base methods first, followed by the report operations.
  ASSERT_EQ(md.MDA.size(), static_cast<std::size_t>(kBaseMethodCount + kReportOperationCount));
  const SampleArguments samples;
  TOPToSoapDomConvert converter;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // Report operation i sits after the base methods.
    const TIntfMethEntry& method = md.MDA[kBaseMethodCount + i];
    SCOPED_TRACE(operations[i].name);
    const TInvContext call{&method, samples.For(method), {}};
    const std::string message = converter.InvContextToMsg(md, method.Pos, call, TSOAPHeaderList{});
    // Byte check of the head, because OutlineOf only inspects the operation element.
    ASSERT_EQ(message.substr(0, kHead.size()), kHead);
    const Outline outline = OutlineOf(message);
    EXPECT_EQ(outline.operation, operations[i].name);
    EXPECT_EQ(outline.children, operations[i].children);
  }
}

TEST(RequestMessage, OperationWithoutParametersHasNoChildren) {
  RequestRecorder service;
  // With no parameters the operation is written as an empty, self-closing element.
  service.GetVelmConstants();
  EXPECT_EQ(service.message, Message("<NS1:GetVelmConstants/>"));
}

// ---------------------------------------------------------------------------
// Values as elements

TEST(RequestValues, IntegersAndBooleans) {
  RequestRecorder service;
  const struct {
    std::int32_t value;
    const char* text;
  } integers[] = {{0, "0"}, {100, "100"}, {-5, "-5"}, {-1, "-1"},
                  {std::numeric_limits<std::int32_t>::max(), "2147483647"},
                  {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
  // Each value must end the operation, checked through the closing tag; the extremes are written
  // in full decimal with a leading minus where negative.
  for (const auto& c : integers) {
    service.GetUserInformation("s", c.value);
    EXPECT_TRUE(Contains(service.message,
                         std::string(R"(<Userid xsi:type="xsd:int">)") + c.text + "</Userid></NS1:GetUserInformation>"))
        << service.message;
  }
  // Booleans are written in lower case.
  service.VoteOnReport("s", 1, true);
  EXPECT_TRUE(Contains(service.message, R"(<Vote xsi:type="xsd:boolean">true</Vote>)")) << service.message;
  service.VoteOnReport("s", 1, false);
  EXPECT_TRUE(Contains(service.message, R"(<Vote xsi:type="xsd:boolean">false</Vote>)")) << service.message;
}

TEST(RequestValues, SinglesAreWidenedBeforeFormatting) {
  RequestRecorder service;
  // 0.1f widened to double prints as 0.100000001490116, fifteen significant digits of the widened
  // value; -1.5 is exact and has no trailing zeros.
  service.updateListReports("s", 1, 2, 3, 0.1f, -1.5f);
  EXPECT_TRUE(Contains(service.message, R"(<Estimate xsi:type="xsd:float">0.100000001490116</Estimate>)"
                                        R"(<Actual xsi:type="xsd:float">-1.5</Actual>)"))
      << service.message;
  // NaN and negative infinity use the XML Schema lexical forms NaN and -INF.
  service.updateListReports("s", 1, 2, 3, std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(Contains(service.message, R"(<Estimate xsi:type="xsd:float">NaN</Estimate>)"
                                        R"(<Actual xsi:type="xsd:float">-INF</Actual>)"))
      << service.message;
}

TEST(RequestValues, DatesPresentAndAbsent) {
  RequestRecorder service;
  TXSDateTime since;
  // The comma operator chains the assignments in one statement.
  since.Year = 2024, since.Month = 2, since.Day = 29, since.Hour = 13, since.Minute = 5, since.Second = 9;
  // Fractional seconds are kept as text and written verbatim after a dot.
  since.FractionalSeconds = "25";
  // An hour offset of 1 is written as +01:00; the month, minute and second are zero-padded to two
  // digits.
  since.HourOffset = 1;
  // The arguments are session, project 1, max 10, Since, LastDays 7 and status 0.
  service.TopVoted("s", 1, 10, &since, 7, 0);
  EXPECT_TRUE(Contains(service.message, R"(<Since xsi:type="xsd:dateTime">2024-02-29T13:05:09.25+01:00</Since>)"))
      << service.message;
  service.TopVoted("s", 1, 10, nullptr, 7, 0);
  // A null Since becomes an untyped nil element placed between max and LastDays.
  EXPECT_TRUE(Contains(service.message, R"(<max xsi:type="xsd:int">10</max><Since xsi:nil="true"/><LastDays )"))
      << service.message;
}

TEST(RequestValues, ByteArraysAsBase64LinesOrNil) {
  RequestRecorder service;
  std::string man57;
  for (int i = 0; i < 19; ++i) man57 += "TWFu";
  const struct {
    TByteDynArray bytes;
    std::string element;
  } cases[] = {
      {{}, R"(<Defaults xsi:nil="true"/>)"},
      {{1, 2, 3}, R"(<Defaults xsi:type="xsd:base64Binary">AQID</Defaults>)"},
      // The CR of each line break is written as a reference so that it
      // survives the receiver's line-end normalisation.
      {TByteDynArray(57, 0), R"(<Defaults xsi:type="xsd:base64Binary">)" + std::string(76, 'A') +
                                 "&#13;\n</Defaults>"},
      {TByteDynArray(58, 0), R"(<Defaults xsi:type="xsd:base64Binary">)" + std::string(76, 'A') +
                                 "&#13;\nAA==</Defaults>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    // Each case must be the last child, checked through the closing operation tag.
    service.setDefaults("s", c.bytes);
    EXPECT_TRUE(Contains(service.message, c.element + "</NS1:setDefaults>")) << service.message;
  }
}

TEST(RequestValues, StringsAreEscapedByTheSerialiserAndStayUtf8) {
  RequestRecorder service;
  // Exercises markup characters, multi-byte UTF-8 text, tab, LF and CR, and leading and trailing
  // spaces in a single call.
  service.Login("a&b<c>d\"e'f", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "tab\tline\nreturn\r", " padded ");
  // Ampersand and angle brackets are escaped while quotes stay literal; tab and LF stay literal,
  // CR becomes &#13;, spaces are kept, and UTF-8 bytes pass through unchanged.
  EXPECT_EQ(service.message, Message(R"(<NS1:Login>)"
                                     R"(<EMail xsi:type="xsd:string">a&amp;b&lt;c&gt;d"e'f</EMail>)"
                                     "<Passcode xsi:type=\"xsd:string\">Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC</Passcode>"
                                     "<ClientID xsi:type=\"xsd:string\">tab\tline\nreturn&#13;</ClientID>"
                                     R"(<Tavo xsi:type="xsd:string"> padded </Tavo>)"
                                     R"(</NS1:Login>)"));
}

TEST(RequestValues, ControlCharactersXmlCannotHoldAreRefused) {
  RequestRecorder service;
  try {
    // A 0x01 byte is not allowed in XML content, so encoding throws before any message is
    // produced.
    service.Login("ada", std::string("pass\x01word"), "", "");
    FAIL() << "no exception";
  } catch (const ESOAPDomConvertError& error) {
    EXPECT_STREQ(error.ClassName(), "ESOAPDomConvertError");
    // The error names the offending character and the parameter's wire name.
    EXPECT_EQ(error.Message(), "Das Zeichen #x1 im Wert von Passcode ist in XML nicht zulässig");
  }
  // A NUL byte is refused the same way.
  EXPECT_THROW(service.GetLookup("s", std::string(1, '\0')), ESOAPDomConvertError);
}

TEST(RequestValues, ConfiguredEncodingIsDeclaredAndApplied) {
  RequestRecorder service;
  // Set before the call; it affects both the declaration and how string content is written.
  service.converter.Encoding = "ISO-8859-1";
  // The two-byte UTF-8 input is written as a single byte in the declared encoding.
  service.GetLookup("s", "\xC3\xBC");
  // 44 is the length of this declaration including its newline.
  EXPECT_EQ(service.message.substr(0, 44), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
  EXPECT_TRUE(Contains(service.message, "<lookup_name xsi:type=\"xsd:string\">\xFC</lookup_name>"))
      << service.message;
}

}  // namespace
}  // namespace velm
