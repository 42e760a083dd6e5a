/*
 * Runs a headless Chromium on two socket pairs and drives one current page at a time by NUL-ended
 * JSON messages. Command sends a numbered request and reads through NextMessage until its answer
 * comes, storing events it meets in events_, where AwaitEvent looks before reading further. Open
 * creates a page and makes its session current; the page calls then act on session_ until Switch
 * or another Open changes it. Failed commands return null and leave the reason in error_, which a
 * later success does not clear.
 */
#include "tests/support/headless_browser.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/support/run_program.h"

namespace owls::testing {

namespace {

// Long enough for a loaded machine; only a browser that hangs meets it.
constexpr int kPatienceMs = 60000;

// Base64 as the protocol carries binary data; empty when it is malformed.
std::string DecodeBase64(const std::string& text) {
  // Each character adds six bits, and a byte is taken off the top whenever eight are pending.
  // "TQ==" brings 19 and 16, so 19 << 6 | 16 = 1232; shifted right by the 4 bits left over it is
  // 77, "M", and those 4 are dropped.
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+' || c == '/') {
      value = c == '+' ? 62 : 63;
    } else if (c == '=') {
      break;
    } else {
      // Line breaks count as malformed too, and the part decoded so far is thrown away.
      return "";
    }
    bits = bits << 6 | value;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

}  // namespace

HeadlessBrowser::HeadlessBrowser(const std::string& chromium, const std::string& dir,
                                 const std::vector<std::string>& extra) {
  // Must exist before the start, as it becomes HOME and holds the profile.
  std::filesystem::create_directories(dir);
  // Socket pairs rather than pipes, so that a browser gone is an error to
  // send, not a SIGPIPE that ends the test.
  int to_browser[2], from_browser[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_browser) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from_browser) != 0) {
    std::abort();
  }
  ProgramRun run;
  run.args = {chromium,
              "--headless",
              "--remote-debugging-pipe",
              "--disable-gpu",
              "--no-first-run",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--hide-scrollbars",
              "--user-data-dir=" + dir + "/profile"};
  // Its sandbox needs user namespaces that root in a container lacks.
  if (geteuid() == 0) run.args.push_back("--no-sandbox");
  run.args.insert(run.args.end(), extra.begin(), extra.end());
  run.env = CleanEnvironment();
  run.env["HOME"] = dir;
  // The browser gets end 0 of the command pair and end 1 of the answer pair, under the numbers its
  // pipe switch expects.
  run.fds_as = {{to_browser[0], 3}, {from_browser[1], 4}};
  program_ = std::make_unique<StartedProgram>(run);
  close(to_browser[0]);
  // With a copy of this end still open here, a read of the answers would not end when the browser
  // goes.
  close(from_browser[1]);
  commands_ = to_browser[1];
  answers_ = from_browser[0];
}

HeadlessBrowser::~HeadlessBrowser() {
  // Asked while the descriptors are still open; they are closed before Wait so that the browser
  // also sees its command line end.
  Command("Browser.close", nlohmann::json::object(), true);
  close(commands_);
  close(answers_);
  program_->Wait();
}

// Takes one message off the front of unread_ and leaves what follows its NUL for the next call.
// Null means time ran out or the browser has gone. Text that does not parse gives a discarded
// value, which is no object either, so callers test is_object() for both.
nlohmann::json HeadlessBrowser::NextMessage() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  for (size_t end; (end = unread_.find('\0')) == std::string::npos;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{answers_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return nullptr;
    char buf[65536];
    const ssize_t n = read(answers_, buf, sizeof buf);
    if (n <= 0) return nullptr;
    unread_.append(buf, n);
  }
  const size_t end = unread_.find('\0');
  nlohmann::json message = nlohmann::json::parse(unread_.substr(0, end), nullptr, false);
  unread_.erase(0, end + 1);
  return message;
}

nlohmann::json HeadlessBrowser::Command(const std::string& method, const nlohmann::json& params,
                                        bool to_browser) {
  nlohmann::json command = {{"id", ++last_id_}, {"method", method}, {"params", params}};
  if (!to_browser) command["sessionId"] = session_;
  const std::string text = command.dump() + '\0';
  // A blocking socket normally takes the whole text, so a short count is treated as a failure and
  // not resumed. MSG_NOSIGNAL makes a closed peer an error return.
  if (send(commands_, text.data(), text.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(text.size())) {
    error_ = method + ": the browser takes no command";
    return nullptr;
  }
  for (;;) {
    nlohmann::json message = NextMessage();
    if (!message.is_object()) {
      error_ = method + ": no answer";
      return nullptr;
    }
    if (!message.contains("id")) {
      // Kept, since an event may arrive ahead of the answer being waited for and AwaitEvent would
      // otherwise miss it.
      events_.push_back(std::move(message));
      continue;
    }
    // A late answer to an earlier command that was given up on; dropping it keeps answers matched
    // to their commands.
    if (message["id"] != last_id_) continue;
    if (message.contains("error")) {
      error_ = method + ": " + message["error"].dump();
      return nullptr;
    }
    return message["result"];
  }
}

// Walks the stored events from the oldest and reads more when they run out. A match is not
// removed, so a second wait for the same method succeeds at once unless events_ is cleared
// between. The patience applies to each message, not to the whole wait.
bool HeadlessBrowser::AwaitEvent(const std::string& method) {
  for (size_t seen = 0;; ++seen) {
    while (seen >= events_.size()) {
      nlohmann::json message = NextMessage();
      if (!message.is_object()) {
        error_ = "no " + method;
        return false;
      }
      // No command is waiting at this point, so a message with an id is a stale answer and is
      // dropped.
      if (!message.contains("id")) events_.push_back(std::move(message));
    }
    const nlohmann::json& event = events_[seen];
    if (event.value("method", "") == method && event.value("sessionId", "") == session_) {
      return true;
    }
  }
}

bool HeadlessBrowser::Open(const std::string& url, int width, int height) {
  // Starting blank lets page events and the viewport be set up before url loads; otherwise the
  // load event could pass unseen.
  const nlohmann::json target = Command("Target.createTarget", {{"url", "about:blank"}}, true);
  if (target.is_null()) return false;
  const nlohmann::json attached =
      Command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, true);
  if (attached.is_null()) return false;
  session_ = attached.value("sessionId", "");
  targets_[session_] = target["targetId"];
  if (Command("Page.enable", nlohmann::json::object()).is_null() ||
      Command("Emulation.setDeviceMetricsOverride",
              {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}})
          .is_null()) {
    return false;
  }
  const nlohmann::json navigated = Command("Page.navigate", {{"url", url}});
  if (navigated.is_null()) return false;
  // A failed load, such as a refused connection, is still a successful command, so it has to be
  // looked for in the result.
  if (navigated.contains("errorText")) {
    error_ = url + ": " + navigated["errorText"].get<std::string>();
    return false;
  }
  // The answer comes when the page is committed: no event before it is the page's.
  events_.clear();
  return AwaitEvent("Page.loadEventFired") &&
         Evaluate("document.fonts.ready.then(() => true)") == true;
}

nlohmann::json HeadlessBrowser::Evaluate(const std::string& expression) {
  const nlohmann::json result =
      Command("Runtime.evaluate",
              {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
  if (result.is_null()) return nullptr;
  // A script that throws is also a successful command, with the exception in its result.
  if (result.contains("exceptionDetails")) {
    error_ = expression + ": " + result["exceptionDetails"].dump();
    return nullptr;
  }
  // undefined carries no "value" and gives null as a failure does, but leaves error_ untouched.
  return result["result"].value("value", nlohmann::json());
}

// session_ still names the closed page afterwards, so Switch or Open must come before the next
// page call.
void HeadlessBrowser::Close() {
  Command("Target.closeTarget", {{"targetId", targets_[session_]}}, true);
  targets_.erase(session_);
}

bool HeadlessBrowser::WaitFor(const std::string& expression, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  do {
    // Truthy values become true. A failing expression gives null and is simply tried again, though
    // it leaves its reason in error_.
    if (Evaluate("!!(" + expression + ")") == true) return true;
    usleep(10000);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void HeadlessBrowser::Press(const std::string& key, int modifiers) {
  // The DOM code and Windows key code a keyboard gives with the key.
  std::string code;
  // A single byte stands for itself unless a case below replaces it: "F12" gives 111 + 12 = 123,
  // and "k" gives "KeyK" with 107 - 32 = 75.
  int windows = key.size() == 1 ? static_cast<unsigned char>(key[0]) : 0;
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    code = key;
    windows = 111 + std::stoi(key.substr(1));
  } else if (key == "Enter" || key == "Escape" || key == "Backspace") {
    code = key;
    windows = key == "Enter" ? 13 : key == "Escape" ? 27 : 8;
  } else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    code = std::string("Key") + static_cast<char>(key[0] - 32);
    windows = key[0] - 32;
  }
  nlohmann::json down = {{"type", key.size() == 1 ? "keyDown" : "rawKeyDown"},
                         {"key", key},
                         {"code", code},
                         {"windowsVirtualKeyCode", windows},
                         {"modifiers", modifiers}};
  // The text is what gets typed; named keys other than Enter send none.
  if (key.size() == 1) down["text"] = key;
  if (key == "Enter") down["text"] = "\r";
  Command("Input.dispatchKeyEvent", down);
  Command("Input.dispatchKeyEvent", {{"type", "keyUp"},
                                     {"key", key},
                                     {"code", code},
                                     {"windowsVirtualKeyCode", windows},
                                     {"modifiers", modifiers}});
}

nlohmann::json HeadlessBrowser::Cookies(const std::string& url) {
  const nlohmann::json got = Command("Network.getCookies", {{"urls", {url}}});
  // A failed command looks like no cookies, so callers can loop over the result; error_ tells the
  // two apart.
  return got.is_null() ? nlohmann::json::array() : got.value("cookies", nlohmann::json::array());
}

std::string HeadlessBrowser::Screenshot() {
  const nlohmann::json shot = Command("Page.captureScreenshot", {{"format", "png"}});
  return shot.is_null() ? "" : DecodeBase64(shot.value("data", ""));
}

}  // namespace owls::testing
