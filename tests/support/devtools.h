// Debian's Chromium, headless, driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands in on fd 3, answers and events out on
// fd 4, each a JSON text ended by NUL). A tab is a session of its own.
#pragma once

#include <sys/types.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace owls::testing {

class Browser {
 public:
  // Starts chromium with a profile in profile_dir and the extra switches;
  // Started() tells whether it came up.
  explicit Browser(const std::string& profile_dir, const std::vector<std::string>& extra = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool Started() const { return pid_ > 0; }

  // A command's result; {"error": ...} when it failed or no answer came.
  nlohmann::json Call(const std::string& method,
                      const nlohmann::json& params = nlohmann::json::object(),
                      const std::string& session = "");

  // A new tab at url, loaded; its session.
  std::string Open(const std::string& url);
  // The tab closed, as a sysop closes it.
  void Close(const std::string& session);
  // The value of a script's expression in the tab (a promise awaited).
  nlohmann::json Eval(const std::string& session, const std::string& expression);
  // Whether the expression came true within the time, looked at every 10 ms.
  bool WaitFor(const std::string& session, const std::string& expression, double seconds = 10);
  // A key pressed and let go in the tab's focused element: a DOM key name
  // ("F1", "Enter", "a"), with modifiers (1 Alt, 2 Ctrl, 8 Shift).
  void Press(const std::string& session, const std::string& key, int modifiers = 0);

 private:
  nlohmann::json Await(int id);
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_id_ = 1;
  std::string pending_;
  std::map<std::string, std::string> targets_;  // of each session
};

}  // namespace owls::testing
