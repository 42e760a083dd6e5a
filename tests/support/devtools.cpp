/*
 * Starts a headless Chromium as a child process in a group of its own and exchanges NUL-ended JSON
 * texts with it over two pipes. The public actions end in Call, which numbers a command, writes it
 * and lets Await read until the answer with that number comes; events and other answers are
 * dropped on the way. Open hands out a session string that the caller passes back to act on that
 * tab, and targets_ keeps the target id needed to close it. Browser failures come back as an
 * object with "error", not as exceptions.
 */
#include "tests/support/devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The limit for one whole Await, however many reads it takes.
constexpr double kAnswerSeconds = 30;

// The DOM key's code and Windows key code, as a keyboard would give them.
struct KeyCodes {
  std::string code;
  int windows = 0;
};

// "F5" gives 111 + 5 = 116. A small letter is turned into its capital by taking 32 off: "a" gives
// "KeyA" and 65. Other single bytes keep their own value with no code, and unlisted longer names
// give 0.
KeyCodes CodesOf(const std::string& key) {
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    return {key, 111 + std::stoi(key.substr(1))};
  }
  if (key == "Enter") return {"Enter", 13};
  if (key == "Escape") return {"Escape", 27};
  if (key == "Backspace") return {"Backspace", 8};
  if (key == "PageUp") return {"PageUp", 33};
  if (key == "PageDown") return {"PageDown", 34};
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    return {std::string("Key") + static_cast<char>(key[0] - 32), key[0] - 32};
  }
  return {"", key.size() == 1 ? static_cast<unsigned char>(key[0]) : 0};
}

}  // namespace

Browser::Browser(const std::string& profile_dir, const std::vector<std::string>& extra) {
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the browser; the copies that dup2 makes at 3 and
  // 4 do not inherit the flag and so survive execv.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {FindProgram("chromium"),
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile_dir,
                                   "about:blank"};
  // Its sandbox needs user namespaces that root in a container lacks.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = fork();
  if (pid_ == 0) {
    // As leader of its own group, the child can be killed through -pid_ together with the helper
    // processes it starts.
    setpgid(0, 0);
    // Out of the way of 3 and 4 first, which the pipes may be themselves.
    const int commands = fcntl(in[0], F_DUPFD, 10), answers = fcntl(out[1], F_DUPFD, 10);
    dup2(commands, 3);
    dup2(answers, 4);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("HOME", profile_dir.c_str(), 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  close(in[0]);
  // If this process kept a write end, read in Await would never report end of file after the
  // browser died.
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (pid_ < 0) return;
  // Doubles as the wait for start-up. On failure the group is killed and pid_ goes back to -1, so
  // that Started() is false and the destructor sends nothing.
  if (Call("Browser.getVersion").contains("error")) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

Browser::~Browser() {
  if (pid_ > 0) {
    Call("Browser.close");
    // Up to 200 rounds of 10 ms, about two seconds, for an orderly exit before the whole group is
    // killed.
    for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, WNOHANG);
  }
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
}

Json Browser::Call(const std::string& method, const Json& params, const std::string& session) {
  const int id = next_id_++;
  Json command = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) command["sessionId"] = session;
  std::string text = command.dump();
  // dump() escapes control characters, so this NUL is the only one in the text and marks its end.
  text += '\0';
  // A pipe may take only part of a long command, so writing goes on from where it stopped.
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = write(to_, text.data() + at, text.size() - at);
    if (n <= 0) return {{"error", "the browser does not take commands"}};
    at += n;
  }
  return Await(id);
}

// Each pass first uses up the whole messages in pending_, then waits for more bytes; a partial
// message stays for the next read. The deadline is fixed on entry, so a stream of events cannot
// extend it.
Json Browser::Await(int id) {
  const auto until = Clock::now() + std::chrono::duration<double>(kAnswerSeconds);
  for (;;) {
    for (size_t nul; (nul = pending_.find('\0')) != std::string::npos;) {
      const Json message = Json::parse(pending_.substr(0, nul), nullptr, false);
      pending_.erase(0, nul + 1);
      // Events carry no id and read as -1, which matches no command since ids start at 1. Text
      // that does not parse is no object and is skipped too.
      if (message.is_object() && message.value("id", -1) == id) {
        if (message.contains("error")) return {{"error", message["error"]}};
        return message.value("result", Json::object());
      }
    }
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{from_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return {{"error", "no answer from the browser"}};
    char buffer[65536];
    const ssize_t n = read(from_, buffer, sizeof buffer);
    if (n <= 0) return {{"error", "the browser has gone"}};
    pending_.append(buffer, n);
  }
}

std::string Browser::Open(const std::string& url) {
  const Json target = Call("Target.createTarget", {{"url", url}});
  if (!target.contains("targetId")) return "";
  const Json attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  const std::string session = attached.value("sessionId", "");
  if (session.empty()) return session;
  targets_[session] = target["targetId"];
  WaitFor(session, "document.readyState === 'complete'");
  return session;
}

void Browser::Close(const std::string& session) {
  // The protocol closes by target, not by session. For an unknown session the lookup adds an empty
  // entry, which the erase removes again.
  Call("Target.closeTarget", {{"targetId", targets_[session]}});
  targets_.erase(session);
}

Json Browser::Eval(const std::string& session, const std::string& expression) {
  const Json r =
      Call("Runtime.evaluate",
           {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
  if (r.contains("exceptionDetails")) return {{"error", r["exceptionDetails"]}};
  // The outer "result" describes the value and the inner "value" holds it; undefined has none and
  // becomes null. Without a "result", r is the error object from Call and is passed on.
  return r.contains("result") ? r["result"].value("value", Json()) : r;
}

bool Browser::WaitFor(const std::string& session, const std::string& expression, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    // The double negation turns any truthy value into true. An error object is not equal to true,
    // so a script that throws counts as not yet, and the expression is tried at least once even
    // with zero seconds.
    if (Eval(session, "!!(" + expression + ")") == Json(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < until);
  return false;
}

void Browser::Press(const std::string& session, const std::string& key, int modifiers) {
  const KeyCodes codes = CodesOf(key);
  Json down = {{"type", key.size() == 1 ? "keyDown" : "rawKeyDown"},
               {"key", key},
               {"code", codes.code},
               {"windowsVirtualKeyCode", codes.windows},
               {"modifiers", modifiers}};
  if (key.size() == 1) down["text"] = key;
  // The one named key here that carries text; the others go out as bare key events.
  if (key == "Enter") down["text"] = "\r";
  Call("Input.dispatchKeyEvent", down, session);
  Call("Input.dispatchKeyEvent",
       {{"type", "keyUp"},
        {"key", key},
        {"code", codes.code},
        {"windowsVirtualKeyCode", codes.windows},
        {"modifiers", modifiers}},
       session);
}

}  // namespace owls::testing
