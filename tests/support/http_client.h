// A plain HTTP/1.1 and WebSocket client on 127.0.0.1 for the web server's
// tests and benchmarks (Boost.Beast, as the server): one request at a
// time, the answer whole.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace owls::testing {

struct HttpAnswer {
  int status = 0;                                   // 0: no answer
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const;  // the first, or ""
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target,
                       const HttpHeaders& headers = {}, const std::string& body = "");

// A WebSocket opened to 127.0.0.1:port; Status() is 101 when the server
// took it, else the status of its refusal (0: no answer).
class WebSocketClient {
 public:
  WebSocketClient(int port, const std::string& target, const HttpHeaders& headers);
  ~WebSocketClient();
  int Status() const { return status_; }
  bool Send(const std::string& text);
  // The next message; empty at the end or after timeout_seconds (the
  // socket stays open for the next).
  std::string Receive(double timeout_seconds = 10);

 private:
  void ReadNext();
  struct Stream;
  std::unique_ptr<Stream> stream_;
  int status_ = 0;
};

// The value a Set-Cookie header of the answer gives the cookie, or "".
std::string SetCookieValue(const HttpAnswer& answer, const std::string& name);

}  // namespace owls::testing
