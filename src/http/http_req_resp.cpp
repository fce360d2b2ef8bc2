#include "http/http_req_resp.h"

#include "base/exception.h"
#include "base/text.h"
#include "registry/invokable_registry.h"

namespace velm {
namespace {

[[noreturn]] void RaiseBadUrl(const std::string& url) {
  throw ESOAPHTTPException("Ungültige URL '" + url + "' - unterstützt nur Schemata 'http' und 'https'", 0);
}

}  // namespace

THTTPReqResp::THTTPReqResp() = default;
THTTPReqResp::~THTTPReqResp() { Connect(false); }

void THTTPReqResp::SetURL(const std::string& url) {
  if (url.empty()) {
    url_.clear();
    scheme_.clear();
    host_.clear();
    path_.clear();
    port_ = 0;
    urlSetByUser_ = false;
    Connect(false);
    return;
  }
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) RaiseBadUrl(url);
  std::string scheme = url.substr(0, schemeEnd);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme != "http" && scheme != "https") RaiseBadUrl(url);
  const auto authorityStart = schemeEnd + 3;
  const auto pathStart = url.find_first_of("/?#", authorityStart);
  std::string authority = url.substr(authorityStart, pathStart == std::string::npos ? std::string::npos
                                                                                   : pathStart - authorityStart);
  // Credentials written into the URL are not taken.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  int port = scheme == "https" ? 443 : 80;
  const auto colon = authority.rfind(':');
  const bool bracketed = !authority.empty() && authority[0] == '[';
  if (colon != std::string::npos && (!bracketed || authority.find(']') < colon)) {
    const std::string digits = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    if (!digits.empty()) {
      if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) RaiseBadUrl(url);
      port = std::stoi(digits);
      if (port < 1 || port > 65535) RaiseBadUrl(url);
    }
  }
  if (host.empty() || host.find_first_of(" \t\r\n") != std::string::npos) RaiseBadUrl(url);
  url_ = url;
  scheme_ = std::move(scheme);
  host_ = std::move(host);
  port_ = port;
  // A URL without a path asks for the root; one that begins with the query
  // asks the root with that query.
  const std::string rest = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
  path_ = rest.starts_with('/') ? rest : "/" + rest;
  urlSetByUser_ = true;
  Connect(false);
}

void THTTPReqResp::SetWebNodeOption(TWebNodeOption option, bool on) {
  webNodeOptions_ = on ? webNodeOptions_ | (1u << option) : webNodeOptions_ & ~(1u << option);
}

void THTTPReqResp::SetUDDIInfo(const std::string& oper, const std::string& bindingKey) {
  uddiOperator_ = oper;
  uddiBindingKey_ = bindingKey;
}

void THTTPReqResp::BeforeExecute(const TIntfMetaData& IntfMD, const TIntfMethEntry& MethMD, int MethodIndex,
                                 void* /*AttachHandler*/) {
  if (!urlSetByUser_) {
    throw ESOAPHTTPException(
        "In der THTTPPRIO-Komponente wurde keine WSDL- oder URL-Eigenschaft gesetzt. Vor Aufruf des Web "
        "Service muss eine dieser Eigenschaften gesetzt sein",
        0);
  }
  const std::string wireName = InvRegistry().GetMethExternalName(IntfMD.Info, MethMD.Name);
  soapAction_ = InvRegistry().GetActionURIOfInfo(IntfMD.Info, wireName, MethodIndex);
}

void THTTPReqResp::Connect(bool /*on*/) {}

void THTTPReqResp::Execute(const std::string& /*request*/, std::string& /*response*/) {
  throw ESOAPHTTPException("HTTP client not available in this build - URL:" + url_ + " - SOAPAction:" + soapAction_,
                           0);
}

}  // namespace velm
