#include "soap/http_rio.h"

#include <chrono>
#include <thread>

#include "base/exception.h"
#include "http/http_req_resp.h"
#include "registry/invokable_registry.h"

namespace velm {

std::shared_ptr<THTTPRIO> THTTPRIO::Create() { return Create(std::make_unique<THTTPReqResp>()); }

std::shared_ptr<THTTPRIO> THTTPRIO::Create(std::unique_ptr<IWebNode> transport) {
  return std::shared_ptr<THTTPRIO>(new THTTPRIO(std::move(transport)));
}

THTTPRIO::THTTPRIO(std::unique_ptr<IWebNode> transport)
    : converter_(std::make_unique<TOPToSoapDomConvert>()), transport_(std::move(transport)) {}

// The contract implementation goes first: it only forwards to this proxy.
THTTPRIO::~THTTPRIO() { contract_.reset(); }

const std::string& THTTPRIO::URL() const { return transport_->URL(); }

void THTTPRIO::SetURL(const std::string& url) {
  transport_->SetURL(url);
  if (!url.empty()) WSDLLocation.clear();
}

bool THTTPRIO::ServeContract(const TGUID& iid) {
  if (contract_) return contractIID_ == iid;
  const TTypeInfo* info = InvRegistry().GetInterfaceTypeInfo(iid);
  if (info == nullptr) return false;
  InterfaceMapItem entry;
  if (!InvRegistry().GetInterfaceEntry(info, entry) || !entry.Creator || entry.MetaData == nullptr) return false;
  try {
    contract_ = entry.Creator(*this);
  } catch (...) {
    contract_.reset();  // a failed creation leaves the proxy without a contract
    return false;
  }
  if (!contract_) return false;
  metaData_ = &entry.MetaData();
  contractIID_ = iid;
  return true;
}

// Every answered cast sets the converter and the transport up for the
// contract anew, whatever a caller changed since the last one.
void THTTPRIO::PrepareForContract() {
  const TTypeInfo* info = metaData_->Info;
  AlignConverter(info);
  // The unsubstituted template until a call sets the operation's action.
  transport_->SetSoapAction(InvRegistry().GetActionURIOfInfo(info, "", -1));
  InterfaceMapItem entry;
  if (InvRegistry().GetInterfaceEntry(info, entry) && (!entry.UDDIOperator.empty() || !entry.UDDIBindingKey.empty())) {
    transport_->SetUDDIInfo(entry.UDDIOperator, entry.UDDIBindingKey);
  }
}

void THTTPRIO::AlignConverter(const TTypeInfo* contract) {
  const TIntfInvokeOptions options = InvRegistry().GetIntfInvokeOptions(contract);
  converter_->Options.Set(soDocument, options.Contains(ioDocument));
  converter_->Options.Set(soLiteralParams, options.Contains(ioLiteral));
  converter_->Options.Set(soSOAP12, options.Contains(ioSOAP12));
  transport_->SetWebNodeOption(wnoSOAP12, options.Contains(ioSOAP12));
}

std::shared_ptr<IInvokable> THTTPRIO::QueryInterface(const TGUID& iid) {
  if (!ServeContract(iid)) return nullptr;
  PrepareForContract();
  // Aliasing: the interface shares the proxy's reference count.
  return std::shared_ptr<IInvokable>(shared_from_this(), contract_.get());
}

TInvokeResult THTTPRIO::DispatchCall(const TIntfMetaData& intfMetaData, const TIntfMethEntry& method,
                                     const std::vector<TInvokeArg>& args) {
  if (!converter_) throw Exception("Kein Konverter (Nativ zu Meldung) eingerichtet");
  if (!transport_) throw Exception("Kein Knoten zur Meldungsverarbeitung festgelegt");
  // Per-call objects live on this frame and go on every path.
  TInvContext context;
  context.Method = &method;
  context.Args = args;
  context.Result = EmptyResultOf(method.ResultInfo);
  const int methNum = method.Pos;
  // Whatever happens to this call, the next one starts without its headers.
  struct ClearOnExit {
    TSOAPHeaderList& headers;
    explicit ClearOnExit(TSOAPHeaderList& list) : headers(list) {}
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;
    ~ClearOnExit() { headers.Clear(); }
  } clearHeaders{headersOut_};
  const std::string request = converter_->InvContextToMsg(intfMetaData, methNum, context, headersOut_);
  transport_->BeforeExecute(intfMetaData, method, methNum - kBaseMethodCount, nullptr);
  RetryBudget budget(Retry.maxWaitSeconds);
  for (int attempt = 1;; ++attempt) {
    try {
      std::string response;
      transport_->Execute(request, response);
      headersOut_.Clear();
      // Multipart responses never arrive from this service; the body is read as is.
      converter_->ProcessResponse(response, intfMetaData, method, context, headersIn_);
      break;
    } catch (const Exception& failure) {
      const std::optional<int> wait = RetryWait(failure, attempt, budget);
      if (!wait) throw;
      if (Retry.onRetry) {
        Retry.onRetry(RetryNotice{method.Name, attempt + 1, Retry.retries + 1, *wait, failure.ClassName(),
                                  failure.Message()});
      }
      // A try that failed may have left the connection half used.
      transport_->DropConnection();
      context.Result = EmptyResultOf(method.ResultInfo);
      Wait(*wait);
    }
  }
  return std::move(context.Result);
}

std::optional<int> THTTPRIO::RetryWait(const Exception& failure, int attempt, RetryBudget& budget) const {
  if (attempt > Retry.retries) return std::nullopt;
  const AnswerHead head = transport_->LastAnswerHead();
  if (!IsPassingFailure(failure, head.status)) return std::nullopt;
  return budget.NextWait(attempt, RetryAfterSeconds(head.retryAfter, std::chrono::system_clock::now()));
}

void THTTPRIO::Wait(int seconds) const {
  if (Retry.sleep) {
    Retry.sleep(std::chrono::seconds(seconds));
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
}

}  // namespace velm
