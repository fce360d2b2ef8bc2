// The proxy and its factory: binding, per-call SOAPAction, lifetime and the
// cast failure, over an in-memory transport.
#include "service/report_service.h"

#include <gtest/gtest.h>

#include "base/exception.h"
#include "soap/http_rio.h"
#include "support/soap_loopback.h"

namespace velm {
namespace {

using testing::AnswerSoapRequest;
using testing::FakeReportService;
using testing::MemoryTransport;

// A proxy over a memory transport answered by the stand-in service.
struct Loopback {
  // The server lambda captures this, so the transport answers from this object's fake. A copy of
  // the Loopback would still answer from the original.
  FakeReportService fake;
  MemoryTransport* transport = nullptr;
  std::shared_ptr<THTTPRIO> rio;

  Loopback() {
    auto owned = std::make_unique<MemoryTransport>();
    transport = owned.get();
    transport->server = [this](const std::string& request) { return AnswerSoapRequest(fake, request); };
    rio = THTTPRIO::Create(std::move(owned));
  }
};

TEST(ReportServiceFactory, DefaultsToTheBuiltInEndpoint) {
  auto rio = THTTPRIO::Create();
  auto service = GetReportService(false, "", rio);
  ASSERT_NE(service, nullptr);
  // With no address given, the built-in endpoint is used.
  EXPECT_EQ(rio->URL(), "http://localhost:8731/vuDerEVO.EXE/soap/ICDSReportPublicInterface");
  EXPECT_EQ(rio->Converter()->Name, "Converter1");
  // The converter option bits are checked as a whole, as the factory sets them.
  EXPECT_EQ(rio->Converter()->Options.Bits(), 0x221Au);
  auto* transport = dynamic_cast<THTTPReqResp*>(rio->HTTPWebNode());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->Name, "HTTPWebNode1");
  EXPECT_EQ(transport->Path(), "/vuDerEVO.EXE/soap/ICDSReportPublicInterface");
  EXPECT_FALSE(transport->WebNodeOption(wnoSOAP12));
  // Until a call names its operation, the action is the bare template.
  EXPECT_EQ(transport->SoapAction(), "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#%operationName%");
}

// Description mode (true) records the WSDL location, service and port, and leaves the URL empty.
TEST(ReportServiceFactory, AddressIsUsedAsGivenAndDescriptionModeOnlyRecordsIt) {
  auto endpoint = THTTPRIO::Create();
  GetReportService(false, "https://reports.example:8443/x", endpoint);
  EXPECT_EQ(endpoint->URL(), "https://reports.example:8443/x");

  auto described = THTTPRIO::Create();
  GetReportService(true, "", described);
  EXPECT_EQ(described->WSDLLocation, "http://localhost:8731/vuDerEVO.EXE/wsdl/ICDSReportPublicInterface");
  EXPECT_EQ(described->Service, "ICDSReportPublicInterfaceservice");
  EXPECT_EQ(described->Port, "ICDSReportPublicInterfacePort");
  EXPECT_EQ(described->URL(), "");
}

// The scheme is checked when the proxy is bound, so an unsupported URL fails before any request
// exists.
TEST(ReportServiceFactory, BadSchemeFailsBeforeAnyCall) {
  try {
    GetReportService(false, "ftp://host/x");
    FAIL() << "no exception";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_STREQ(e.ClassName(), "ESOAPHTTPException");
    EXPECT_EQ(e.Message(), "Ungültige URL 'ftp://host/x' - unterstützt nur Schemata 'http' und 'https'");
  }
}

// Each GetReportService puts back the converter bits, SOAP 1.2 off and the action template,
// undoing whatever was changed between the two casts.
TEST(ReportServiceProxy, EveryCastSetsConverterAndActionUpAnew) {
  auto rio = THTTPRIO::Create();
  GetReportService(false, "", rio);
  rio->Converter()->Options.Set(soDocument, true);
  rio->Converter()->Options.Set(soSOAP12, true);
  rio->HTTPWebNode()->SetWebNodeOption(wnoSOAP12, true);
  rio->HTTPWebNode()->SetSoapAction("changed");
  GetReportService(false, "", rio);
  EXPECT_EQ(rio->Converter()->Options.Bits(), 0x221Au);
  EXPECT_FALSE(rio->HTTPWebNode()->WebNodeOption(wnoSOAP12));
  EXPECT_EQ(rio->HTTPWebNode()->SoapAction(),
            "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#%operationName%");
}

TEST(ReportServiceProxy, AFailedCallLeavesNoOutboundHeadersBehind) {
  Loopback loopback;
  loopback.fake.dataTypes = {{"Bug", 7}};
  auto service = GetReportService(false, "", loopback.rio);
  const std::string none;
  const auto count = [&] {
    return service->SearchCount("S", none, none, none, none, none, "Bug", none, none, none, none, none, none, false,
                                none, none, nullptr, none, none, nullptr, nullptr, nullptr, nullptr);
  };
  // A header this client cannot send fails the call before anything goes out.
  loopback.rio->SOAPHeadersOut().Headers.push_back("<Trace/>");
  EXPECT_THROW(count(), ESOAPDomConvertError);
  // The outbound headers are cleared even though the call failed. That is why the next call
  // succeeds and makes the only exchange.
  EXPECT_TRUE(loopback.rio->SOAPHeadersOut().IsEmpty());
  EXPECT_TRUE(loopback.transport->exchanges.empty());
  EXPECT_EQ(count(), 7);
  EXPECT_EQ(loopback.transport->exchanges.size(), 1u);
  // The call fills in the operation name in place of the template mark.
  EXPECT_EQ(loopback.transport->exchanges[0].soapAction,
            "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#SearchCount");
}

// The service references share ownership of rio. It outlives the first reference and ends only
// when the last one is released.
TEST(ReportServiceProxy, LastReferenceEndsTheProxyOnce) {
  std::weak_ptr<THTTPRIO> watch;
  {
    auto rio = THTTPRIO::Create();
    watch = rio;
    auto service = GetReportService(false, "", std::move(rio));
    auto second = service;
    service.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
  }
  EXPECT_TRUE(watch.expired());
}

// An unknown GUID yields null without leaving rio unusable.
TEST(ReportServiceProxy, UnregisteredInterfaceIsNotServed) {
  auto rio = THTTPRIO::Create();
  EXPECT_EQ(rio->QueryInterface(TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}), nullptr);
  // The proxy can still take the contract afterwards.
  EXPECT_NE(GetReportService(false, "", rio), nullptr);
}

const TTypeInfo kOtherInfo{TTypeKind::Interface, "IOtherService"};
const TGUID kOtherIID{0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
class IOtherService : public IInvokable {};

TEST(ReportServiceProxy, AProxyServesOneContractOnly) {
  // This registration goes into the global registry and stays there for the rest of the test
  // process. It reuses the report metadata with its own factory.
  InvRegistry().RegisterInterface({&kOtherInfo, "IOtherService", "OtherUnit", kOtherIID, &ReportServiceMetaData,
                                   [](IInvokeDispatcher&) -> std::unique_ptr<IInvokable> {
                                     return std::make_unique<IOtherService>();
                                   }},
                                  "urn:other", "utf-8", "", "");
  auto rio = THTTPRIO::Create();
  ASSERT_NE(rio->QueryInterface(kOtherIID), nullptr);
  // Once rio has served a different contract, binding the report contract raises EIntfCastError.
  try {
    GetReportService(false, "", rio);
    FAIL() << "no exception";
  } catch (const EIntfCastError& e) {
    EXPECT_EQ(e.Message(), "Interface nicht unterstützt");
  }
}

}  // namespace
}  // namespace velm
