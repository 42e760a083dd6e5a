#include "tests/support/http_client.h"

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>
//
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>

namespace owls::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 7Fh may
  // have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

template <class Fields>
void Keep(const Fields& fields, HttpAnswer& answer) {
  for (const auto& field : fields) {
    // Stored in small letters so that Header and SetCookieValue find a field however the server
    // wrote its name.
    answer.headers.emplace(Lower(std::string(field.name_string())), std::string(field.value()));
  }
}

bool Connect(tcp::socket& socket, int port) {
  beast::error_code error;
  socket.connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), error);
  return !error;
}

}  // namespace

std::string HttpAnswer::Header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? "" : it->second;
}

HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target,
                       const HttpHeaders& headers, const std::string& body) {
  HttpAnswer answer;
  net::io_context io;
  tcp::socket socket(io);
  if (!Connect(socket, port)) return answer;
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Set after Host, so a caller can replace it; a name given twice keeps its last value.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  // Derives Content-Length from the body, so it must follow the assignment.
  request.prepare_payload();
  beast::error_code error;
  http::write(socket, request, error);
  if (error) return answer;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // An answer to HEAD may announce a length but brings no body; without this the read would wait
  // for bytes that never come.
  parser.skip(method == "HEAD");
  // 64 MiB; a longer body ends the read with an error, and the answer is returned unfilled.
  parser.body_limit(64 << 20);
  http::read(socket, buffer, parser, error);
  if (error) return answer;
  answer.status = static_cast<int>(parser.get().result_int());
  Keep(parser.get(), answer);
  answer.body = parser.get().body();
  return answer;
}

// io is declared before ws because ws is built on it and must be destroyed first.
struct WebSocketClient::Stream {
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::string> got;
  bool ended = false;
};

WebSocketClient::WebSocketClient(int port, const std::string& target, const HttpHeaders& headers)
    : stream_(std::make_unique<Stream>()) {
  if (!Connect(stream_->ws.next_layer(), port)) return;
  // Runs while the handshake builds its request, which is how the caller's headers get into it.
  stream_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
    for (const auto& [name, value] : headers) r.set(name, value);
  }));
  websocket::response_type response;
  beast::error_code error;
  stream_->ws.handshake(response, "127.0.0.1:" + std::to_string(port), target, error);
  if (!error) {
    status_ = 101;
    ReadNext();
    return;
  }
  // Beast keeps a refusal to itself: asked again as plain HTTP, it tells.
  HttpHeaders upgrade = headers;
  upgrade.insert(upgrade.end(), {{"Connection", "Upgrade"},
                                 {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"},
                                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  status_ = HttpRequest(port, "GET", target, upgrade).status;
}

// Defined here, where Stream is complete, as unique_ptr needs for deleting it.
WebSocketClient::~WebSocketClient() = default;

bool WebSocketClient::Send(const std::string& text) {
  if (status_ != 101) return false;
  // Beside the read under way, as the stream allows one of each.
  beast::error_code error;
  // The handler writes to these locals by reference and the write uses the caller's text in place,
  // so Send must not return before done is set.
  bool done = false;
  stream_->ws.text(true);
  stream_->ws.async_write(net::buffer(text), [&](beast::error_code e, size_t) {
    error = e;
    done = true;
  });
  while (!done) {
    // A context that ran out of work stays stopped until restarted. The handler run here may also
    // be the read's, which then queues its message.
    stream_->io.restart();
    stream_->io.run_one();
  }
  return !error;
}

// One read is always under way once the socket is open; what it brings
// waits in `got` for Receive.
void WebSocketClient::ReadNext() {
  stream_->ws.async_read(stream_->buffer, [this](beast::error_code error, size_t) {
    if (error) {
      stream_->ended = true;
      return;
    }
    stream_->got.push_back(beast::buffers_to_string(stream_->buffer.data()));
    // async_read appends to the buffer, so without this the next message would begin with the old
    // one.
    stream_->buffer.consume(stream_->buffer.size());
    ReadNext();
  });
}

std::string WebSocketClient::Receive(double timeout_seconds) {
  if (status_ != 101) return "";
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<long>(timeout_seconds * 1e6));
  // Messages already queued are handed out without waiting, even after the connection has ended.
  // An empty return means timeout, end or an empty message alike.
  while (stream_->got.empty() && !stream_->ended && std::chrono::steady_clock::now() < until) {
    stream_->io.restart();
    stream_->io.run_one_until(until);
  }
  if (stream_->got.empty()) return "";
  std::string message = std::move(stream_->got.front());
  stream_->got.pop_front();
  return message;
}

std::string SetCookieValue(const HttpAnswer& answer, const std::string& name) {
  auto [from, to] = answer.headers.equal_range("set-cookie");
  for (auto it = from; it != to; ++it) {
    const std::string& v = it->second;
    // For "sid=abc; Path=/" and name "sid", the semicolon is at 7 and 7 - 3 - 1 = 3 characters are
    // taken. With no semicolon, npos less a little still exceeds the length, so the rest is taken.
    if (v.starts_with(name + "=")) return v.substr(name.size() + 1, v.find(';') - name.size() - 1);
  }
  return "";
}

}  // namespace owls::testing
