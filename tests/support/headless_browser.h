// Debian's headless Chromium driven over its DevTools protocol on a pair of
// descriptors (--remote-debugging-pipe: commands in on fd 3, answers and
// events out on fd 4, each a JSON text ended by a NUL): a page opened at a viewport
// of its own size, expressions evaluated in it, its screenshot; several
// pages at once, keys pressed in one, its cookies.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/caller_line.h"

namespace owls::testing {

class HeadlessBrowser {
 public:
  // Starts chromium with nothing fetched, HOME and the profile in dir, and
  // the extra switches.
  HeadlessBrowser(const std::string& chromium, const std::string& dir,
                  const std::vector<std::string>& extra = {});
  // Closes the browser.
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Opens url in a new page of width x height CSS pixels, one device pixel
  // each, and waits until it is loaded and its fonts are ready.
  bool Open(const std::string& url, int width, int height);
  // The value of a JavaScript expression in the page, a promise awaited;
  // null when it failed (error() says why).
  nlohmann::json Evaluate(const std::string& expression);
  // The viewport as PNG bytes; empty when it failed.
  std::string Screenshot();

  const std::string& error() const { return error_; }

  // The page Open opened last, or Switch chose: the one the calls act on.
  const std::string& page() const { return session_; }
  void Switch(const std::string& page) { session_ = page; }
  // Closes the page, as a reader closes a tab.
  void Close();
  // Whether the expression came true within the time, looked at every 10 ms.
  bool WaitFor(const std::string& expression, double seconds = 10);
  // A key pressed and let go in the page's focused element: a DOM key name
  // ("F1", "Enter", "a"), with modifiers (1 Alt, 2 Ctrl, 8 Shift).
  void Press(const std::string& key, int modifiers = 0);
  // The browser's cookies for url, as the protocol gives them.
  nlohmann::json Cookies(const std::string& url);

 private:
  // Sends a command (to the page's session unless to_browser) and returns
  // its result; null with error_ set on an error or when no answer came.
  nlohmann::json Command(const std::string& method, const nlohmann::json& params,
                         bool to_browser = false);
  // The next message from the browser; null after the patience ran out.
  nlohmann::json NextMessage();
  // Waits for the page's event of that method, also among those already read.
  bool AwaitEvent(const std::string& method);

  std::unique_ptr<StartedProgram> program_;
  int commands_ = -1, answers_ = -1;  // our ends of fd 3 and fd 4
  std::string unread_;                // bytes of a message not yet whole
  std::vector<nlohmann::json> events_;
  int last_id_ = 0;
  std::string session_;
  std::map<std::string, std::string> targets_;  // of each page's session
  std::string error_;
};

}  // namespace owls::testing
