// Requests of interfaces other than the report service: what the registries
// say about names, namespaces and types, and the calls that cannot be sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/exception.h"
#include "registry/invokable_registry.h"
#include "registry/types.h"
#include "service/report_service.h"
#include "soap/soap_converter.h"

namespace velm {
namespace {

// The same head as the report tests but cut before the Body, whose namespace declarations differ
// from test to test.
constexpr const char* kEnvelopeHead =
    "<?xml version=\"1.0\"?>\n"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)";
constexpr const char* kEncodingStyle = R"(SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")";

// Never registered with the type registry.
const TTypeInfo kUnregisteredInfo{TTypeKind::String, "TUnregistered"};
// Registered as an XML type although its kind is Interface, so it passes lookup but is refused as
// an argument.
const TTypeInfo kRemoteInterfaceInfo{TTypeKind::Interface, "IRemoteThing"};
// Registered in a namespace that the envelope head does not declare.
const TTypeInfo kProbeTextInfo{TTypeKind::String, "TProbeText"};
const TTypeInfo kProbeIntfInfo{TTypeKind::Interface, "IEncoderProbe"};
// Only kProbeGuid gets an interface registration; kUnregisteredGuid never does.
const TGUID kProbeGuid{0x0E1C0DE5, 0x0001, 0x0002, {9, 8, 7, 6, 5, 4, 3, 2}};
const TGUID kUnregisteredGuid{0x0E1C0DE5, 0x0003, 0x0004, {1, 1, 1, 1, 1, 1, 1, 1}};

// Type and interface registrations only this file uses.
void RegisterProbes() {
  // The static local runs the registration once per process, although every Encode calls
  // RegisterProbes, so the global registries are never filled twice.
  static const bool registered = [] {
    RemTypeRegistry().RegisterXSInfo(&kRemoteInterfaceInfo, "urn:encoder-probe-types", "remoteThing");
    RemTypeRegistry().RegisterXSInfo(&kProbeTextInfo, "urn:encoder-probe-types", "probeText");
    TInterfaceDescriptor probe{};
    probe.Info = &kProbeIntfInfo;
    probe.Name = "IEncoderProbe";
    probe.UnitName = "EncoderProbe";
    probe.GUID = kProbeGuid;
    TInvokableClassRegistry& registry = InvRegistry();
    // The namespace given here becomes NS1 on the Body for this interface.
    registry.RegisterInterface(probe, "urn:encoder-probe", "utf-8", "", "");
    // The parameter hidden of Probe is registered with flag bit 9; the test below shows such a
    // parameter is left out of the message.
    registry.RegisterParamInfo(&kProbeIntfInfo, "Probe", "hidden", "hidden", "", 1u << 9);
    // Gives count_ the wire name Count.
    registry.RegisterParamInfo(&kProbeIntfInfo, "Probe", "count_", "Count", "", 0);
    return true;
  }();
  (void)registered;
}

// Builds metadata with a single method at index 0, which is the position Encode passes.
TIntfMetaData OneOperation(const TGUID& iid, const TTypeInfo* info, std::vector<TIntfParamEntry> params) {
  TIntfMetaData md;
  md.Name = info->Name;
  md.IID = iid;
  md.Info = info;
  TIntfMethEntry method;
  method.Name = "Probe";
  method.ParamCount = static_cast<int>(params.size());
  method.Params = std::move(params);
  md.MDA.push_back(std::move(method));
  return md;
}

std::string Encode(const TIntfMetaData& md, std::vector<TInvokeArg> args, const TSOAPHeaderList& headers = {}) {
  // Registering first means every test sees the probes, whatever order the tests run in.
  RegisterProbes();
  const TInvContext call{&md.MDA[0], std::move(args), {}};
  TOPToSoapDomConvert converter;
  return converter.InvContextToMsg(md, 0, call, headers);
}

// Encodes and returns the ESOAPDomConvertError message, or "no exception".
std::string FailureOf(const TIntfMetaData& md, std::vector<TInvokeArg> args, const TSOAPHeaderList& headers = {}) {
  try {
    // Only ESOAPDomConvertError is caught; any other exception fails the test.
    Encode(md, std::move(args), headers);
  } catch (const ESOAPDomConvertError& error) {
    return error.Message();
  }
  return "no exception";
}

TEST(RequestMetadata, OutParametersAndUnsentOnesAreLeftOutUnderTheirWireNames) {
  const std::string hidden = "not sent";
  const TIntfMetaData md = OneOperation(kProbeGuid, &kProbeIntfInfo,
                                        {{pfOut, "Result", &TypeInfo_String},
                                         {pfConst, "hidden", &TypeInfo_String},
                                         {pfConst, "count_", &TypeInfo_Integer}});
  // One argument is still supplied per parameter; the out parameter Result and the parameter
  // hidden are skipped, and count_ appears under its wire name Count.
  EXPECT_EQ(Encode(md, {&hidden, &hidden, std::int32_t{7}}),
            std::string(kEnvelopeHead) + R"(<SOAP-ENV:Body xmlns:NS1="urn:encoder-probe" )" + kEncodingStyle +
                R"(><NS1:Probe><Count xsi:type="xsd:int">7</Count></NS1:Probe></SOAP-ENV:Body>)"
                "</SOAP-ENV:Envelope>\n");
}

TEST(RequestMetadata, InterfaceWithoutNamespaceGivesAnUnqualifiedOperation) {
  const std::string value = "v";
  const TTypeInfo unregisteredIntf{TTypeKind::Interface, "INowhere"};
  // No interface registration exists for kUnregisteredGuid, so the Body has no xmlns and the
  // operation is unqualified.
  const TIntfMetaData md = OneOperation(kUnregisteredGuid, &unregisteredIntf, {{pfConst, "Value", &TypeInfo_String}});
  EXPECT_EQ(Encode(md, {&value}),
            std::string(kEnvelopeHead) + "<SOAP-ENV:Body " + kEncodingStyle +
                R"(><Probe><Value xsi:type="xsd:string">v</Value></Probe></SOAP-ENV:Body></SOAP-ENV:Envelope>)"
                "\n");
}

TEST(RequestMetadata, TypeNamespaceNotInTheEnvelopeGetsTheNextGeneratedPrefix) {
  const std::string first = "a", second = "b";
  const TIntfMetaData md = OneOperation(kProbeGuid, &kProbeIntfInfo,
                                        {{pfConst, "First", &kProbeTextInfo}, {pfConst, "Second", &kProbeTextInfo}});
  // Both parameters share the type namespace, which is declared once as NS2 beside NS1 on the Body
  // and then used in each xsi:type.
  const std::string message = Encode(md, {&first, &second});
  EXPECT_NE(message.find(R"(<SOAP-ENV:Body xmlns:NS1="urn:encoder-probe" xmlns:NS2="urn:encoder-probe-types" )"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(R"(<NS1:Probe><First xsi:type="NS2:probeText">a</First>)"
                         R"(<Second xsi:type="NS2:probeText">b</Second></NS1:Probe>)"),
            std::string::npos)
      << message;
}

TEST(RequestMetadata, CallsThatCannotBeEncoded) {
  const std::string text = "v";
  const auto single = [](const TTypeInfo* info) {
    // Every failure case uses the real report interface with a single parameter named Value.
    return OneOperation(IID_ICDSReportPublicInterface, &TypeInfo_ICDSReportPublicInterface,
                        {{pfConst, "Value", info}});
  };
  TSOAPHeaderList oneHeader;
  oneHeader.Headers.push_back("<Auth/>");

  // Failure for a type absent from the registry.
  EXPECT_EQ(FailureOf(single(&kUnregisteredInfo), {&text}), "Typ TUnregistered ist nicht registriert");
  // An interface-kind argument is refused even though its type is registered.
  EXPECT_EQ(FailureOf(single(&kRemoteInterfaceInfo), {&text}),
            "Datentyp von TypeKind: tkInterface wird als Argument für Remote-Aufruf nicht unterstützt");
  // An Integer value where a string pointer is expected is reported as missing or of the wrong
  // type.
  EXPECT_EQ(FailureOf(single(&TypeInfo_String), {std::int32_t{1}}),
            "Das Argument für Value fehlt oder ist nicht vom Typ string");
  // An empty argument list gives the same error for the first parameter.
  EXPECT_EQ(FailureOf(single(&TypeInfo_Integer), {}), "Das Argument für Value fehlt oder ist nicht vom Typ Integer");
  // Any non-empty header list is refused.
  EXPECT_EQ(FailureOf(single(&TypeInfo_String), {&text}, oneHeader), "SOAP-Header können nicht gesendet werden");

  const TIntfMetaData md = single(&TypeInfo_String);
  const TInvContext call{&md.MDA[0], {&text}, {}};
  TOPToSoapDomConvert converter;
  // The metadata holds only index 0, so positions 1 and -1 are both rejected.
  EXPECT_THROW(converter.InvContextToMsg(md, 1, call, {}), ESOAPDomConvertError);
  EXPECT_THROW(converter.InvContextToMsg(md, -1, call, {}), ESOAPDomConvertError);
}

}  // namespace
}  // namespace velm
