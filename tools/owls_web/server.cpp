/*
 * Serves the board's bulletin and, when a password hash is given, the sysop's node pages, over
 * HTTP or HTTPS and WebSockets. Accept starts an HttpSession for a connection; it passes requests
 * to Server::Handle, or moves its stream into a WsSession once Server::Upgrade admits it. File
 * notices lead to CallersChanged or RefreshNodes, whose results are sent to the watchers of that
 * feed. Slow work (drawing, listing consoles, checking passwords) runs on thread pools and posts
 * its outcome back to the io_context, whose one thread changes the Server's state without locks.
 * Start has to succeed before the io_context is run.
 */
#include "tools/owls_web/server.h"

#include <sodium.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>
//
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/log.h"
#include "tools/common/board_templates.h"
#include "tools/common/program_dir.h"
#include "tools/owls_sysop/console_client.h"
#include "tools/owls_web/assets.h"
#include "tools/owls_web/bulletin_render.h"
#include "tools/owls_web/keys.h"
#include "tools/owls_web/node_hub.h"
#include "tools/owls_web/pages.h"
#include "tools/owls_web/password.h"
#include "tools/owls_web/public_view.h"
#include "tools/owls_web/request.h"
#include "tools/owls_web/sessions.h"

namespace owls::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Json = nlohmann::json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr char kSessionCookie[] = "owls_session";
constexpr char kLoginCookie[] = "owls_login";
// A page whose socket lets this much wait is not reading: it is let go.
constexpr size_t kSocketBacklog = 4 << 20;
// Counts logins handed to verify_pool_ and not yet answered. That pool has one thread, so at four,
// one is being checked and three wait; a fifth is refused.
constexpr int kLoginsAtOnce = 4;
constexpr auto kCallersSettle = std::chrono::milliseconds(20);
constexpr auto kNodesRefresh = std::chrono::seconds(10);

// Seconds on the steady clock. Sessions and the login limit are given these, so setting the
// system's time does not move them.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Log(const std::string& line) {
  std::fprintf(stderr, "owls-web: %s\n", host::OneLine(line).c_str());
}

struct Client {
  std::string address;
  bool tls = false;
};

enum class Feed { kCallers, kNodes, kNode };

// Its members belong to the thread that runs io_. A lambda posted to a pool works on captured
// copies, or on render_, which Start fills in before the first drawing is posted, and hands its
// result back with net::post(io_, ...).
class Server {
 public:
  Server(const Options& options, net::io_context& io);
  ~Server();
  bool Start(std::string& error);

  void Handle(Request request, const Client& client, std::function<void(Response)> reply);
  // A WebSocket's upgrade: nothing when it may open (feed and node set),
  // else the refusal to send.
  std::optional<Response> Upgrade(const Request& request, Feed& feed, int& node);
  void Opened(const std::shared_ptr<Watcher>& watcher, Feed feed, int node);
  void Message(const std::shared_ptr<Watcher>& watcher, Feed feed, int node,
               const std::string& text);
  void Closed(const Watcher* watcher, Feed feed, int node);

 private:
  void Accept();
  void WatchFiles();
  void ReadNotes();
  void CallersChanged();
  void StartRender();
  std::string CallersMessage() const;
  void RefreshNodes();
  void NodesListed(bool ok, const std::vector<sysop::ConsoleEntry>& entries,
                   const std::string& error);
  void JoinNode(const std::shared_ptr<Watcher>& watcher, int node);
  void KeepRefreshing();

  const Session* SysopSession(const Request& request);
  Response Reply(const Request& request, http::status status, const char* type,
                 std::string body) const;
  Response SysopPage(const Request& request, const Client& client, const Route& route);
  void Login(const Request& request, const Client& client, std::function<void(Response)> reply);
  Response LoginForm(const Request& request, const Client& client, http::status status,
                     std::string_view note);
  bool Secure(const Request& request, const Client& client) const;

  // Held by reference: the Options given to Serve must live as long as the Server.
  const Options& options_;
  net::io_context& io_;
  // One thread each for drawing and for passwords keeps those jobs one at a time. The two console
  // threads are shared by the listing and the node hubs.
  net::thread_pool render_pool_{1}, console_pool_{2}, verify_pool_{1};
  std::optional<net::ssl::context> tls_;
  tcp::acceptor acceptor_;
  net::posix::stream_descriptor notes_;
  std::array<char, 4096> note_buffer_;
  int callers_watch_ = -1, consoles_watch_ = -1;
  net::steady_timer settle_, refresh_, accept_pause_;

  RenderSetup render_;
  // rendering_ is set while a drawing is under way; render_again_ records that the callers changed
  // meanwhile.
  bool rendering_ = false, render_again_ = false;
  PublicView view_;
  std::string password_hash_;  // empty: no sysop pages
  Sessions sessions_;
  LoginLimit limit_;
  int logins_checking_ = 0;

  // Weak, so that being on a list does not keep a closed socket's session alive.
  std::vector<std::weak_ptr<Watcher>> callers_watchers_, nodes_watchers_;
  struct NodeFacts {
    int node = 0;
    std::string path, caller, left, state;
  };
  std::vector<NodeFacts> nodes_;
  // The last list sent: NodesListed compares against it, and a new watcher gets it at once.
  std::string nodes_message_;
  bool listing_ = false, list_again_ = false;
  // Watchers that asked for a node not in nodes_, held until the listing they caused comes back.
  std::vector<std::pair<std::weak_ptr<Watcher>, int>> waiting_joins_;
  // At most one hub for a node, made by the first JoinNode that needs it and erased by the
  // callback given to it there.
  std::map<int, std::shared_ptr<NodeHub>> hubs_;
};

// Walks a copy of the list, because Send may find a socket too far behind and close it, and
// Server::Closed then erases from the very list passed in. The text is shared, so the watchers'
// queues hold one copy between them.
void SendTo(std::vector<std::weak_ptr<Watcher>>& watchers, const std::string& text) {
  auto message = std::make_shared<const std::string>(text);
  std::erase_if(watchers, [](const auto& w) { return w.expired(); });
  for (const auto& w : std::vector(watchers)) {
    if (auto watcher = w.lock()) watcher->Send(message);
  }
}

// A browser's WebSocket as a Watcher. The shared self in the pending read or write keeps it alive;
// once those handlers have ended and nobody else holds it, it is gone, and the Server's weak
// pointers to it expire.
template <class Stream>
class WsSession : public Watcher, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Server& server, Stream&& stream, Feed feed, int node, std::string name)
      : server_(server), ws_(std::move(stream)), feed_(feed), node_(node), name_(std::move(name)) {}

  void Run(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A longer message from the browser ends the read with an error and so closes the session.
    ws_.read_message_max(4096);
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      // Opened has not been called yet, so the server has nothing to undo.
      if (error) return;
      // Announced before the first Read, so the server has put the watcher on its feed before any
      // Message from it arrives.
      self->server_.Opened(self, self->feed_, self->node_);
      self->Read();
    });
  }

  void Send(std::shared_ptr<const std::string> message) override {
    if (closed_) return;
    // Counts the message being written as well: queued_ is the sum of the sizes in queue_ until
    // the socket is given up.
    queued_ += message->size();
    queue_.push_back(std::move(message));
    if (queued_ > kSocketBacklog) {
      // Closed comes first, so the server forgets this watcher before the socket goes. The aborted
      // read and write then call Closed again, which does nothing.
      Closed();
      beast::get_lowest_layer(ws_).close();
      return;
    }
    // Beast allows one write at a time on a stream. The message being written stays at the front,
    // so a size of 1 means that none was under way; otherwise Write's handler carries on with the
    // queue.
    if (queue_.size() == 1) Write();
  }

  std::string Name() const override { return name_; }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, size_t) {
      if (error) {
        self->Closed();
        return;
      }
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      // The buffer must be emptied, or the next message would be added after this one.
      self->buffer_.consume(self->buffer_.size());
      self->server_.Message(self, self->feed_, self->node_, text);
      self->Read();
    });
  }

  void Write() {
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()),
                    [self = this->shared_from_this()](beast::error_code error, size_t) {
                      if (error) {
                        self->Closed();
                        return;
                      }
                      // The front may be dropped only now, since the write was reading from its
                      // bytes.
                      self->queued_ -= self->queue_.front()->size();
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->Write();
                    });
  }

  // Reached from a failed read, a failed write and a full queue, perhaps one after another;
  // closed_ lets the server hear of it once.
  void Closed() {
    if (closed_) return;
    closed_ = true;
    server_.Closed(this, feed_, node_);
  }

  Server& server_;
  websocket::stream<Stream> ws_;
  Feed feed_;
  int node_;
  std::string name_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queued_ = 0;
  bool closed_ = false;
};

// One connection's requests, strictly in turn: Read, Got, Write, then Read again. The next request
// is not read before the reply to the last is written, so one parser_ and one response_ are
// enough. The handlers' shared self keeps the session alive between the steps.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Server& server, Stream&& stream, Client client)
      : server_(server), stream_(std::move(stream)), client_(std::move(client)) {}

  void Start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->Read();
                              });
    } else {
      Read();
    }
  }

 private:
  void Read() {
    // A Beast parser takes a single message, so each request gets a new one. buffer_ stays, for it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(16 * 1024);
    // Bounds the wait for a request, idle time on a kept-alive connection included.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                       if (error) {
                         self->Shut();
                         return;
                       }
                       self->Got(self->parser_->release());
                     });
  }

  void Got(Request request) {
    if (websocket::is_upgrade(request)) {
      Feed feed = Feed::kCallers;
      int node = 0;
      if (auto refusal = server_.Upgrade(request, feed, node)) {
        // Makes need_eof() true, so that Write ends with Shut instead of reading another request.
        refusal->keep_alive(false);
        Write(std::move(*refusal));
        return;
      }
      // The WebSocket layer has timeouts of its own, set in Run, and the stream's deadline would
      // cut a healthy socket. After the move this session has no stream and must not start another
      // operation.
      beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<WsSession<Stream>>(server_, std::move(stream_), feed, node,
                                          "web:" + client_.address)
          ->Run(std::move(request));
      return;
    }
    server_.Handle(
        std::move(request), client_,
        [self = this->shared_from_this()](Response response) { self->Write(std::move(response)); });
  }

  void Write(Response response) {
    // Kept in a member because async_write only refers to the response, which must live until the
    // handler runs.
    response_ = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *response_,
                      [self = this->shared_from_this()](beast::error_code error, size_t) {
                        if (error || self->response_->need_eof()) {
                          self->Shut();
                          return;
                        }
                        self->Read();
                      });
  }

  // With TLS the closing exchange gets five seconds, and the empty handler exists to hold the
  // session until then. Without it, only the sending side is shut, and the socket closes when the
  // session goes.
  void Shut() {
    beast::error_code ignored;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Server& server_;
  Stream stream_;
  Client client_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

Server::Server(const Options& options, net::io_context& io)
    : options_(options),
      io_(io),
      acceptor_(io),
      notes_(io),
      settle_(io),
      refresh_(io),
      accept_pause_(io) {}

Server::~Server() {
  // Waits for a drawing under way: it uses the scratch directory, which may be removed only after
  // it.
  render_pool_.join();
  if (!render_.scratch.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(render_.scratch, ignored);
  }
}

bool Server::Start(std::string& error) {
  // Comes first, since the password hash, the tokens and the callers' tag all lean on libsodium.
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  // Without --auth the hash stays empty, and that alone is what turns the sysop's pages off
  // everywhere below.
  if (!options_.auth.empty() && !ReadPasswordHash(options_.auth, password_hash_, error)) {
    error = options_.auth + ": " + error;
    return false;
  }
  if (!options_.cert.empty()) {
    tls_.emplace(net::ssl::context::tls_server);
    // With these versions ruled out, TLS 1.2 is the oldest that a browser can use.
    tls_->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                      net::ssl::context::no_tlsv1_1);
    beast::error_code failed;
    tls_->use_certificate_chain_file(options_.cert, failed);
    if (!failed) tls_->use_private_key_file(options_.key, net::ssl::context::pem, failed);
    if (failed) {
      error = "the certificate or its key: " + failed.message();
      return false;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so pattern afterwards
  // names the directory made, and the destructor removes it through render_.scratch.
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/owls-web-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  render_ = {tools::ProgramDir() + "/owls", options_.board, pattern, options_.node,
             options_.howmany};
  // The first picture before the first page.
  CallersChanged();
  Cells cells;
  std::string why;
  if (RenderBulletin(render_, cells, why)) {
    SetScreen(view_, cells);
  } else {
    Log("the bulletin is not drawn: " + why);
  }
  WatchFiles();
  beast::error_code failed;
  const auto address = net::ip::make_address(options_.address, failed);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
  // Each step runs only if those before it succeeded, so failed keeps the first error, a malformed
  // address included.
  if (!failed) acceptor_.open(endpoint.protocol(), failed);
  if (!failed) acceptor_.set_option(net::socket_base::reuse_address(true), failed);
  if (!failed) acceptor_.bind(endpoint, failed);
  if (!failed) acceptor_.listen(net::socket_base::max_listen_connections, failed);
  if (failed) {
    error = options_.address + ":" + std::to_string(options_.port) + ": " + failed.message();
    return false;
  }
  // The port is asked of the socket, not of the options: with port 0 the system picks one, and the
  // log has to name it.
  Log("serving the board " + options_.board + " on " + (tls_ ? "https://" : "http://") +
      options_.address + ":" + std::to_string(acceptor_.local_endpoint().port()) +
      (password_hash_.empty() ? ", no sysop pages (no --auth)" : ""));
  Accept();
  return true;
}

void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error) {
      // Out of descriptors, say: a pause, rather than a loop that spins.
      accept_pause_.expires_after(std::chrono::milliseconds(100));
      accept_pause_.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code unknown;
    // The peer may be gone already; its address is then \"?\". The address serves the login limit,
    // the log and the watcher's name.
    const auto peer = socket.remote_endpoint(unknown);
    Client client{unknown ? "?" : peer.address().to_string(), tls_.has_value()};
    if (tls_) {
      std::make_shared<HttpSession<TlsStream>>(*this, TlsStream(std::move(socket), *tls_), client)
          ->Start();
    } else {
      std::make_shared<HttpSession<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)),
                                                       client)
          ->Start();
    }
    // Taken up again by each completed accept, so exactly one is pending at a time, or the pause
    // is.
    Accept();
  });
}

void Server::WatchFiles() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    Log(std::string("inotify: ") + std::strerror(errno));
    return;
  }
  const std::string callers = std::string(tools::kCallersFile);
  const std::string data_dir = options_.board + "/" + callers.substr(0, callers.rfind('/'));
  // The directory is watched, not the file: a watch follows the inode and would be lost when a new
  // file is moved over the old one. kCallersFile therefore needs a directory part.
  callers_watch_ = inotify_add_watch(
      fd, data_dir.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE);
  if (callers_watch_ < 0) Log(data_dir + ": " + std::strerror(errno));
  consoles_watch_ = inotify_add_watch(fd, options_.consoles.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
  // notes_ owns the descriptor from here and closes it. Without inotify the server still runs, but
  // changes to the callers file go unnoticed.
  notes_.assign(fd);
  ReadNotes();
}

void Server::ReadNotes() {
  notes_.async_read_some(net::buffer(note_buffer_), [this](beast::error_code error, size_t n) {
    if (error) return;
    const std::string callers_name =
        std::string(tools::kCallersFile).substr(std::string(tools::kCallersFile).rfind('/') + 1);
    // One read may bring several events, each a fixed header and then len bytes of NUL-padded
    // name. A 16-byte header with a 16-byte name puts the next event 32 bytes on.
    for (size_t at = 0; at + sizeof(inotify_event) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(note_buffer_.data() + at);
      const std::string name = event->len > 0 ? std::string(event->name) : "";
      if (event->wd == callers_watch_ && name == callers_name) {
        // A new deadline cancels the wait still pending, whose handler then gets an error and does
        // nothing. A burst of writes so leads to one reading, 20 ms after the last of them.
        settle_.expires_after(kCallersSettle);
        settle_.async_wait([this](beast::error_code e) {
          if (!e) CallersChanged();
        });
      }
      if (event->wd == consoles_watch_) RefreshNodes();
      at += sizeof(inotify_event) + event->len;
    }
    ReadNotes();
  });
}

void Server::CallersChanged() {
  const std::string path = options_.board + "/" + tools::kCallersFile;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // With no file, bytes stays empty and st stays zero: the view gets what an empty file gives,
  // dated 1 January 1970.
  struct stat st {};
  stat(path.c_str(), &st);
  SetCallers(view_, bytes.str(), options_.howmany, st.st_mtime);
  // The callers are new at once, the picture only when the drawing is done; for that moment
  // /callers.json is ahead of the screen.
  StartRender();
}

void Server::StartRender() {
  // One drawing at a time. Three changes during a drawing set the flag three times and cause one
  // more drawing, which reads the newest file.
  if (rendering_) {
    render_again_ = true;
    return;
  }
  rendering_ = true;
  net::post(render_pool_, [this] {
    auto cells = std::make_shared<Cells>();
    std::string why;
    const bool drawn = RenderBulletin(render_, *cells, why);
    net::post(io_, [this, cells, drawn, why] {
      rendering_ = false;
      if (drawn) {
        SetScreen(view_, *cells);
      } else {
        Log("the bulletin is not drawn: " + why);
      }
      // Sent even when the drawing failed: the watchers then get the new callers with the last
      // good screen.
      SendTo(callers_watchers_, CallersMessage());
      if (render_again_) {
        render_again_ = false;
        StartRender();
      }
    });
  });
}

// Both parts are ready HTML, the screen's pre element and the callers' table, wrapped in one JSON
// object.
std::string Server::CallersMessage() const {
  return Json{{"screen", view_.screen_pre}, {"callers", CallersTable(view_.callers)}}.dump();
}

void Server::RefreshNodes() {
  // The same scheme as StartRender: requests during a listing fold into one more listing after it.
  if (listing_) {
    list_again_ = true;
    return;
  }
  listing_ = true;
  net::post(console_pool_, [this, dir = options_.consoles] {
    auto entries = std::make_shared<std::vector<sysop::ConsoleEntry>>();
    std::string error;
    const bool ok = sysop::ListConsoles(dir, *entries, error);
    net::post(io_, [this, entries, ok, error] {
      listing_ = false;
      NodesListed(ok, *entries, error);
      if (list_again_) {
        list_again_ = false;
        RefreshNodes();
      }
    });
  });
}

void Server::NodesListed(bool ok, const std::vector<sysop::ConsoleEntry>& entries,
                         const std::string& error) {
  nodes_.clear();
  if (!ok) Log(options_.consoles + ": " + error);
  Json list = Json::array();
  for (const sysop::ConsoleEntry& e : entries) {
    if (e.fields.size() < 4) continue;
    int node = 0;
    // Anything but a digit gives -1, and so does a fifth digit: 12x ends as -1 and 1234 as 1234,
    // and both fail the range check below.
    for (char c : e.fields[0])
      node = c >= '0' && c <= '9' && node < 1000 ? node * 10 + c - '0' : -1;
    bool known = false;
    for (const NodeFacts& f : nodes_) known = known || f.node == node;
    // Of two consoles that claim one node, the first listed is kept.
    if (node <= 0 || node > 255 || known) continue;
    nodes_.push_back({node, e.path, e.fields[1], e.fields[2], e.fields[3]});
    list.push_back(
        {{"node", node}, {"caller", e.fields[1]}, {"left", e.fields[2]}, {"state", e.fields[3]}});
  }
  const std::string message = Json{{"t", "nodes"}, {"nodes", list}}.dump();
  // Unchanged lists are not sent again. The first list always differs from the empty string, so it
  // goes out even when it names no node.
  if (message != nodes_message_) {
    nodes_message_ = message;
    SendTo(nodes_watchers_, message);
  }
  // Taken out before the loop, so that the member is empty and ready for joins that wait on a
  // later listing.
  auto waiting = std::move(waiting_joins_);
  waiting_joins_.clear();
  for (const auto& [w, node] : waiting) {
    auto watcher = w.lock();
    if (!watcher) continue;
    bool served = false;
    for (const NodeFacts& f : nodes_) served = served || f.node == node;
    // Only a node just listed goes to JoinNode. One that is not listed would be queued there again
    // and start another listing, without end; it is refused instead.
    if (served) {
      JoinNode(watcher, node);
    } else {
      watcher->Send(std::make_shared<const std::string>(Json{
          {"t", "refused"},
          {"text", "node " + std::to_string(node) + " serves no console in " +
                       host::OneLine(options_.consoles)}}.dump()));
    }
  }
}

void Server::JoinNode(const std::shared_ptr<Watcher>& watcher, int node) {
  const NodeFacts* facts = nullptr;
  for (const NodeFacts& f : nodes_) {
    if (f.node == node) facts = &f;
  }
  // Perhaps a console newer than the last listing: the join waits for a fresh one, and NodesListed
  // settles it either way.
  if (facts == nullptr) {
    waiting_joins_.emplace_back(watcher, node);
    RefreshNodes();
    return;
  }
  auto& hub = hubs_[node];
  // A finished hub may still be in the map, its callback not yet run; it is replaced rather than
  // joined.
  if (!hub || hub->Done()) {
    hub = std::make_shared<NodeHub>(io_, console_pool_, facts->path, node, [this](NodeHub* h) {
      // Looked up by pointer, not by number: the node's place may already hold a successor, which
      // must stay when the old hub reports its end.
      for (auto it = hubs_.begin(); it != hubs_.end(); ++it) {
        if (it->second.get() == h) {
          hubs_.erase(it);
          break;
        }
      }
    });
    hub->Start();
  }
  hub->Join(watcher);
}

// The directory watch tells of consoles that come and go, not of changes in what they report, so
// the list is also read every ten seconds while somebody looks. The chain stops by itself when no
// watcher is left.
void Server::KeepRefreshing() {
  refresh_.expires_after(kNodesRefresh);
  refresh_.async_wait([this](beast::error_code error) {
    if (error) return;
    std::erase_if(nodes_watchers_, [](const auto& w) { return w.expired(); });
    if (nodes_watchers_.empty()) return;
    RefreshNodes();
    KeepRefreshing();
  });
}

void Server::Opened(const std::shared_ptr<Watcher>& watcher, Feed feed, int node) {
  switch (feed) {
    case Feed::kCallers:
      callers_watchers_.push_back(watcher);
      watcher->Send(std::make_shared<const std::string>(CallersMessage()));
      break;
    case Feed::kNodes:
      nodes_watchers_.push_back(watcher);
      if (!nodes_message_.empty()) {
        watcher->Send(std::make_shared<const std::string>(nodes_message_));
      }
      RefreshNodes();
      // Only the first watcher starts the timer. Should an earlier wait still be pending, the new
      // deadline cancels it, so there are never two chains.
      if (nodes_watchers_.size() == 1) KeepRefreshing();
      break;
    case Feed::kNode:
      JoinNode(watcher, node);
      break;
  }
}

void Server::Message(const std::shared_ptr<Watcher>& watcher, Feed feed, int node,
                     const std::string& text) {
  if (feed != Feed::kNode) return;
  // No hub means that the join is still waiting or that the node has ended; the message is
  // dropped. Whether this watcher may type is left to the hub.
  auto it = hubs_.find(node);
  if (it == hubs_.end()) return;
  const KeyMessage message = ParseKeyMessage(text);
  switch (message.kind) {
    case KeyMessage::kTake:
      it->second->Take(watcher);
      break;
    case KeyMessage::kGive:
      it->second->Give(watcher.get());
      break;
    case KeyMessage::kKeys:
      it->second->Keys(watcher.get(), message.bytes);
      break;
    case KeyMessage::kBad:
      break;
  }
}

// The pointer serves only to recognise the watcher. Expired entries are cleared from the list on
// the way.
void Server::Closed(const Watcher* watcher, Feed feed, int node) {
  auto drop = [watcher](std::vector<std::weak_ptr<Watcher>>& list) {
    std::erase_if(list, [watcher](const auto& w) {
      auto locked = w.lock();
      return !locked || locked.get() == watcher;
    });
  };
  if (feed == Feed::kCallers) drop(callers_watchers_);
  if (feed == Feed::kNodes) drop(nodes_watchers_);
  if (feed == Feed::kNode) {
    auto it = hubs_.find(node);
    if (it != hubs_.end()) it->second->Leave(watcher);
  }
}

// True as well behind a proxy that ends TLS and says so in the header. It decides only whether
// cookies are marked Secure.
bool Server::Secure(const Request& request, const Client& client) const {
  return client.tls || request["X-Forwarded-Proto"] == "https";
}

// Builds the headers common to every answer; callers then replace single ones with set. The policy
// allows scripts and styles only from this server's own addresses, so a page with inline script or
// style would not work.
Response Server::Reply(const Request& request, http::status status, const char* type,
                       std::string body) const {
  Response response{status, request.version()};
  response.set(http::field::server, "owls-web");
  response.set(http::field::content_type, type);
  response.set("X-Content-Type-Options", "nosniff");
  // Not no-referrer: with it a browser sends a form's Origin as "null".
  response.set("Referrer-Policy", "same-origin");
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
               "img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  response.set(http::field::cache_control, "no-cache");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  // HEAD gets GET's headers without the body, so the length is taken before the body is cleared
  // and then put back.
  if (request.method() == http::verb::head) {
    const auto size = response.body().size();
    response.body().clear();
    response.content_length(size);
  }
  return response;
}

// nullptr without a password, without the cookie or for a token that sessions_ does not find.
// Pages and sockets both decide by this.
const Session* Server::SysopSession(const Request& request) {
  if (password_hash_.empty()) return nullptr;
  const auto token = CookieValue(request[http::field::cookie], kSessionCookie);
  return token ? sessions_.Find(*token, Now()) : nullptr;
}

// Puts one fresh token both in the page and in a cookie that is sent only to /login. Login
// compares the two; a page of another site can make a browser post a form but cannot read or
// choose this token.
Response Server::LoginForm(const Request& request, const Client& client, http::status status,
                           std::string_view note) {
  const std::string token = RandomToken();
  Response response = Reply(request, status, "text/html; charset=utf-8", LoginPage(token, note));
  response.set(http::field::set_cookie, std::string(kLoginCookie) + "=" + token +
                                            "; Path=/login; HttpOnly; SameSite=Strict" +
                                            (Secure(request, client) ? "; Secure" : ""));
  response.set(http::field::cache_control, "no-store");
  return response;
}

// Checks in order of cost: the form and its token, then the limit, then the slow hash on its own
// thread. reply is called once on every path, at once for a refusal or later from io_ after the
// check.
void Server::Login(const Request& request, const Client& client,
                   std::function<void(Response)> reply) {
  const auto fields = FormFields(request.body());
  const auto cookie = CookieValue(request[http::field::cookie], kLoginCookie);
  const std::string_view origin = request[http::field::origin];
  // contains is tested before at, which would throw for a missing field. A missing Origin is let
  // through, for the token has to match in any case.
  if (!fields || !cookie || !fields->contains("csrf") || !fields->contains("password") ||
      !TokensEqual(fields->at("csrf"), *cookie) ||
      (!origin.empty() && !SameOrigin(origin, request[http::field::host]))) {
    reply(LoginForm(request, client, http::status::forbidden,
                    "The form had expired or came from elsewhere: log in again."));
    return;
  }
  const double wait = limit_.Wait(client.address, Now());
  if (wait > 0 || logins_checking_ >= kLoginsAtOnce) {
    Response refused = LoginForm(request, client, http::status::too_many_requests,
                                 "Too many failed logins: wait a minute.");
    // Whole seconds, rounded up past the wait: 12.3 gives 13. When only the number of checks was
    // the obstacle, the wait is 0 and the answer is 1.
    refused.set(http::field::retry_after, std::to_string(static_cast<int>(wait) + 1));
    reply(std::move(refused));
    return;
  }
  ++logins_checking_;
  // The lambda owns copies of what it needs, since request and client belong to the session. It is
  // mutable so that its copy of the password can be wiped once checked.
  net::post(verify_pool_, [this, request, client, reply, password = fields->at("password"),
                           hash = password_hash_]() mutable {
    const bool matches = PasswordMatches(hash, password);
    sodium_memzero(password.data(), password.size());
    net::post(io_, [this, request, client, reply, matches] {
      // Back on io_'s thread, where the count, the limit and the sessions may be changed. It must
      // come before the branch, or wrong passwords would use up the places for good.
      --logins_checking_;
      if (!matches) {
        limit_.Failed(client.address, Now());
        Log("login refused from " + client.address + ": wrong password");
        reply(LoginForm(request, client, http::status::unauthorized, "Wrong password."));
        return;
      }
      Log("sysop logged in from " + client.address);
      std::string csrf;
      const std::string token = sessions_.Open(Now(), csrf);
      Response response = Reply(request, http::status::see_other, "text/plain", "");
      response.set(http::field::location, "/nodes");
      response.set(http::field::cache_control, "no-store");
      const std::string secure = Secure(request, client) ? "; Secure" : "";
      // insert, not set: two Set-Cookie headers are needed, and set would replace the first with
      // the second.
      response.insert(http::field::set_cookie, std::string(kSessionCookie) + "=" + token +
                                                   "; Path=/; HttpOnly; SameSite=Strict" + secure);
      // Max-Age=0 removes the form's cookie, which has done its work. The Path must be the one it
      // was set with, or the browser would take it for another cookie.
      response.insert(http::field::set_cookie, std::string(kLoginCookie) +
                                                   "=; Path=/login; Max-Age=0; HttpOnly; "
                                                   "SameSite=Strict" +
                                                   secure);
      reply(std::move(response));
    });
  });
}

// Serves /nodes, /node/<n> and /logout, and also /login when there is no password, so that all
// four then say the pages are off.
Response Server::SysopPage(const Request& request, const Client& client, const Route& route) {
  const Session* session = SysopSession(request);
  if (password_hash_.empty()) {
    return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                 "The sysop's pages are off: owls-web was started without --auth FILE.\n");
  }
  if (route.page == Page::kLogout) {
    // Logging out needs the token from the session's own page, so that another site's form cannot
    // end the session.
    const auto fields = FormFields(request.body());
    if (session == nullptr || !fields || !fields->contains("csrf") ||
        !TokensEqual(fields->at("csrf"), session->csrf)) {
      return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                   "Refused: not a form of this session.\n");
    }
    // The cookie is there, or SysopSession would have found no session. After Close the session
    // pointer is not to be used again.
    sessions_.Close(*CookieValue(request[http::field::cookie], kSessionCookie));
    Response response = Reply(request, http::status::see_other, "text/plain", "");
    response.set(http::field::location, "/login");
    response.set(http::field::set_cookie, std::string(kSessionCookie) +
                                              "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                              (Secure(request, client) ? "; Secure" : ""));
    return response;
  }
  if (session == nullptr) {
    Response response = Reply(request, http::status::see_other, "text/plain", "Log in first.\n");
    response.set(http::field::location, "/login");
    return response;
  }
  Response response = Reply(
      request, http::status::ok, "text/html; charset=utf-8",
      route.page == Page::kNodes ? NodesPage(session->csrf) : NodePage(route.node, session->csrf));
  response.set(http::field::cache_control, "no-store");
  return response;
}

// Refuses unknown paths first, then wrong methods, so the switch sees only pairs that fit. The
// WebSocket paths count as not found here, because a real upgrade goes to Upgrade instead.
void Server::Handle(Request request, const Client& client, std::function<void(Response)> reply) {
  const Route route = RouteOf(request.target());
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  const bool post = request.method() == http::verb::post;
  const bool posted = route.page == Page::kLogout || route.page == Page::kLogin;
  if (route.page == Page::kNotFound || route.page == Page::kWsCallers ||
      route.page == Page::kWsNodes || route.page == Page::kWsNode) {
    reply(Reply(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n"));
    return;
  }
  // GET and HEAD fit every page but /logout; POST fits only /login and /logout.
  if (!(get && route.page != Page::kLogout) && !(post && posted)) {
    Response response = Reply(request, http::status::method_not_allowed,
                              "text/plain; charset=utf-8", "Not allowed.\n");
    response.set(http::field::allow,
                 posted ? (route.page == Page::kLogin ? "GET, POST" : "POST") : "GET, HEAD");
    reply(std::move(response));
    return;
  }
  // What the board's own site may fetch from its pages.
  const std::string_view origin = request[http::field::origin];
  auto shared = [&](Response response) {
    if (!options_.allow_origin.empty() && origin == options_.allow_origin) {
      response.set(http::field::access_control_allow_origin, options_.allow_origin);
    }
    // Set whether or not the origin was allowed, so that a cache does not hand one site's answer
    // to another.
    response.set(http::field::vary, "Origin");
    return response;
  };
  switch (route.page) {
    case Page::kBulletin:
      reply(Reply(request, http::status::ok, "text/html; charset=utf-8", BulletinPage(view_)));
      return;
    case Page::kFragment:
      reply(shared(Reply(request, http::status::ok, "text/html; charset=utf-8", Fragment(view_))));
      return;
    case Page::kScreenCss:
      reply(shared(Reply(request, http::status::ok, "text/css; charset=utf-8", view_.screen_css)));
      return;
    case Page::kStyle:
      reply(Reply(request, http::status::ok, "text/css; charset=utf-8", kStyle));
      return;
    case Page::kScript:
      reply(Reply(request, http::status::ok, "text/javascript; charset=utf-8", kScript));
      return;
    case Page::kCallersJson: {
      // The tag is compared whole: a browser that sends back the one it was given gets 304 and no
      // body, and anything else gets the callers in full.
      const bool same = request[http::field::if_none_match] == view_.etag;
      Response response = Reply(request, same ? http::status::not_modified : http::status::ok,
                                "application/json", same ? "" : view_.callers_json);
      response.set(http::field::etag, view_.etag);
      response.set(http::field::last_modified, view_.last_modified);
      reply(shared(std::move(response)));
      return;
    }
    case Page::kLogin:
      // Leaves the switch for SysopPage, which explains that the pages are off.
      if (password_hash_.empty()) break;
      if (post) {
        Login(request, client, reply);
      } else if (SysopSession(request) != nullptr) {
        Response response = Reply(request, http::status::see_other, "text/plain", "");
        response.set(http::field::location, "/nodes");
        reply(std::move(response));
      } else {
        reply(LoginForm(request, client, http::status::ok, ""));
      }
      return;
    default:
      break;
  }
  reply(SysopPage(request, client, route));
}

// Decides before the handshake, while an ordinary HTTP refusal can still be sent. feed is set only
// on success; node is 0 except for /ws/node/<n>.
std::optional<Response> Server::Upgrade(const Request& request, Feed& feed, int& node) {
  const Route route = RouteOf(request.target());
  const std::string_view origin = request[http::field::origin];
  const bool same = SameOrigin(origin, request[http::field::host]);
  auto refuse = [&](http::status status, const char* why) {
    return Reply(request, status, "text/plain; charset=utf-8", why);
  };
  node = route.node;
  switch (route.page) {
    case Page::kWsCallers:
      // Public, and read only: a page of this server or of the board's site.
      if (!origin.empty() && !same && origin != options_.allow_origin) {
        return refuse(http::status::forbidden, "Refused: a page of another site.\n");
      }
      feed = Feed::kCallers;
      return std::nullopt;
    case Page::kWsNodes:
    case Page::kWsNode:
      // Browsers let any page open a WebSocket and may send the cookie along, so the Origin is
      // checked as well as the session. Here a missing Origin is refused.
      if (!same) return refuse(http::status::forbidden, "Refused: a page of another site.\n");
      if (SysopSession(request) == nullptr) {
        return refuse(http::status::unauthorized, "Refused: log in first.\n");
      }
      feed = route.page == Page::kWsNodes ? Feed::kNodes : Feed::kNode;
      return std::nullopt;
    default:
      return refuse(http::status::not_found, "Not found.\n");
  }
}

}  // namespace

// Blocks until a signal ends it. 1 when the server could not start, with the reason in the log; 0
// after a signal, which is the normal end.
int Serve(const Options& options) {
  net::io_context io;
  // Declared after io and so destroyed before it. Handlers still queued in io, and the sessions
  // they hold, go later, so a session's destructor must not use its server.
  Server server(options, io);
  std::string error;
  if (!server.Start(error)) {
    Log(error);
    return 1;
  }
  net::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  int code = 0;
  signals.async_wait([&](beast::error_code, int signal) {
    Log(std::string("ended by signal ") + strsignal(signal));
    code = 0;
    // run returns without waiting for open connections; the Server's destructor then clears up.
    io.stop();
  });
  // Writing to a peer that has gone then fails with an error the handlers see, instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  io.run();
  return code;
}

}  // namespace owls::web
