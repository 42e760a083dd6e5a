#include "tools/owls_web/node_hub.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/host/cp437.h"
#include "platform/host/log.h"
#include "tools/owls_sysop/console_client.h"

namespace owls::web {
namespace {

using Json = nlohmann::json;

std::string Greeting() {
  constexpr int rows = ScreenGrid::kRows, cols = ScreenGrid::kCols;
  return {'A', char(rows >> 8), char(rows & 255), char(cols >> 8), char(cols & 255)};
}

// The last line of what the node sent after its end: how it ended.
std::string LastLine(const std::string& after) {
  std::string text = after;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.find_last_of("\r\n");
  return host::OneLine(nl == std::string::npos ? text : text.substr(nl + 1));
}

}  // namespace

std::string ScreenMessage(const ScreenGrid& grid, const std::vector<int>& rows) {
  Json d = Json::array();
  static constexpr char kHex[] = "0123456789abcdef";
  for (int row : rows) {
    if (row >= grid.Rows()) continue;
    std::string glyphs, attrs;
    for (int col = 0; col < ScreenGrid::kCols; ++col) {
      uint8_t ch = 0, attr = 0;
      grid.Cell(row, col, ch, attr);
      glyphs += host::Cp437Glyph(ch);
      attrs += kHex[attr >> 4];
      attrs += kHex[attr & 15];
    }
    d.push_back({row, glyphs, attrs});
  }
  return Json{{"t", "screen"},
              {"rows", grid.Rows()},
              {"cursor", {grid.CursorRow(), grid.CursorCol(), grid.CursorVisible()}},
              {"d", d}}
      .dump();
}

NodeHub::NodeHub(boost::asio::io_context& io, boost::asio::thread_pool& slow, std::string path,
                 int node, std::function<void(NodeHub*)> ended)
    : io_(io),
      slow_(slow),
      path_(std::move(path)),
      node_(node),
      ended_(std::move(ended)),
      socket_(io) {}

void NodeHub::Start() {
  // Connecting may wait up to the node's answer time: not on this thread.
  boost::asio::post(slow_, [this, self = weak_from_this(), path = path_] {
    std::string why;
    int fd = sysop::ConnectConsole(path, Greeting(), why);
    if (fd >= 0 && !sysop::ReadAnswer(fd, why)) {
      close(fd);
      fd = -1;
    }
    boost::asio::post(io_, [self, fd, why] {
      if (auto hub = self.lock()) {
        hub->Attached(fd, why);
      } else if (fd >= 0) {
        close(fd);
      }
    });
  });
}

NodeHub::~NodeHub() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void NodeHub::Attached(int fd, const std::string& why) {
  if (state_ != State::kAttaching) {
    if (fd >= 0) close(fd);
    return;
  }
  if (fd < 0) {
    Finish(Json{{"t", "refused"}, {"text", "node " + std::to_string(node_) + ": " + why}}.dump());
    return;
  }
  socket_.assign(boost::asio::local::stream_protocol(), fd);
  state_ = State::kAttached;
  Read();
}

void NodeHub::Read() {
  socket_.async_read_some(
      boost::asio::buffer(buffer_),
      [self = shared_from_this()](boost::system::error_code error, size_t n) {
        if (self->state_ == State::kDone) return;
        if (error) {
          self->Finish(Json{{"t", "end"},
                            {"text", self->after_.empty() ? "the connection to the node was lost"
                                                          : LastLine(self->after_)}}
                           .dump());
          return;
        }
        self->Drawn(self->buffer_.data(), n);
        self->Read();
      });
}

void NodeHub::Drawn(const char* data, size_t size) {
  if (state_ == State::kEnding) {
    after_.append(data, size);
    return;
  }
  const char* nul = static_cast<const char*>(std::memchr(data, 0, size));
  const size_t drawn = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  grid_.Feed({data, drawn});
  const std::vector<int> rows = grid_.TakeChangedRows();
  if (!rows.empty()) Broadcast(ScreenMessage(grid_, rows));
  if (nul != nullptr) {
    state_ = State::kEnding;
    after_.append(nul + 1, size - drawn - 1);
  }
}

void NodeHub::Broadcast(const std::string& text) {
  auto message = std::make_shared<const std::string>(text);
  std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
  for (const auto& w : std::vector(watchers_)) {
    if (auto watcher = w.lock()) watcher->Send(message);
  }
}

void NodeHub::TellKeyboard() {
  std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
  std::string holder;
  for (const auto& w : watchers_) {
    if (auto watcher = w.lock(); watcher && watcher.get() == holder_) holder = watcher->Name();
  }
  for (const auto& w : std::vector(watchers_)) {
    if (auto watcher = w.lock()) {
      const bool mine = watcher.get() == holder_;
      watcher->Send(std::make_shared<const std::string>(
          Json{{"t", "keyboard"}, {"holder", mine ? "" : holder}, {"mine", mine}}.dump()));
    }
  }
}

void NodeHub::Finish(const std::string& message) {
  if (state_ == State::kDone) return;
  Broadcast(message);
  state_ = State::kDone;
  boost::system::error_code ignored;
  socket_.close(ignored);
  watchers_.clear();
  holder_ = nullptr;
  // Told after this call's caller is done with the hub.
  boost::asio::post(io_, [self = shared_from_this()] { self->ended_(self.get()); });
}

void NodeHub::Join(const std::shared_ptr<Watcher>& watcher) {
  if (state_ == State::kDone) return;
  watchers_.push_back(watcher);
  std::vector<int> all;
  for (int row = 0; row < grid_.Rows(); ++row) all.push_back(row);
  if (state_ == State::kAttached) {
    watcher->Send(std::make_shared<const std::string>(ScreenMessage(grid_, all)));
  }
  TellKeyboard();
}

void NodeHub::Leave(const Watcher* watcher) {
  std::erase_if(watchers_, [watcher](const auto& w) {
    auto locked = w.lock();
    return !locked || locked.get() == watcher;
  });
  if (holder_ == watcher) {
    holder_ = nullptr;
    TellKeyboard();
  }
  // Nobody watches: detach, and the session goes on.
  if (watchers_.empty() && state_ != State::kDone) {
    state_ = State::kDone;
    boost::system::error_code ignored;
    socket_.close(ignored);
    boost::asio::post(io_, [self = shared_from_this()] { self->ended_(self.get()); });
  }
}

void NodeHub::Take(const Watcher* watcher) {
  if (holder_ != nullptr) return;
  holder_ = watcher;
  TellKeyboard();
}

void NodeHub::Give(const Watcher* watcher) {
  if (holder_ != watcher) return;
  holder_ = nullptr;
  TellKeyboard();
}

void NodeHub::Keys(const Watcher* watcher, const std::string& bytes) {
  if (watcher != holder_ || state_ != State::kAttached) return;
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const std::string chunk = bytes.substr(at, 255);
    const std::string frame = std::string{'K', char(chunk.size())} + chunk;
    // A few bytes a key: the socket's buffer takes them at once.
    [[maybe_unused]] ssize_t sent =
        send(socket_.native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

}  // namespace owls::web
