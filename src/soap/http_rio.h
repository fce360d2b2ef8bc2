// The remote proxy: implements a registered interface by turning each call
// into one SOAP exchange over its transport.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/retry_policy.h"
#include "http/web_node.h"
#include "registry/intf_metadata.h"
#include "registry/invoke_context.h"
#include "soap/soap_converter.h"

namespace velm {

class THTTPRIO final : public IInvokeDispatcher, public std::enable_shared_from_this<THTTPRIO> {
 public:
  // A proxy with its own converter and HTTP transport.
  static std::shared_ptr<THTTPRIO> Create();
  // A proxy over the given transport (tests, other carriers).
  static std::shared_ptr<THTTPRIO> Create(std::unique_ptr<IWebNode> transport);
  ~THTTPRIO() override;
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // The interface with this identifier, sharing the proxy's lifetime: the
  // proxy lives while any reference to one of its interfaces does. Null when
  // the proxy cannot serve it.
  std::shared_ptr<IInvokable> QueryInterface(const TGUID& iid);

  // The endpoint; setting it drops any service description location.
  const std::string& URL() const;
  void SetURL(const std::string& url);
  // Service description mode: recorded, not read.
  std::string WSDLLocation;
  std::string Service;
  std::string Port;
  // Calls that fail in passing are sent again as these settings say; by
  // default never.
  RetrySettings Retry;

  TOPToSoapDomConvert* Converter() { return converter_.get(); }
  IWebNode* HTTPWebNode() { return transport_.get(); }
  TSOAPHeaderList& SOAPHeadersIn() { return headersIn_; }
  TSOAPHeaderList& SOAPHeadersOut() { return headersOut_; }
  const TIntfMetaData* IntfMetaData() const { return metaData_; }

  TInvokeResult DispatchCall(const TIntfMetaData& intfMetaData, const TIntfMethEntry& method,
                             const std::vector<TInvokeArg>& args) override;

 private:
  explicit THTTPRIO(std::unique_ptr<IWebNode> transport);

  std::unique_ptr<TOPToSoapDomConvert> converter_;
  std::unique_ptr<IWebNode> transport_;
  std::unique_ptr<IInvokable> contract_;
  TGUID contractIID_{};
  const TIntfMetaData* metaData_ = nullptr;
  TSOAPHeaderList headersIn_, headersOut_;

  bool ServeContract(const TGUID& iid);
  void PrepareForContract();
  void AlignConverter(const TTypeInfo* contract);
  // The wait before the next try of a call whose try `attempt` failed
  // with `failure`; absent when the failure stands.
  std::optional<int> RetryWait(const Exception& failure, int attempt, RetryBudget& budget) const;
  void Wait(int seconds) const;
};

}  // namespace velm
