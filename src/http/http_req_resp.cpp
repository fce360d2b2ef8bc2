#include "http/http_req_resp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/char_class.h"
#include "base/exception.h"
#include "base/peer_text.h"
#include "base/text.h"
#include "http/response_head_internal.h"
#include "registry/invokable_registry.h"

// The transport runs on one libcurl easy handle, kept from call to call: its
// connection cache holds the open connection to the endpoint, so a run uses
// one TCP connection until a failure drops the handle.
//
// Failed exchanges raise ESOAPHTTPException "<text> - URL:<url> - SOAPAction:<action>"
// with StatusCode = the CURLcode and <text> = curl_easy_strerror of it. The
// per-code text is used rather than CURLOPT_ERRORBUFFER because the buffer
// adds addresses and elapsed milliseconds, so the same failure would print a
// different line on every run; only a refused certificate takes the buffer's
// text, the one place that names the problem. The codes met in practice:
//
//   failure                                      CURLcode (StatusCode)
//   -------------------------------------------  ------------------------------
//   libcurl could not be set up                  CURLE_FAILED_INIT            2
//   URL rejected by libcurl                      CURLE_URL_MALFORMAT          3
//   proxy name not found                         CURLE_COULDNT_RESOLVE_PROXY  5
//   host name not found                          CURLE_COULDNT_RESOLVE_HOST   6
//   connection refused or host unreachable       CURLE_COULDNT_CONNECT        7
//   response that is not HTTP                    CURLE_WEIRD_SERVER_REPLY     8
//   connection closed in the middle of a body    CURLE_PARTIAL_FILE          18
//   connect time-out, nothing moved for the      CURLE_OPERATION_TIMEDOUT    28
//     stall limit, a trickle below the low-speed
//     rule (see Connection::OnProgress), or the
//     call took longer than MaxTimeSeconds
//   response body above kMaxResponseBodyBytes    CURLE_FILESIZE_EXCEEDED     63
//     (own text: the size, not libcurl's)
//   TLS handshake failed                         CURLE_SSL_CONNECT_ERROR     35
//   certificate refused (text from the error     CURLE_PEER_FAILED_VERIFICATION 60
//     buffer, which names the problem)           CURLE_SSL_CACERT_BADFILE    77
//   connection closed without an answer          CURLE_GOT_NOTHING           52
//   connection broken while sending / receiving  CURLE_SEND_ERROR 55, CURLE_RECV_ERROR 56
//
// All are below 100, so they never look like an HTTP status (300 and above).

namespace velm {
namespace {

[[noreturn]] void RaiseBadUrl(const std::string& url) {
  throw ESOAPHTTPException(
      "Ungültige URL '" + UrlWithoutUserInfo(url) + "' - unterstützt nur Schemata 'http' und 'https'", 0);
}

using Clock = std::chrono::steady_clock;

// Decisions of HandleWinInetError: go on, cancel, or send again.
constexpr int kProceed = 0;
constexpr int kCancelled = 1223;
constexpr int kResend = 12032;
// A send that failed on a kept connection is repeated once on a new one.
constexpr int kMaxResends = 1;

// Used while ConnectTimeout, SendTimeout and ReceiveTimeout are 0.
constexpr long kDefaultConnectTimeoutMs = 60'000;
constexpr std::chrono::milliseconds kDefaultStallLimit{300'000};

constexpr std::size_t kMaxContentTypeLength = 511;
constexpr std::size_t kMaxErrorTextLength = 255;

// The response body is collected in blocks of about this size.
constexpr std::size_t kReceiveBlockBytes = std::size_t{1} << 20;

// The low-speed rule: over a window of the stall limit, fewer bytes than
// one per second end the call like a stall, so a peer cannot hold a call
// open forever by sending a byte just before each stall limit runs out.
constexpr curl_off_t kLowSpeedBytesPerSecond = 1;

CURLcode InitLibcurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

[[noreturn]] void RaiseFailingStatus(long status, const std::string& reasonPhrase, const std::string& url) {
  throw ESOAPHTTPException(QuotePeerText(reasonPhrase) + " (" + std::to_string(status) + ") - '" + url + "'",
                           static_cast<std::int32_t>(status));
}

// How libcurl is told to send a header with an empty value: a trailing ';'
// instead of ':' (a bare "Name:" would remove the header).
std::string SoapActionHeader(const std::string& value) {
  if (value.empty()) return "SOAPAction;";
  if (value == "\"\"") return "SOAPAction: \"\"";
  return "SOAPAction: \"" + value + "\"";
}

// 0 or less stays 0 (the default); a bound beyond the 32-bit milliseconds
// is the largest they hold.
std::int32_t SecondsAsMilliseconds(int seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{seconds} * 1000, INT32_MAX));
}

std::chrono::milliseconds StallLimit(std::int32_t timeoutMs) {
  return timeoutMs > 0 ? std::chrono::milliseconds(timeoutMs) : kDefaultStallLimit;
}

// The peer's certificate was refused, or the trusted bundle is unusable.
bool IsCertificateFailure(int code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_ISSUER_ERROR;
}

// Sets options until the first one fails and remembers that failure.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}
  template <typename Value>
  OptionSetter& operator()(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode Result() const { return result_; }

 private:
  CURL* handle_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace

// The libcurl handle with the state its callbacks share during one exchange.
// Callbacks never let an exception into libcurl: they keep it in `failure`
// and make libcurl stop, and PerformExchange raises it afterwards.
struct THTTPReqResp::Connection {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;

  // Request body sent through OnReadBody.
  const std::string* body = nullptr;
  std::size_t bodySent = 0;
  std::size_t pieceLimit = 0;

  // Response.
  ResponseHead head;
  // The head announced a failing status: the body is not waited for.
  bool statusRefused = false;
  // The body so far, in blocks: a string grown by doubling would overshoot
  // the limit by up to half of it and briefly hold the body one and a half
  // times over; blocks cost no more than the bytes themselves.
  std::vector<std::string> received;
  std::size_t receivedBytes = 0;
  std::size_t maxBodyBytes = kMaxResponseBodyBytes;
  // The body passed maxBodyBytes, announced or as it came.
  bool bodyTooLarge = false;

  // Stall watch (OnProgress): the transfer fails when no byte moved for the
  // limit of the phase it is in, sending or receiving. It starts once the
  // connection stands (OnConnected): connecting has its own time-out, which
  // an idle limit shorter than it must not cut. libcurl's own low-speed
  // check averages over several seconds, so it cannot hold a limit of less
  // than that.
  std::chrono::milliseconds sendStallLimit = kDefaultStallLimit;
  std::chrono::milliseconds receiveStallLimit = kDefaultStallLimit;
  curl_off_t bytesMoved = 0;
  Clock::time_point lastMove;
  // Header bytes, which libcurl's progress counts leave out.
  curl_off_t headerBytes = 0;
  // Low-speed window: when it began and the bytes moved by then.
  Clock::time_point windowStart;
  curl_off_t bytesAtWindowStart = 0;
  bool connected = false;
  bool stalled = false;

  std::exception_ptr failure;
  char errorText[CURL_ERROR_SIZE] = {};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }

  void StartExchange() {
    bodySent = 0;
    head = ResponseHead{};
    statusRefused = false;
    bodyTooLarge = false;
    received.clear();
    receivedBytes = 0;
    bytesMoved = 0;
    lastMove = Clock::now();
    headerBytes = 0;
    windowStart = lastMove;
    bytesAtWindowStart = 0;
    connected = false;
    stalled = false;
    failure = nullptr;
    errorText[0] = '\0';
  }

  CURLcode InstallCallbacks() {
    OptionSetter set(handle);
    set(CURLOPT_HEADERFUNCTION, &OnHeaderLine)(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &OnBodyBytes)(CURLOPT_WRITEDATA, this);
    set(CURLOPT_READFUNCTION, &OnReadBody)(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &OnSeekBody)(CURLOPT_SEEKDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress)(CURLOPT_XFERINFODATA, this)(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_PREREQFUNCTION, &OnConnected)(CURLOPT_PREREQDATA, this);
    return set.Result();
  }

  // The connection stands (new or kept, TLS included); the request is next.
  static int OnConnected(void* self, char* /*peerIp*/, char* /*localIp*/, int /*peerPort*/,
                         int /*localPort*/) {
    auto& connection = *static_cast<Connection*>(self);
    connection.connected = true;
    connection.lastMove = Clock::now();
    connection.windowStart = connection.lastMove;
    return CURL_PREREQFUNC_OK;
  }

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self) {
    auto& connection = *static_cast<Connection*>(self);
    try {
      // Header bytes count as arriving bytes for the stall watch.
      connection.lastMove = Clock::now();
      connection.headerBytes += static_cast<curl_off_t>(size * count);
      switch (
          ReadHeaderLine(connection.head, std::string_view(data, size * count), connection.maxBodyBytes)) {
        case HeadVerdict::kGoOn: return size * count;
        case HeadVerdict::kStatusRefused:
          // The status decides the call: stop here rather than wait for a
          // body that may be cut off or never come.
          connection.statusRefused = true;
          return 0;
        case HeadVerdict::kBodyTooLarge: connection.bodyTooLarge = true; return 0;
      }
      return 0;
    } catch (...) {
      connection.failure = std::current_exception();
      return 0;
    }
  }

  static size_t OnBodyBytes(char* data, size_t size, size_t count, void* self) {
    auto& connection = *static_cast<Connection*>(self);
    try {
      // Stopped as soon as the body passes the limit, not after it is all in.
      const std::size_t length = size * count;
      if (connection.receivedBytes + length > connection.maxBodyBytes) {
        connection.bodyTooLarge = true;
        return 0;
      }
      auto& blocks = connection.received;
      if (blocks.empty() || blocks.back().size() >= kReceiveBlockBytes) {
        blocks.emplace_back().reserve(std::max(length, blocks.empty() ? std::size_t{0} : kReceiveBlockBytes));
      }
      blocks.back().append(data, length);
      connection.receivedBytes += length;
      return length;
    } catch (...) {
      connection.failure = std::current_exception();
      return 0;
    }
  }

  // Hands libcurl the next piece of the body, at most pieceLimit bytes.
  static size_t OnReadBody(char* buffer, size_t size, size_t count, void* self) {
    auto& connection = *static_cast<Connection*>(self);
    try {
      const std::size_t remaining = connection.body->size() - connection.bodySent;
      if (remaining == 0) return 0;
      const std::size_t piece = std::min({remaining, size * count, connection.pieceLimit});
      if (piece == 0) throw ESOAPHTTPException("Ungültige HTTP-Anforderung: Länge ist 0", 0);
      std::memcpy(buffer, connection.body->data() + connection.bodySent, piece);
      connection.bodySent += piece;
      return piece;
    } catch (...) {
      connection.failure = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }

  // libcurl rewinds the body when it sends the request again on a fresh
  // connection after the kept one died.
  static int OnSeekBody(void* self, curl_off_t offset, int origin) {
    auto& connection = *static_cast<Connection*>(self);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > connection.body->size()) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    connection.bodySent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  static int OnProgress(void* self, curl_off_t /*downloadTotal*/, curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded) {
    auto& connection = *static_cast<Connection*>(self);
    if (!connection.connected) return 0;  // CURLOPT_CONNECTTIMEOUT_MS rules
    const auto now = Clock::now();
    const bool sending = uploaded < uploadTotal;
    const auto limit = sending ? connection.sendStallLimit : connection.receiveStallLimit;
    const curl_off_t moved = downloaded + uploaded + connection.headerBytes;
    if (now - connection.windowStart >= limit) {
      const auto windowMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.windowStart);
      if ((moved - connection.bytesAtWindowStart) * 1000 < windowMs.count() * kLowSpeedBytesPerSecond) {
        connection.stalled = true;
        return 1;
      }
      connection.windowStart = now;
      connection.bytesAtWindowStart = moved;
    }
    if (moved != connection.bytesMoved) {
      connection.bytesMoved = moved;
      connection.lastMove = now;
      return 0;
    }
    if (now - connection.lastMove < limit) return 0;
    connection.stalled = true;
    return 1;
  }
};

THTTPReqResp::THTTPReqResp() = default;
THTTPReqResp::~THTTPReqResp() = default;

void THTTPReqResp::Configure(const TransportSettings& settings) {
  InvokeOptions.Set(soIgnoreInvalidCerts, !settings.verifyPeer);
  CACertFile = settings.caCertFile;
  MaxTimeSeconds = settings.maxTimeSeconds;
  ConnectTimeout = SecondsAsMilliseconds(settings.connectTimeoutSeconds);
  SendTimeout = SecondsAsMilliseconds(settings.idleTimeoutSeconds);
  ReceiveTimeout = SendTimeout;
  Connect(false);  // the kept connection was made with the old settings
}

void THTTPReqResp::SetURL(const std::string& url) {
  if (url.empty()) {
    url_.clear();
    shownUrl_.clear();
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
  std::string scheme = ToLowerAscii(std::string_view(url).substr(0, schemeEnd));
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
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), IsDigit)) RaiseBadUrl(url);
      port = std::stoi(digits);
      if (port < 1 || port > 65535) RaiseBadUrl(url);
    }
  }
  if (host.empty() || host.find_first_of(" \t\r\n") != std::string::npos) RaiseBadUrl(url);
  url_ = url;
  shownUrl_ = UrlWithoutUserInfo(url);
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
  webNodeOptions_.Set(option, on);
}

void THTTPReqResp::SetUDDIInfo(const std::string& oper, const std::string& bindingKey) {
  uddiOperator_ = oper;
  uddiBindingKey_ = bindingKey;
}

void THTTPReqResp::BeforeExecute(const TIntfMetaData& intfMetaData, const TIntfMethEntry& methodMetaData,
                                 int methodIndex, void* /*attachHandler*/) {
  if (!urlSetByUser_) {
    throw ESOAPHTTPException(
        "In der THTTPPRIO-Komponente wurde keine WSDL- oder URL-Eigenschaft gesetzt. Vor Aufruf des Web "
        "Service muss eine dieser Eigenschaften gesetzt sein",
        0);
  }
  const std::string wireName = InvRegistry().GetMethExternalName(intfMetaData.Info, methodMetaData.Name);
  soapAction_ = InvRegistry().GetActionURIOfInfo(intfMetaData.Info, wireName, methodIndex);
}

// ---------------------------------------------------------------------------
// One exchange: Send posts the request and collects the whole response
// (libcurl does both in one perform), Receive judges what came back.

void THTTPReqResp::Execute(const std::string& request, std::string& response) {
  Send(request);
  try {
    Receive(response);
  } catch (...) {
    Connect(false);
    throw;
  }
}

// Opens the kept handle when there is none. Settings that belong to the
// connection rather than to one request are made here.
void THTTPReqResp::Connect(bool on) {
  if (!on) {
    connection_.reset();
    return;
  }
  if (connection_) return;
  Check(InitLibcurlOnce());
  auto connection = std::make_unique<Connection>();
  if (connection->handle == nullptr) RaiseCheck(CURLE_FAILED_INIT);
  OptionSetter set(connection->handle);
  set(CURLOPT_USERAGENT, Agent.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Time-outs are ours (the progress callback), so libcurl needs no signals:
  // spares installing and restoring handlers around every transfer.
  set(CURLOPT_NOSIGNAL, 1L);
  // A redirect is not followed: its status fails the call and names it.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // With no proxy named, libcurl takes the proxy settings of the environment.
  if (!Proxy.empty()) set(CURLOPT_PROXY, Proxy.c_str())(CURLOPT_NOPROXY, ProxyByPass.c_str());
  if (!UserName.empty()) set(CURLOPT_USERNAME, UserName.c_str());
  if (!Password.empty()) set(CURLOPT_PASSWORD, Password.c_str());
  if (InvokeOptions.Contains(soIgnoreInvalidCerts)) {
    set(CURLOPT_SSL_VERIFYPEER, 0L)(CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
    // The bundle replaces the system's store, its folder of certificates included.
    if (!CACertFile.empty())
      set(CURLOPT_CAINFO, CACertFile.c_str())(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // libcurl names the certificate problem only in its error buffer.
  set(CURLOPT_ERRORBUFFER, connection->errorText);
  // libcurl's upload buffer is the one buffer the pieces of a long body pass through.
  set(CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(std::clamp(MaxSinglePostSize, 16 * 1024, 2 * 1024 * 1024)));
  Check(set.Result());
  Check(connection->InstallCallbacks());
  connection_ = std::move(connection);
}

void THTTPReqResp::DropConnection() {
  Connect(false);
}

void THTTPReqResp::Send(const std::string& request) {
  lastAnswer_ = AnswerHead{};
  // One bound for the whole call, a resend included.
  std::optional<Clock::time_point> deadline;
  if (MaxTimeSeconds > 0) deadline = Clock::now() + std::chrono::seconds(MaxTimeSeconds);
  try {
    for (int attempt = 0;; ++attempt) {
      Connect(true);
      PrepareRequest(request, deadline);
      const int outcome = PerformExchange();
      const int decision = HandleWinInetError(outcome, attempt);
      if (decision == kProceed) {
        Check(outcome);
        return;
      }
      if (decision == kCancelled) throw EAbort("Operation abgebrochen");
      Connect(false);  // resend on a new connection
    }
  } catch (...) {
    Connect(false);
    throw;
  }
}

// The request line, headers, body and time limits of one exchange.
void THTTPReqResp::PrepareRequest(const std::string& request,
                                  const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  Connection& connection = *connection_;
  curl_slist_free_all(std::exchange(connection.headers, nullptr));
  for (const std::string& line : RequestHeaderLines()) {
    curl_slist* appended = curl_slist_append(connection.headers, line.c_str());
    if (appended == nullptr) RaiseCheck(CURLE_OUT_OF_MEMORY);
    connection.headers = appended;
  }

  const auto size = static_cast<curl_off_t>(request.size());
  const std::size_t pieceLimit = static_cast<std::size_t>(std::max(MaxSinglePostSize, 0));
  OptionSetter set(connection.handle);
  set(CURLOPT_URL, RequestUrl().c_str())(CURLOPT_HTTPHEADER, connection.headers);
  if (request.size() <= pieceLimit) {
    set(CURLOPT_POSTFIELDS, request.data());
  } else {
    // Without POSTFIELDS libcurl posts what the read callback hands it.
    set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr))(CURLOPT_POST, 1L);
  }
  set(CURLOPT_POSTFIELDSIZE_LARGE, size);
  set(CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeout > 0 ? static_cast<long>(ConnectTimeout) : kDefaultConnectTimeoutMs);
  // libcurl ends a transfer past CURLOPT_TIMEOUT_MS with CURLE_OPERATION_TIMEDOUT,
  // like a stall; 0 sets no bound.
  long timeLeftMs = 0;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) RaiseCheck(CURLE_OPERATION_TIMEDOUT);
    timeLeftMs = static_cast<long>(left.count());
  }
  set(CURLOPT_TIMEOUT_MS, timeLeftMs);
  Check(set.Result());
  connection.body = &request;
  connection.pieceLimit = pieceLimit;
  connection.maxBodyBytes = MaxResponseBytes;
  connection.sendStallLimit = StallLimit(SendTimeout);
  connection.receiveStallLimit = StallLimit(ReceiveTimeout);
}

// Runs the exchange; returns its CURLcode, or raises what a callback kept.
int THTTPReqResp::PerformExchange() {
  Connection& connection = *connection_;
  connection.StartExchange();
  CURLcode outcome = curl_easy_perform(connection.handle);
  // Kept before any failure is raised: the connection goes with it.
  lastAnswer_ = AnswerHead{connection.head.statusCode, connection.head.retryAfter};
  if (connection.failure) std::rethrow_exception(std::exchange(connection.failure, nullptr));
  if (connection.statusRefused) return CURLE_OK;  // Receive reports the status
  if (connection.bodyTooLarge) RaiseBodyTooLarge();
  if (outcome == CURLE_ABORTED_BY_CALLBACK && connection.stalled) outcome = CURLE_OPERATION_TIMEDOUT;
  return outcome;
}

// Decides what follows an exchange: 0 go on (a failure is then raised by
// Check), 1223 cancel, anything else send again. Nothing here asks the user:
// an authentication demand goes on to Receive, which fails on its status.
int THTTPReqResp::HandleWinInetError(int lastError, int attempt) const {
  switch (lastError) {
    case CURLE_OK:
      return kProceed;
    case CURLE_ABORTED_BY_CALLBACK:
      return kCancelled;  // stopped from our side without a failure of its own
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: {
      // A kept connection that broke: one more try on a new one. (libcurl
      // itself already tries again when a kept connection dies before any
      // byte of the answer; this also covers one that breaks later.)
      long newConnections = 1;
      curl_easy_getinfo(connection_->handle, CURLINFO_NUM_CONNECTS, &newConnections);
      return newConnections == 0 && attempt < kMaxResends ? kResend : kProceed;
    }
    default:
      return kProceed;
  }
}

void THTTPReqResp::Receive(std::string& response) {
  Connection& connection = *connection_;
  long status = 0;
  if (curl_easy_getinfo(connection.handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
      IsFailingStatus(status)) {
    RaiseFailingStatus(status, connection.head.reasonPhrase, shownUrl_);
  }
  const std::string& contentType = connection.head.contentType;
  contentType_ = contentType.size() > kMaxContentTypeLength ? std::string() : contentType;
  mimeBoundary_ = MimeBoundaryOf(contentType_);
  // Each block is freed once copied, so the body is not held twice.
  response.reserve(response.size() + connection.receivedBytes);
  for (std::string& block : connection.received) {
    response += block;
    std::string().swap(block);
  }
  connection.received.clear();
  connection.receivedBytes = 0;
  CheckContentType();
}

void THTTPReqResp::CheckContentType() const {
  if (EqualsIgnoreAsciiCase(contentType_, "text/plain") || EqualsIgnoreAsciiCase(contentType_, "text/html")) {
    throw ESOAPHTTPException("Empfang von Inhalt mit ungültigen Einstellungen für Inhaltstyp: " + contentType_ +
                                 " - SOAP erwartet \"text/xml\"",
                             0);
  }
}

void THTTPReqResp::Check(int error) const {
  if (error != CURLE_OK) RaiseCheck(error);
}

void THTTPReqResp::RaiseCheck(int errCode) const {
  std::string_view text = WithoutLineEnd(curl_easy_strerror(static_cast<CURLcode>(errCode)));
  // A refused certificate is named by the error buffer ("SSL certificate
  // problem: ..."); its text is the same on every run.
  if (IsCertificateFailure(errCode) && connection_ && connection_->errorText[0] != '\0') {
    text = WithoutLineEnd(connection_->errorText);
  }
  text = text.substr(0, kMaxErrorTextLength);
  // The error buffer may quote the peer's certificate names.
  throw ESOAPHTTPException(
      ControlsAsQuestionMarks(text) + " - URL:" + shownUrl_ + " - SOAPAction:" + SoapActionValue(), errCode);
}

void THTTPReqResp::RaiseBodyTooLarge() const {
  throw ESOAPHTTPException("Response body larger than " + std::to_string(MaxResponseBytes >> 20) +
                               " MiB - URL:" + shownUrl_ + " - SOAPAction:" + SoapActionValue(),
                           CURLE_FILESIZE_EXCEEDED);
}

// ---------------------------------------------------------------------------
// Request values

// Header lines for libcurl, in the order they go out. Host, User-Agent and
// Content-Length come from libcurl.
std::vector<std::string> THTTPReqResp::RequestHeaderLines() const {
  std::vector<std::string> lines;
  if (!InvokeOptions.Contains(soNoSOAPActionHeader) && !WebNodeOption(wnoSOAP12)) {
    lines.push_back(SoapActionHeader(SoapActionValue()));
  }
  lines.push_back("Content-Type: " + ContentTypeValue());
  // Headers libcurl would add on its own: an empty value removes them.
  lines.insert(lines.end(), {"Accept:", "Expect:"});
  return lines;
}

// An empty action is sent as two double quotes unless told otherwise.
std::string THTTPReqResp::SoapActionValue() const {
  if (soapAction_.empty() && !InvokeOptions.Contains(soNoValueForEmptySOAPAction)) return "\"\"";
  return soapAction_;
}

std::string THTTPReqResp::ContentTypeValue() const {
  const char* charset = UseUTF8InHeader ? "; charset=utf-8" : "";
  if (WebNodeOption(wnoSOAP12)) {
    return std::string("application/soap+xml") + charset + ";action=\"" + SoapActionValue() + "\"";
  }
  return std::string("text/xml") + charset;
}

// Built from the parsed parts, so credentials written into the URL stay out.
std::string THTTPReqResp::RequestUrl() const {
  return scheme_ + "://" + host_ + ":" + std::to_string(port_) + path_;
}

}  // namespace velm
