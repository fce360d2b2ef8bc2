/*
 * Builds and registers the ICDSReportPublicInterface contract. Operation metadata comes from the
 * operation table through macros, follows three base entries, and is cached on first use.
 * Registration runs during static initialisation and gives the contract registry a creator that
 * wraps a dispatcher in TRemoteReportService, which sends every operation to the dispatcher's
 * DispatchCall with the cached metadata. GetReportService asks a THTTPRIO proxy for the contract
 * and only then points it at an address. The factories call it per address, optionally over a
 * transport configured first.
 */
#include "service/report_service.h"

#include "base/exception.h"
#include "http/http_req_resp.h"
#include "service/report_service_invoker_internal.h"
#include "soap/http_rio.h"

namespace velm {

const TTypeInfo TypeInfo_ICDSReportPublicInterface{TTypeKind::Interface, "ICDSReportPublicInterface"};
const TGUID IID_ICDSReportPublicInterface{
    0xFDAB2580, 0x6D47, 0x1872, {0x41, 0x81, 0xA5, 0x52, 0x16, 0x2A, 0xCE, 0x00}};

namespace {

// Type descriptors of the table's type names.
#define VELM_TYPE_INFO_String &TypeInfo_String
#define VELM_TYPE_INFO_Integer &TypeInfo_Integer
#define VELM_TYPE_INFO_Boolean &TypeInfo_Boolean
#define VELM_TYPE_INFO_Double &TypeInfo_Double
#define VELM_TYPE_INFO_Single &TypeInfo_Single
#define VELM_TYPE_INFO_ByteArray &TypeInfo_TByteDynArray
#define VELM_TYPE_INFO_DateTime &TypeInfo_TXSDateTime
// Operations without a result get a null ResultInfo.
#define VELM_TYPE_INFO_Void nullptr

// Every parameter is const; date-time objects are passed by address.
#define VELM_PARAM_FLAGS_String pfConst
#define VELM_PARAM_FLAGS_Integer pfConst
#define VELM_PARAM_FLAGS_Boolean pfConst
#define VELM_PARAM_FLAGS_Double pfConst
#define VELM_PARAM_FLAGS_Single pfConst
#define VELM_PARAM_FLAGS_ByteArray pfConst
#define VELM_PARAM_FLAGS_DateTime pfConst | pfAddress

// Table parameters arrive as parenthesised pairs; writing the pair after VELM_PARAM_ENTRY_ makes
// its parentheses that macro's argument list. For example, (DateTime, From) becomes an entry with
// pfConst | pfAddress, "From" and &TypeInfo_TXSDateTime.
#define VELM_PARAM_ENTRY(pair) VELM_PARAM_ENTRY_ pair
#define VELM_PARAM_ENTRY_(type, name) \
  TIntfParamEntry{static_cast<std::uint8_t>(VELM_PARAM_FLAGS_##type), #name, VELM_TYPE_INFO_##type},

struct OperationRow {
  const char* name;
  const TTypeInfo* result;
  std::vector<TIntfParamEntry> params;
};

// Rows come in table order, the same order as ReportOperation, so an operation's enum value plus
// the base count is its metadata index.
std::vector<OperationRow> OperationRows() {
  return {
#define VELM_REPORT_OPERATION(name, result, ...) \
  OperationRow{#name, VELM_TYPE_INFO_##result, {VELM_FOR_EACH(VELM_PARAM_ENTRY, __VA_ARGS__)}},
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
  };
}

// Only the three base entries use this: they carry a ParamCount but no parameter list.
TIntfMethEntry BaseEntry(const char* name, int pos, const TTypeInfo* result, int params) {
  TIntfMethEntry entry;
  entry.Name = name;
  entry.Pos = pos;
  entry.ParamCount = params;
  entry.ResultInfo = result;
  entry.SelfInfo = &TypeInfo_ICDSReportPublicInterface;
  entry.HasRTTI = false;
  return entry;
}

TIntfMetaData BuildMetaData() {
  TIntfMetaData md;
  md.Name = "ICDSReportPublicInterface";
  md.UnitName = kReportServiceUnit;
  md.IID = IID_ICDSReportPublicInterface;
  md.Info = &TypeInfo_ICDSReportPublicInterface;
  md.NumAnc = 1;  // IInvokable
  md.MDA.push_back(BaseEntry("QueryInterface", 0, &TypeInfo_Integer, 2));
  md.MDA.push_back(BaseEntry("_AddRef", 1, &TypeInfo_Integer, 0));
  md.MDA.push_back(BaseEntry("_Release", 2, &TypeInfo_Integer, 0));
  for (auto& row : OperationRows()) {
    TIntfMethEntry entry;
    entry.Name = row.name;
    // The index it is stored at, so the first table operation gets 3. DispatchCall uses Pos as the
    // method number into MDA, and the invoker's Entry looks operations up at the same index.
    entry.Pos = static_cast<int>(md.MDA.size());
    entry.ResultInfo = row.result;
    // row is a mutable reference into the temporary vector, so its parameters can be moved rather
    // than copied.
    entry.Params = std::move(row.params);
    entry.ParamCount = static_cast<int>(entry.Params.size());
    entry.SelfInfo = &TypeInfo_ICDSReportPublicInterface;
    md.MDA.push_back(std::move(entry));
  }
  return md;
}

// The contract as a remote proxy implements it: every call goes to the
// proxy's dispatch.
class TRemoteReportService final : public TReportServiceInvoker {
 public:
  // Holds only a reference, so the dispatcher must outlive this object; a THTTPRIO keeps it as its
  // contract and resets it first when destroyed.
  explicit TRemoteReportService(IInvokeDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  TInvokeResult Invoke(const TIntfMethEntry& method, const std::vector<TInvokeArg>& args) override {
    return dispatcher_.DispatchCall(ReportServiceMetaData(), method, args);
  }

 private:
  IInvokeDispatcher& dispatcher_;
};

// Registration before main(), as part of loading the contract's module.
const bool kRegistered = (RegisterReportService(), true);

}  // namespace

// Function-local static: built once, with initialisation synchronised by the language, so the
// references handed out stay valid for the program's life.
const TIntfMetaData& ReportServiceMetaData() {
  static const TIntfMetaData metaData = BuildMetaData();
  return metaData;
}

std::shared_ptr<ICDSReportPublicInterface> GetReportService(bool useWSDL, const std::string& addr,
                                                            std::shared_ptr<THTTPRIO> httpRio) {
  // An empty addr falls back to the description location or the default endpoint, depending on
  // useWSDL.
  const std::string address =
      !addr.empty() ? addr : (useWSDL ? kReportServiceWSDLEndpoint : kReportServiceDefaultEndpoint);
  // A proxy made here dies with its last reference, also when this fails.
  const std::shared_ptr<THTTPRIO> rio = httpRio ? std::move(httpRio) : THTTPRIO::Create();
  // The returned interface aliases rio's reference count, so it keeps the proxy alive after rio
  // goes out of scope; a null answer makes the cast null too.
  auto service = std::dynamic_pointer_cast<ICDSReportPublicInterface>(rio->QueryInterface(IID_ICDSReportPublicInterface));
  if (!service) throw EIntfCastError("Interface nicht unterstützt");
  // Configured after the cast; SetURL with a non-empty address also clears any WSDLLocation.
  if (useWSDL) {
    rio->WSDLLocation = address;
    rio->Service = "ICDSReportPublicInterfaceservice";
    rio->Port = "ICDSReportPublicInterfacePort";
  } else {
    rio->SetURL(address);
  }
  return service;
}

TReportServiceFactory DefaultReportServiceFactory() {
  return [](const std::string& address) { return GetReportService(false, address, nullptr); };
}

TReportServiceFactory ReportServiceFactory(const TransportSettings& settings) {
  // Settings are captured by value so the factory can outlive its argument; each call builds a new
  // transport and proxy.
  return [settings](const std::string& address) {
    auto transport = std::make_unique<THTTPReqResp>();
    transport->Configure(settings);
    auto rio = THTTPRIO::Create(std::move(transport));
    rio->Retry = settings.retry;
    return GetReportService(false, address, std::move(rio));
  };
}

void RegisterReportService() {
  TInvokableClassRegistry& registry = InvRegistry();
  TInterfaceDescriptor contract{&TypeInfo_ICDSReportPublicInterface, "ICDSReportPublicInterface",
                                kReportServiceUnit, IID_ICDSReportPublicInterface, &ReportServiceMetaData,
                                [](IInvokeDispatcher& dispatcher) -> std::unique_ptr<IInvokable> {
                                  return std::make_unique<TRemoteReportService>(dispatcher);
                                }};
  registry.RegisterInterface(contract, kReportServiceNamespace, "utf-8", "", "");
  registry.RegisterDefaultSOAPAction(&TypeInfo_ICDSReportPublicInterface, kReportServiceSOAPAction);
  const auto* info = &TypeInfo_ICDSReportPublicInterface;
  // Maps the contract's parameter name to the name sent on the wire, here dropping the trailing
  // underscore; options 0 leaves the parameter sent.
  registry.RegisterParamInfo(info, "AddReport", "Platform_", "Platform", "", 0);
  registry.RegisterParamInfo(info, "ModifyReport", "Platform_", "Platform", "", 0);
  registry.RegisterParamInfo(info, "AddAttachment", "Name_", "Name", "", 0);
  registry.RegisterParamInfo(info, "AddZipAttachment", "Name_", "Name", "", 0);
  registry.RegisterParamInfo(info, "SaveQuery", "Name_", "Name", "", 0);
  registry.RegisterParamInfo(info, "SaveQuery", "Default_", "Default", "", 0);
}

}  // namespace velm
