// A small HTTP/1.1 server on 127.0.0.1 for the transport's tests. It runs on
// its own thread, records every accepted connection and every request as it
// arrived, and answers each request with the next scripted response.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velm::testing {

struct RecordedRequest {
  int connection = 0;  // index of the accepted connection it came on, from 0
  std::string requestLine;
  std::vector<std::string> headerLines;  // in order, without CR LF
  std::string body;

  // Value of the first header of that name (any case), without the blank
  // after the colon.
  std::optional<std::string> Header(std::string_view name) const;
};

struct ScriptedResponse {
  enum class Ending {
    KeepOpen,            // answer and wait for the next request
    Close,               // answer, then close without announcing it
    CloseWithoutAnswer,  // close as soon as the request is in
    CloseMidAnswer,      // send the head and half the body, then close
    NeverAnswer,         // stay silent until the client gives up (closes after kSilenceCap)
  };
  int status = 200;
  std::string reason = "OK";
  std::vector<std::string> headers = {"Content-Type: text/xml; charset=utf-8"};  // Content-Length is added
  std::string body;
  Ending ending = Ending::KeepOpen;
  // Above 0: the body goes out byte by byte with this pause before each byte.
  std::chrono::milliseconds bytePause{0};
  // The head goes out byte by byte too, with the same pause.
  bool trickleHead = false;
  // The Content-Length sent instead of the body's own length.
  std::optional<std::uint64_t> announcedLength;
  // No Content-Length: the body ends when the server closes the connection.
  bool closeDelimited = false;
  // This many bytes of 'x' follow the body, made as they are sent, so a
  // test can send far more than it would want to hold.
  std::size_t fillerBytes = 0;
};

class LoopbackHttpServer {
 public:
  // A silent connection is closed after this, so that a client that fails
  // to time out ends its test instead of hanging it.
  static constexpr std::chrono::seconds kSilenceCap{5};

  LoopbackHttpServer();  // listens on a free port at once
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(std::string_view path = "/soap") const;

  // Answers for the next requests in order; once they are used up, every
  // request gets `fallback`.
  void Script(std::vector<ScriptedResponse> responses, ScriptedResponse fallback = {});

  std::vector<RecordedRequest> Requests() const;
  int Connections() const;

 private:
  struct Client {
    int fd = -1;
    int index = 0;
    std::string pending;  // bytes received but not yet part of a whole request
    std::optional<std::chrono::steady_clock::time_point> silentSince;
  };

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::deque<ScriptedResponse> script_;
  ScriptedResponse fallback_;
  std::vector<RecordedRequest> requests_;
  int connections_ = 0;
  std::thread thread_;

  void Run();
  void Accept(std::vector<Client>& clients);
  // False when the client is done and its socket closed.
  bool Serve(Client& client);
  bool AnswerWholeRequests(Client& client);
  ScriptedResponse NextResponse();
  static std::string Head(const ScriptedResponse& response);
  // False when the client went away or the connection is to be closed.
  static bool Answer(int fd, const ScriptedResponse& response);
};

// A port on 127.0.0.1 where nothing listens.
int UnusedLoopbackPort();

}  // namespace velm::testing
