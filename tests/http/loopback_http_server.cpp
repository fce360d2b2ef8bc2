#include "http/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace velm::testing {
namespace {

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int BoundLoopbackSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// False when the client went away; nothing left to do then.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool SendTrickling(int fd, std::string_view bytes, std::chrono::milliseconds pause) {
  for (const char byte : bytes) {
    std::this_thread::sleep_for(pause);
    if (!SendAll(fd, std::string_view(&byte, 1))) return false;
  }
  return true;
}

bool SendFiller(int fd, std::size_t count) {
  const std::string piece(std::size_t{64} << 10, 'x');
  while (count > 0) {
    const std::size_t size = std::min(count, piece.size());
    if (!SendAll(fd, std::string_view(piece).substr(0, size))) return false;
    count -= size;
  }
  return true;
}

RecordedRequest ParseHead(std::string_view head) {
  RecordedRequest request;
  std::size_t lineStart = 0;
  while (lineStart < head.size()) {
    std::size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = head.size();
    const std::string line(head.substr(lineStart, lineEnd - lineStart));
    if (request.requestLine.empty()) {
      request.requestLine = line;
    } else {
      request.headerLines.push_back(line);
    }
    lineStart = lineEnd + 2;
  }
  return request;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const std::string& line : headerLines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || !SameAsciiText(std::string_view(line).substr(0, colon), name)) continue;
    std::string value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.erase(0, 1);
    return value;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
  listenFd_ = BoundLoopbackSocket(0);
  ::listen(listenFd_, 16);
  port_ = LocalPort(listenFd_);
  thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::Script(std::vector<ScriptedResponse> responses, ScriptedResponse fallback) {
  std::lock_guard lock(mutex_);
  script_.assign(responses.begin(), responses.end());
  fallback_ = std::move(fallback);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackHttpServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void LoopbackHttpServer::Run() {
  std::vector<Client> clients;
  while (!stop_) {
    std::vector<pollfd> watched{{listenFd_, POLLIN, 0}};
    for (const Client& client : clients) watched.push_back({client.fd, POLLIN, 0});
    ::poll(watched.data(), watched.size(), 20);
    // Clients first: accepting may move the vector's elements.
    for (std::size_t i = clients.size(); i-- > 0;) {
      Client& client = clients[i];
      const bool silentTooLong =
          client.silentSince && std::chrono::steady_clock::now() - *client.silentSince > kSilenceCap;
      if (silentTooLong) ::close(client.fd);
      if (silentTooLong || (watched[i + 1].revents != 0 && !Serve(client))) {
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (watched[0].revents & POLLIN) Accept(clients);
  }
  for (const Client& client : clients) ::close(client.fd);
}

void LoopbackHttpServer::Accept(std::vector<Client>& clients) {
  const int fd = ::accept(listenFd_, nullptr, nullptr);
  if (fd < 0) return;
  std::lock_guard lock(mutex_);
  clients.push_back({fd, connections_++, {}, std::nullopt});
}

bool LoopbackHttpServer::Serve(Client& client) {
  char buffer[65536];
  const ssize_t received = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (received <= 0) {
    ::close(client.fd);
    return false;
  }
  if (client.silentSince) return true;
  client.pending.append(buffer, static_cast<std::size_t>(received));
  return AnswerWholeRequests(client);
}

bool LoopbackHttpServer::AnswerWholeRequests(Client& client) {
  for (;;) {
    const auto headEnd = client.pending.find("\r\n\r\n");
    if (headEnd == std::string::npos) return true;
    RecordedRequest request = ParseHead(std::string_view(client.pending).substr(0, headEnd));
    const std::size_t bodyLength = std::stoul(request.Header("Content-Length").value_or("0"));
    const std::size_t total = headEnd + 4 + bodyLength;
    if (client.pending.size() < total) return true;
    request.body = client.pending.substr(headEnd + 4, bodyLength);
    request.connection = client.index;
    client.pending.erase(0, total);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
    }
    const ScriptedResponse response = NextResponse();
    switch (response.ending) {
      case ScriptedResponse::Ending::NeverAnswer:
        client.silentSince = std::chrono::steady_clock::now();
        return true;
      case ScriptedResponse::Ending::CloseWithoutAnswer:
        ::close(client.fd);
        return false;
      case ScriptedResponse::Ending::CloseMidAnswer: {
        SendAll(client.fd, Head(response) + response.body.substr(0, response.body.size() / 2));
        ::close(client.fd);
        return false;
      }
      case ScriptedResponse::Ending::Close:
        Answer(client.fd, response);
        ::close(client.fd);
        return false;
      case ScriptedResponse::Ending::KeepOpen:
        if (!Answer(client.fd, response)) {
          ::close(client.fd);
          return false;
        }
        break;
    }
  }
}

ScriptedResponse LoopbackHttpServer::NextResponse() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return fallback_;
  ScriptedResponse next = std::move(script_.front());
  script_.pop_front();
  return next;
}

std::string LoopbackHttpServer::Head(const ScriptedResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const std::string& header : response.headers) head += header + "\r\n";
  if (response.closeDelimited) return head + "Connection: close\r\n\r\n";
  const std::uint64_t length = response.announcedLength.value_or(response.body.size() + response.fillerBytes);
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool LoopbackHttpServer::Answer(int fd, const ScriptedResponse& response) {
  const std::string head = Head(response);
  const bool trickling = response.bytePause.count() > 0;
  bool sent = trickling
                  ? SendTrickling(fd, response.trickleHead ? head : std::string(), response.bytePause) &&
                        (response.trickleHead || SendAll(fd, head)) &&
                        SendTrickling(fd, response.body, response.bytePause)
                  : SendAll(fd, head + response.body);
  sent = sent && SendFiller(fd, response.fillerBytes);
  return sent && !response.closeDelimited;
}

int UnusedLoopbackPort() {
  const int fd = BoundLoopbackSocket(0);
  const int port = LocalPort(fd);
  ::close(fd);
  return port;
}

}  // namespace velm::testing
