// What the service proxy needs of a transport: set up one call, carry its
// request and bring back the response body.
#pragma once

#include <cstdint>
#include <string>

#include "registry/intf_metadata.h"

namespace velm {

// Transport options.
enum TWebNodeOption : std::uint8_t {
  wnoSOAP12 = 0,
};

// What a caller deciding on a retry needs of the last answer's head.
struct AnswerHead {
  long status = 0;         // the HTTP status; 0 when no answer came
  std::string retryAfter;  // the Retry-After value as sent; empty when absent
};

class IWebNode {
 public:
  virtual ~IWebNode() = default;

  // Prepares the call of one operation (method index as in the contract,
  // base operations not counted): sets its SOAPAction.
  virtual void BeforeExecute(const TIntfMetaData& intfMetaData, const TIntfMethEntry& methodMetaData,
                             int methodIndex, void* attachHandler) = 0;
  // Sends the request bytes whole; fills `response` with the response body.
  virtual void Execute(const std::string& request, std::string& response) = 0;
  // MIME boundary of the last response; empty for a plain SOAP response.
  virtual std::string GetMimeBoundary() const = 0;

  virtual const std::string& URL() const = 0;
  // Raises ESOAPHTTPException for a URL that is not http or https.
  virtual void SetURL(const std::string& url) = 0;
  virtual const std::string& SoapAction() const = 0;
  virtual void SetSoapAction(const std::string& action) = 0;
  virtual void SetWebNodeOption(TWebNodeOption option, bool on) = 0;
  virtual bool WebNodeOption(TWebNodeOption option) const = 0;
  virtual void SetUDDIInfo(const std::string& oper, const std::string& bindingKey) = 0;

  // The head of the answer to the last Execute, also when it raised.
  virtual AnswerHead LastAnswerHead() const { return {}; }
  // The next Execute starts on a new connection.
  virtual void DropConnection() {}
};

}  // namespace velm
