// The HTTP transport: posts one SOAP request per call to the endpoint over a
// kept connection and brings back the response body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/option_set.h"
#include "http/transport_settings.h"
#include "http/web_node.h"

namespace velm {

// The largest response body the transport takes; the SOAP layer refuses a
// larger document anyway, so receiving more would only cost memory.
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{256} << 20;

// Transport invoke options; the value is the bit position in the set.
enum TSOAPInvokeOption : std::uint8_t {
  soNoValueForEmptySOAPAction = 0,
  soIgnoreInvalidCerts = 1,
  soNoSOAPActionHeader = 2,
  soAutoCheckAccessPointViaUDDI = 3,
  soPickFirstClientCertificate = 4,
};

using TSOAPInvokeOptions = TOptionSet<TSOAPInvokeOption>;

struct TClientCert {
  std::string CertName, Issuer, SerialNum;
};

class THTTPReqResp : public IWebNode {
 public:
  THTTPReqResp();
  ~THTTPReqResp() override;
  THTTPReqResp(const THTTPReqResp&) = delete;
  THTTPReqResp& operator=(const THTTPReqResp&) = delete;

  std::string Name = "HTTPWebNode1";
  std::string Agent = "Halden SOAP 1.3";
  std::string UserName, Password;
  std::string Proxy, ProxyByPass;
  bool UseUTF8InHeader = true;
  // https peers are verified (certificate chain and host name) unless
  // soIgnoreInvalidCerts is included: a certificate that nobody checks would
  // hand the account's password to whoever answers.
  TSOAPInvokeOptions InvokeOptions{soAutoCheckAccessPointViaUDDI};
  // A PEM bundle whose certificates are trusted instead of the system's
  // store; empty for the system's store.
  std::string CACertFile;
  std::int32_t ConnectTimeout = 0, SendTimeout = 0, ReceiveTimeout = 0;
  std::int32_t MaxSinglePostSize = 32768;
  // Longest time one call may take in all, in seconds; 0 or less: no bound
  // beyond the connect and stall limits.
  std::int32_t MaxTimeSeconds = 0;
  // The longest response body taken; a longer one fails the call as soon
  // as it is announced or has arrived up to this size.
  std::size_t MaxResponseBytes = kMaxResponseBodyBytes;
  TClientCert ClientCertificate;

  // Takes over the command line's transport settings.
  void Configure(const TransportSettings& settings);

  void BeforeExecute(const TIntfMetaData& intfMetaData, const TIntfMethEntry& methodMetaData, int methodIndex,
                     void* attachHandler) override;
  void Execute(const std::string& request, std::string& response) override;
  std::string GetMimeBoundary() const override { return mimeBoundary_; }

  const std::string& URL() const override { return url_; }
  void SetURL(const std::string& url) override;
  const std::string& SoapAction() const override { return soapAction_; }
  void SetSoapAction(const std::string& action) override { soapAction_ = action; }
  void SetWebNodeOption(TWebNodeOption option, bool on) override;
  bool WebNodeOption(TWebNodeOption option) const override { return webNodeOptions_.Contains(option); }
  void SetUDDIInfo(const std::string& oper, const std::string& bindingKey) override;
  AnswerHead LastAnswerHead() const override { return lastAnswer_; }
  void DropConnection() override;

  // Parts of the URL.
  const std::string& Scheme() const { return scheme_; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  const std::string& Path() const { return path_; }

 private:
  std::string url_, scheme_, host_, path_;
  std::string shownUrl_;  // url_ without user information, for messages
  int port_ = 0;
  bool urlSetByUser_ = false;
  std::string soapAction_;
  std::string mimeBoundary_;
  std::string contentType_;
  TOptionSet<TWebNodeOption> webNodeOptions_;
  std::string uddiOperator_, uddiBindingKey_;
  AnswerHead lastAnswer_;

  // The kept libcurl handle and the state of the exchange running on it;
  // present while connected.
  struct Connection;
  std::unique_ptr<Connection> connection_;

  // Error codes are libcurl's CURLcode values (see the .cpp).
  void Connect(bool on);
  void Send(const std::string& request);
  void PrepareRequest(const std::string& request,
                      const std::optional<std::chrono::steady_clock::time_point>& deadline);
  int PerformExchange();
  int HandleWinInetError(int lastError, int attempt) const;
  void Receive(std::string& response);
  void CheckContentType() const;
  void Check(int error) const;
  [[noreturn]] void RaiseCheck(int errCode) const;
  [[noreturn]] void RaiseBodyTooLarge() const;
  std::vector<std::string> RequestHeaderLines() const;
  std::string SoapActionValue() const;
  std::string ContentTypeValue() const;
  std::string RequestUrl() const;
};

}  // namespace velm
