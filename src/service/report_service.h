// The report service contract: the ICDSReportPublicInterface interface with
// its 81 operations, its identity, its operation metadata, and the factory
// of the service over SOAP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/transport_settings.h"
#include "registry/for_each.h"
#include "registry/intf_metadata.h"
#include "registry/invokable_registry.h"
#include "registry/invoke_context.h"
#include "registry/types.h"

namespace velm {

// C++ types of the contract's value types, as parameters and as results.
#define VELM_PARAM_TYPE_String const std::string&
#define VELM_PARAM_TYPE_Integer std::int32_t
#define VELM_PARAM_TYPE_Boolean bool
#define VELM_PARAM_TYPE_Double double
#define VELM_PARAM_TYPE_Single float
#define VELM_PARAM_TYPE_ByteArray const TByteDynArray&
#define VELM_PARAM_TYPE_DateTime const TXSDateTime*
#define VELM_RESULT_TYPE_String std::string
#define VELM_RESULT_TYPE_Integer std::int32_t
#define VELM_RESULT_TYPE_Boolean bool
#define VELM_RESULT_TYPE_Double double
#define VELM_RESULT_TYPE_ByteArray TByteDynArray
#define VELM_RESULT_TYPE_DateTime TXSDateTimePtr
#define VELM_RESULT_TYPE_Void void

#define VELM_DECLARE_PARAM(pair) VELM_DECLARE_PARAM_ pair
#define VELM_DECLARE_PARAM_(type, name) VELM_PARAM_TYPE_##type name
#define VELM_PARAM_LIST(...) VELM_FOR_EACH_COMMA(VELM_DECLARE_PARAM, __VA_ARGS__)

// Position of each operation among the contract's operations.
enum class ReportOperation : int {
#define VELM_REPORT_OPERATION(name, result, ...) name,
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
};
inline constexpr int kReportOperationCount = 81;

namespace report_service_internal {
constexpr int CountOperationRows() {
  int rows = 0;
#define VELM_REPORT_OPERATION(name, result, ...) ++rows;
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
  return rows;
}
}  // namespace report_service_internal
static_assert(report_service_internal::CountOperationRows() == kReportOperationCount,
              "the operation table and the operation count disagree");

class ICDSReportPublicInterface : public IInvokable {
 public:
#define VELM_REPORT_OPERATION(name, result, ...) \
  virtual VELM_RESULT_TYPE_##result name(VELM_PARAM_LIST(__VA_ARGS__)) = 0;
#include "service/report_operations.def"
#undef VELM_REPORT_OPERATION
};

// The contract's identity.
extern const TTypeInfo TypeInfo_ICDSReportPublicInterface;
extern const TGUID IID_ICDSReportPublicInterface;
inline constexpr const char* kReportServiceUnit = "ICDSReportPublicInterface1";
inline constexpr const char* kReportServiceNamespace = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface";
inline constexpr const char* kReportServiceSOAPAction =
    "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface#%operationName%";
inline constexpr const char* kReportServiceDefaultEndpoint =
    "http://localhost:8731/vuDerEVO.EXE/soap/ICDSReportPublicInterface";
inline constexpr const char* kReportServiceWSDLEndpoint =
    "http://localhost:8731/vuDerEVO.EXE/wsdl/ICDSReportPublicInterface";

// The contract's operation metadata: the three base operations first, then
// the 81 operations in declaration order. Built once.
const TIntfMetaData& ReportServiceMetaData();

// Registers the contract with the contract registry; runs before main() and
// may run again without effect.
void RegisterReportService();

class THTTPRIO;

// The report service over SOAP: a proxy bound to `addr` (empty: the service
// description location when useWSDL, else the default endpoint), made anew
// unless `httpRio` is given. Raises EIntfCastError when the proxy cannot
// serve the contract.
std::shared_ptr<ICDSReportPublicInterface> GetReportService(bool useWSDL = false,
                                                            const std::string& addr = "",
                                                            std::shared_ptr<THTTPRIO> httpRio = nullptr);

// Makes the service for an endpoint address (empty: the default endpoint).
using TReportServiceFactory = std::function<std::shared_ptr<ICDSReportPublicInterface>(const std::string& address)>;

// The factory the harvester uses unless it is given another.
TReportServiceFactory DefaultReportServiceFactory();
// The same with the command line's transport settings.
TReportServiceFactory ReportServiceFactory(const TransportSettings& settings);

}  // namespace velm
