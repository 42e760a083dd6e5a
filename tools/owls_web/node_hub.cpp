/*
 * Shares one node's console among the pages that watch it: bytes from the node's socket are fed to
 * one grid, and the rows they change go out to the pages as JSON. Connecting runs on the slow pool
 * with copies of what it needs, and the result is posted back to io_, where the hub's own fields
 * are changed, as they have no lock. The state moves from kAttaching through kAttached and kEnding
 * to kDone. Finish and Leave are the two ways to kDone, and both post the ended_ call. The
 * keyboard is a second connection with its own turn counter, held by one page at a time.
 */
#include "tools/owls_web/node_hub.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/host/cp437.h"
#include "platform/host/log.h"
#include "tools/owls_sysop/console_client.h"
#include "tools/owls_web/public_view.h"

namespace owls::web {
namespace {

using Json = nlohmann::json;

// The name the node shows for a connection, then how it attaches: 'W' to
// watch, 'A' for the keyboard; the size drawn for (0 by 0: nothing).
std::string Greeting(const std::string& name, char how, int rows, int cols) {
  // The length travels in a single byte, so the name is cut at 255. Rows and columns take two
  // bytes each, high byte first: 300 would go as 1 and 44.
  const std::string shown = name.substr(0, 255);
  return std::string{'N', char(shown.size())} + shown +
         std::string{how, char(rows >> 8), char(rows & 255), char(cols >> 8), char(cols & 255)};
}

// The last line of what the node sent after its end: how it ended.
std::string LastLine(const std::string& after) {
  // Trailing line ends go first, or the last line would come out empty. "bye\r\nhung up\r\n" gives
  // "hung up"; a text without a line break is used whole.
  std::string text = after;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.find_last_of("\r\n");
  return host::OneLine(nl == std::string::npos ? text : text.substr(nl + 1));
}

}  // namespace

std::string ScreenMessage(const ScreenGrid& grid, const std::vector<int>& rows) {
  Json d = Json::array();
  std::vector<uint8_t> cells(ScreenGrid::kCols * 2);
  for (int row : rows) {
    // A row number beyond the grid's present height is skipped, not read.
    if (row >= grid.Rows()) continue;
    for (int col = 0; col < ScreenGrid::kCols; ++col) {
      // Character and attribute lie side by side, so column 3 fills bytes 6 and 7. The one buffer
      // is overwritten for each row.
      grid.Cell(row, col, cells[col * 2], cells[col * 2 + 1]);
    }
    // The row as the .html dump draws it, so a page and a dump never differ.
    d.push_back({row, ScreenRowsHtml(cells.data(), 1, ScreenGrid::kCols)});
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
      socket_(io),
      keyboard_(io) {}

void NodeHub::Start() {
  // Connecting may wait up to the node's answer time: not on this thread.
  // The hub may be gone by the answer; the server's loop is not.
  boost::asio::post(slow_, [&io = io_, self = weak_from_this(), path = path_] {
    std::string why;
    const int fd =
        sysop::OpenConsole(path, Greeting("web", 'W', ScreenGrid::kRows, ScreenGrid::kCols), why);
    boost::asio::post(io, [self, fd, why] {
      if (auto hub = self.lock()) {
        hub->Attached(fd, why);
      } else if (fd >= 0) {
        // With the hub gone, this callback is the descriptor's last owner, so it has to close it.
        close(fd);
      }
    });
  });
}

NodeHub::~NodeHub() {
  boost::system::error_code ignored;
  socket_.close(ignored);
  keyboard_.close(ignored);
}

void NodeHub::Attached(int fd, const std::string& why) {
  // The last page may have left while the connection was being made. Leave has then set kDone, and
  // the new descriptor is closed instead of reviving the hub.
  if (state_ != State::kAttaching) {
    if (fd >= 0) close(fd);
    return;
  }
  if (fd < 0) {
    Finish(Json{{"t", "refused"}, {"text", "node " + std::to_string(node_) + ": " + why}}.dump());
    return;
  }
  // From here socket_ owns the descriptor and closes it.
  socket_.assign(boost::asio::local::stream_protocol(), fd);
  state_ = State::kAttached;
  Read();
}

void NodeHub::Read() {
  socket_.async_read_some(
      boost::asio::buffer(buffer_),
      [self = shared_from_this()](boost::system::error_code error, size_t n) {
        // The handler's shared pointer keeps the hub alive while a read is pending. Closing the
        // socket ends that read with an error, and a hub already done must neither draw nor report
        // a second end.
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

// A zero byte ends the drawing, and whatever follows it is closing text kept for LastLine. Of the
// 7 bytes "abc", zero, "bye", drawn is 3, so the grid gets "abc" and after_ gets the 7 - 3 - 1 = 3
// bytes behind the zero. Later reads find kEnding and are appended whole, without another search.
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
  // TellKeyboard stores the title it sends, so an unchanged title is not sent again with each
  // drawing.
  if (grid_.Title() != title_) TellKeyboard();
  if (nul != nullptr) {
    state_ = State::kEnding;
    after_.append(nul + 1, size - drawn - 1);
  }
}

void NodeHub::Broadcast(const std::string& text) {
  auto message = std::make_shared<const std::string>(text);
  std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
  // The loop runs over a copy, so a Send that leads to Join or Leave cannot invalidate it. The
  // pages share one message string.
  for (const auto& w : std::vector(watchers_)) {
    if (auto watcher = w.lock()) watcher->Send(message);
  }
}

void NodeHub::TellKeyboard() {
  std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
  title_ = grid_.Title();
  // The node's own word on who holds it, unless a page was just refused.
  const std::string said = refusal_.empty() ? title_ : refusal_;
  // The title is compared as exact text, so any other wording counts as somebody holding the
  // keyboard.
  const bool free = said.empty() || said == "nobody holds the keyboard";
  for (const auto& w : std::vector(watchers_)) {
    if (auto watcher = w.lock()) {
      const bool mine = watcher.get() == holder_;
      watcher->Send(std::make_shared<const std::string>(Json{
          {"t", "keyboard"},
          {"mine", mine},
          {"free", !mine && free && taking_ == nullptr},
          {"text", mine ? "" : said}}.dump()));
    }
  }
}

void NodeHub::Finish(const std::string& message) {
  if (state_ == State::kDone) return;
  // Sent before the state changes and the list is emptied, since afterwards nobody is left to
  // receive it.
  Broadcast(message);
  state_ = State::kDone;
  boost::system::error_code ignored;
  socket_.close(ignored);
  DropKeyboard();
  watchers_.clear();
  // Told after this call's caller is done with the hub.
  boost::asio::post(io_, [self = shared_from_this()] { self->ended_(self.get()); });
}

void NodeHub::Join(const std::shared_ptr<Watcher>& watcher) {
  if (state_ == State::kDone) return;
  watchers_.push_back(watcher);
  std::vector<int> all;
  for (int row = 0; row < grid_.Rows(); ++row) all.push_back(row);
  // A page that joins while the hub is still connecting gets only the keyboard message. Its first
  // rows come from Drawn.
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
  // taking_ and holder_ are bare pointers used only for comparison, so they are cleared before the
  // page can go away. An answer still on its way then fails the test in KeyboardTaken, which
  // closes its descriptor.
  if (taking_ == watcher) taking_ = nullptr;
  if (holder_ == watcher) DropKeyboard();
  // Nobody watches: the connections close, and the session goes on.
  if (watchers_.empty() && state_ != State::kDone) {
    state_ = State::kDone;
    boost::system::error_code ignored;
    socket_.close(ignored);
    boost::asio::post(io_, [self = shared_from_this()] { self->ended_(self.get()); });
  }
}

void NodeHub::Take(const std::shared_ptr<Watcher>& watcher) {
  if (holder_ != nullptr || taking_ != nullptr || state_ != State::kAttached) return;
  // Set before the job is posted, so a second Take is ignored until the answer to this one is in.
  taking_ = watcher.get();
  refusal_.clear();
  boost::asio::post(slow_, [&io = io_, self = weak_from_this(), path = path_,
                            name = watcher->Name(), taker = watcher.get()] {
    std::string why;
    const int fd = sysop::OpenConsole(path, Greeting(name, 'A', 0, 0), why);
    boost::asio::post(io, [self, taker, fd, why] {
      if (auto hub = self.lock()) {
        hub->KeyboardTaken(taker, fd, why);
      } else if (fd >= 0) {
        close(fd);
      }
    });
  });
}

void NodeHub::KeyboardTaken(const Watcher* watcher, int fd, const std::string& why) {
  // The page left, or the hub is done, while the node was asked.
  if (taking_ != watcher || state_ != State::kAttached) {
    if (fd >= 0) close(fd);
    if (taking_ == watcher) taking_ = nullptr;
    return;
  }
  taking_ = nullptr;
  if (fd < 0) {
    // The refusal is set for this one round of messages only. The next round carries the node's
    // title again.
    refusal_ = why;
    TellKeyboard();
    refusal_.clear();
    return;
  }
  keyboard_.assign(boost::asio::local::stream_protocol(), fd);
  holder_ = watcher;
  ++keyboard_turn_;
  TellKeyboard();
  ReadKeyboard();
}

// The keyboard's connection draws nothing; its end is the keyboard's.
void NodeHub::ReadKeyboard() {
  // Reading serves only to notice the end of the connection. Each read carries the turn it began
  // in: a first take makes it 1, giving back makes it 2, the next take 3. The aborted read of turn
  // 1 may report late, and without the comparison it would drop the keyboard of turn 3.
  keyboard_.async_read_some(
      boost::asio::buffer(keyboard_buffer_),
      [self = shared_from_this(), turn = keyboard_turn_](boost::system::error_code error, size_t) {
        if (turn != self->keyboard_turn_) return;  // a keyboard given up since
        if (!error) {
          self->ReadKeyboard();
        } else if (self->holder_ != nullptr) {
          self->DropKeyboard();
          self->TellKeyboard();
        }
      });
}

void NodeHub::DropKeyboard() {
  boost::system::error_code ignored;
  keyboard_.close(ignored);
  holder_ = nullptr;
  ++keyboard_turn_;
}

void NodeHub::Give(const Watcher* watcher) {
  if (holder_ != watcher) return;
  DropKeyboard();
  TellKeyboard();
}

void NodeHub::Keys(const Watcher* watcher, const std::string& bytes) {
  if (watcher != holder_ || !keyboard_.is_open()) return;
  // A frame is 'K', one length byte and at most 255 bytes of keys, so 600 bytes go out as 255, 255
  // and 90. MSG_NOSIGNAL keeps a connection closed by the node from raising SIGPIPE; ReadKeyboard
  // is what notices the close.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const std::string chunk = bytes.substr(at, 255);
    const std::string frame = std::string{'K', char(chunk.size())} + chunk;
    // A few bytes a key: the socket's buffer takes them at once.
    [[maybe_unused]] ssize_t sent =
        send(keyboard_.native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

}  // namespace owls::web
