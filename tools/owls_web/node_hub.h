// One node's console as owls-web holds it for the pages that watch it: a
// watcher's connection to the node's socket (tools/owls_sysop/
// console_client.h), the node's cells kept by a ScreenGrid, the watching
// pages, and, while one of them holds the keyboard, a keyboard connection
// of its own that draws nothing. Connected while a page watches; leaving
// leaves the session running.
#pragma once

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>
//
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/owls_web/screen_grid.h"

namespace owls::web {

// A page that watches: it takes messages (JSON texts) and has a name the
// node shows the others while it holds the keyboard.
class Watcher {
 public:
  virtual ~Watcher() = default;
  virtual void Send(std::shared_ptr<const std::string> message) = 0;
  virtual std::string Name() const = 0;
};

// The screen's rows as a message: {"t":"screen","rows":R,"cursor":[r,c,v],
// "d":[[row,HTML],...]}, each row's HTML as the .html dump writes it.
std::string ScreenMessage(const ScreenGrid& grid, const std::vector<int>& rows);

class NodeHub : public std::enable_shared_from_this<NodeHub> {
 public:
  // `ended` is called once the hub has nothing more to do (the node ended,
  // refused, or the last page left).
  NodeHub(boost::asio::io_context& io, boost::asio::thread_pool& slow, std::string path, int node,
          std::function<void(NodeHub*)> ended);
  ~NodeHub();

  // Connects, on the slow pool; once it is owned by a shared pointer.
  void Start();
  bool Done() const { return state_ == State::kDone; }

  void Join(const std::shared_ptr<Watcher>& watcher);
  void Leave(const Watcher* watcher);
  void Take(const std::shared_ptr<Watcher>& watcher);
  void Give(const Watcher* watcher);
  // Keys from the holder only.
  void Keys(const Watcher* watcher, const std::string& bytes);

 private:
  enum class State { kAttaching, kAttached, kEnding, kDone };
  void Attached(int fd, const std::string& why);
  void KeyboardTaken(const Watcher* watcher, int fd, const std::string& why);
  void ReadKeyboard();
  void DropKeyboard();
  void Read();
  void Drawn(const char* data, size_t size);
  void Broadcast(const std::string& message);
  void TellKeyboard();
  void Finish(const std::string& message);

  boost::asio::io_context& io_;
  boost::asio::thread_pool& slow_;
  std::string path_;
  int node_;
  std::function<void(NodeHub*)> ended_;
  boost::asio::local::stream_protocol::socket socket_, keyboard_;
  ScreenGrid grid_;
  std::vector<std::weak_ptr<Watcher>> watchers_;
  const Watcher* holder_ = nullptr;  // the page whose keyboard connection is open
  const Watcher* taking_ = nullptr;  // the page whose keyboard connection is on its way
  std::string refusal_;              // why the node would not give the keyboard
  std::string title_;                // as last told to the pages
  int keyboard_turn_ = 0;            // which keyboard connection a read belongs to
  State state_ = State::kAttaching;
  std::string after_;  // what the node sent after its session's end
  std::array<char, 16384> buffer_;
  std::array<char, 512> keyboard_buffer_;
};

}  // namespace owls::web
