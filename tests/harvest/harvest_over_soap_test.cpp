// A whole harvest through the SOAP proxy: requests encoded, carried by an
// in-memory transport, answered by the stand-in service, responses decoded.
#include <gtest/gtest.h>

#include "base/exception.h"
#include "harvest/velm_scraper.h"
#include "soap/http_rio.h"
#include "support/soap_loopback.h"
#include "test_files.h"

namespace velm {
namespace {

using testing::AnswerSoapRequest;
using testing::FakeReportService;
using testing::MemoryTransport;
using testing::ReadFile;
using testing::ScratchDir;

constexpr const char* kActionPrefix = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#";

struct SoapHarvest {
  FakeReportService fake;
  MemoryTransport* transport = nullptr;
  std::shared_ptr<THTTPRIO> rio;
  ScratchDir dir;

  SoapHarvest() {
    auto owned = std::make_unique<MemoryTransport>();
    transport = owned.get();
    transport->server = [this](const std::string& request) { return AnswerSoapRequest(fake, request); };
    rio = THTTPRIO::Create(std::move(owned));
  }

  // Runs a harvest over the proxy into `file`; returns the file's bytes.
  std::string Run(const std::string& file) {
    TVelmScraper scraper("user@example.org", "geheim", dir.File(file));
    scraper.ServiceFactory = [this](const std::string& address) { return GetReportService(false, address, rio); };
    scraper.Execute();
    return ReadFile(dir.File(file));
  }
};

// The same service asked directly, without SOAP in between.
std::string DirectHarvest(FakeReportService& fake, const ScratchDir& dir) {
  TVelmScraper scraper("user@example.org", "geheim", dir.File("direct.xml"));
  scraper.ServiceFactory = [&fake](const std::string&) {
    return std::shared_ptr<ICDSReportPublicInterface>(&fake, [](ICDSReportPublicInterface*) {});
  };
  scraper.Execute();
  return ReadFile(dir.File("direct.xml"));
}

TEST(HarvestOverSoap, GivesTheSameFileAsTheServiceAskedDirectly) {
  SoapHarvest soap;
  soap.fake.dataTypes = {{"Bug", 250}, {"Leer", 0}, {"Änderung & Co", 3}};
  const std::string viaSoap = soap.Run("soap.xml");

  FakeReportService direct;
  direct.dataTypes = soap.fake.dataTypes;
  EXPECT_EQ(viaSoap, DirectHarvest(direct, soap.dir));
  EXPECT_NE(viaSoap.find("Größe 250 &amp; café"), std::string::npos);

  std::vector<std::string> actions;
  for (const auto& exchange : soap.transport->exchanges) {
    actions.push_back(exchange.soapAction.substr(std::string(kActionPrefix).size()));
    EXPECT_TRUE(exchange.request.starts_with("<?xml version=\"1.0\"?>")) << exchange.request;
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"Login", "GetLookup", "SearchCount", "Search", "Search", "Search",
                                               "SearchCount", "SearchCount", "Search"}));
  // Every call went out through the one proxy, with the operation's own action.
  EXPECT_EQ(soap.fake.Operations().size(), actions.size());
  EXPECT_EQ(soap.fake.calls[0].args, (std::vector<std::string>{"user@example.org", "geheim", "", ""}));
  EXPECT_EQ(testing::ArgOf(soap.fake.calls[5], "Start_Row"), "201");
}

TEST(HarvestOverSoap, ServiceFaultReachesTheCallerAsItsMessage) {
  SoapHarvest soap;
  soap.fake.onLogin = [](const testing::RecordedCall&) -> TByteDynArray {
    throw ERemotableException("Anmeldung fehlgeschlagen");
  };
  try {
    soap.Run("fault.xml");
    FAIL() << "no exception";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.Message(), "Anmeldung fehlgeschlagen");
  }
  EXPECT_EQ(ReadFile(soap.dir.File("fault.xml")), "");
  // The proxy stays usable: the next call goes out normally.
  soap.fake.onLogin = nullptr;
  soap.fake.dataTypes = {{"Bug", 1}};
  EXPECT_NE(soap.Run("again.xml").find("</ROWDATA></DATAPACKET>"), std::string::npos);
}

}  // namespace
}  // namespace velm
