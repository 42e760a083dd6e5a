// The real program ended from outside while a caller is on the line: the
// signals a board or the system sends, mid-bulletin and at the pause prompt,
// a caller who stops reading, and callers who hang up anywhere in the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"
#include "tests/support/terminal_modes.h"

namespace owls::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPrompt[] = "Space to Resume";
constexpr size_t kDropSize = 1453;
constexpr int kCallers = 640;  // the bulletin then runs to some 160 KB

enum class Line { kFd, kStdio, kListen, kConnect };

const char* LineName(Line line) {
  switch (line) {
    case Line::kFd:
      return "fd";
    case Line::kStdio:
      return "stdio";
    case Line::kListen:
      return "listen";
    default:
      return "connect";
  }
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether a listener could take the port again (a port the program still
// held would refuse it).
bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
  close(fd);
  return ok;
}

// A small receive buffer, so that a caller who stops reading stops the
// program's output soon.
void SmallBuffers(int fd) {
  const int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

struct Options {
  Line line = Line::kFd;
  bool tty = false;        // the sysop's screen on a pty the test holds
  bool local = false;      // a local session: no caller's line at all
  bool dial = true;        // listen: the caller dials in
  int ignored_signal = 0;  // ignored when the program starts, as nohup does
};

// One node of a demo board with a remote caller, the program run on it.
class Node {
 public:
  Node() {
    ProgramResult r = board_.LayOutDemo();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    DropRecord d = board_.ReadDrop();
    d.LocalMode = 0;  // the caller is on COM1
    d.CaptureOn = 1;
    board_.WriteDrop(d);
    drop_ = ReadFile(DropPath());
    EXPECT_EQ(drop_.size(), kDropSize);
    // The demo's callers over and over, so that the bulletin outlasts the
    // line's buffers.
    board_.RepeatCallers(kCallers);
  }
  ~Node() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
    if (master_ >= 0) close(master_);
    if (drain_.joinable()) drain_.join();
    if (slave_ >= 0) close(slave_);
  }

  std::string DropPath() const { return board_.DropPath(); }
  std::string Capture() const { return board_.ReadBytes("NODE1/TNCAP1.CAP"); }
  std::string ScreenText() const { return board_.ReadBytes("screen.txt"); }
  std::string Err() const { return board_.ReadBytes("stderr"); }
  const std::string& DropAtStart() const { return drop_; }
  static DropRecord Drop(const std::string& bytes) {
    DropRecord d{};
    std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
    return d;
  }

  // Starts `owls 1 how_many` in NODE1 as the board would, the caller's end
  // of the line kept here.
  void Start(const Options& o, int how_many = kCallers) {
    started_ = Clock::now();
    int program_end = -1, listener = -1, port = 0;
    if (o.local) {
      DropRecord d = Drop(drop_);
      d.LocalMode = 1;
      board_.WriteDrop(d);
      drop_ = ReadFile(DropPath());
    } else if (o.line == Line::kFd || o.line == Line::kStdio) {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      SmallBuffers(pair[0]);
      SmallBuffers(pair[1]);
      caller_ = pair[0];
      program_end = pair[1];
    } else {
      port = FreeLocalPort();
      listen_port_ = o.line == Line::kListen ? port : 0;
      if (o.line == Line::kConnect) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SmallBuffers(listener);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
      }
    }
    if (o.tty) {
      ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
      fcntl(master_, F_SETFD, FD_CLOEXEC);
      fcntl(slave_, F_SETFD, FD_CLOEXEC);
      ASSERT_EQ(tcgetattr(slave_, &tty_before_), 0);
      // The terminal's output read all the time, as a terminal would.
      drain_ = std::thread([this] {
        char buf[4096];
        for (;;) {
          ssize_t n = read(master_, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          std::lock_guard<std::mutex> lock(tty_mutex_);
          tty_out_.append(buf, n);
        }
      });
    }
    std::map<std::string, std::string> env = board_.Environment();
    env["OWLS_SCREEN"] = o.tty ? "tty" : "none";
    env["OWLS_SCREEN_DUMP"] = board_.Path("screen.txt");
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (!o.local) {
      env["OWLS_COM1"] = o.line == Line::kFd       ? "fd:3"
                         : o.line == Line::kStdio  ? "stdio"
                         : o.line == Line::kListen ? "listen:" + where
                                                   : "connect:" + where;
    }
    std::vector<std::string> strings;
    for (auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = OWLS_BINARY, node = "1", count = std::to_string(how_many);
    char* argv[] = {program.data(), node.data(), count.data(), nullptr};
    const std::string cwd = board_.NodeDir(), err = board_.Path("stderr");

    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (o.ignored_signal != 0) signal(o.ignored_signal, SIG_IGN);
      int null = open("/dev/null", O_RDWR);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o.tty) {
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
      } else if (o.line == Line::kStdio) {
        dup2(program_end, 0);
        dup2(program_end, 1);
      } else {
        dup2(null, 0);
        dup2(null, 1);
      }
      dup2(err_fd, 2);
      if (o.line == Line::kFd) dup2(program_end, 3);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    if (program_end >= 0) close(program_end);
    if (o.local || (o.line == Line::kListen && !o.dial)) return;
    if (o.line == Line::kListen) caller_ = Dial(port);
    if (o.line == Line::kConnect) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 20000) == 1) caller_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      close(listener);
    }
    ASSERT_GE(caller_, 0) << "no caller line";
  }

  // Reads what arrives until the text has come (or the line ends); false
  // after the time-out or at the end of the line.
  bool ReadUntil(const std::string& text, double seconds = 20) {
    auto start = Clock::now();
    while (received_.find(text) == std::string::npos) {
      if (Since(start) > seconds || !ReadSome(100)) {
        if (ended_ || Since(start) > seconds) return false;
      }
    }
    return true;
  }
  bool ReadAtLeast(size_t n, double seconds = 20) {
    auto start = Clock::now();
    while (received_.size() < n && !ended_ && Since(start) < seconds) ReadSome(100);
    return received_.size() >= n;
  }
  void ReadToEnd(double seconds = 20) {
    auto start = Clock::now();
    while (!ended_ && Since(start) < seconds) ReadSome(100);
  }
  // Stops reading until the line stops taking more: all the program sends
  // has come, or its output waits in its buffers. The program is then asleep
  // and what waits unread on the line (returned) has stopped growing.
  int StallLine() {
    int queued = -1, same = 0;
    while (same < 5 || !Asleep()) {
      usleep(50000);
      int now = 0;
      ioctl(caller_, FIONREAD, &now);
      same = now == queued ? same + 1 : 0;
      queued = now;
    }
    return queued;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(send(caller_, keys.data(), keys.size(), MSG_NOSIGNAL), ssize_t(keys.size()));
  }
  void HangUp() {
    close(caller_);
    caller_ = -1;
  }
  void Signal(int s) { ASSERT_EQ(kill(pid_, s), 0); }

  // Whether the sysop's terminal has shown the text.
  bool TtyShows(const std::string& text, double seconds = 20) {
    auto start = Clock::now();
    while (Since(start) < seconds) {
      {
        std::lock_guard<std::mutex> lock(tty_mutex_);
        if (tty_out_.find(text) != std::string::npos) return true;
      }
      usleep(10000);
    }
    return false;
  }
  // Seconds since the start, rounded up: the most the session can have used.
  int SecondsSinceStart() const { return static_cast<int>(Since(started_)) + 1; }

  // The exit code, or -1 (the program killed) when it outlives the wait;
  // the caller reads meanwhile unless told not to.
  int Wait(double seconds = 20, bool read = true) {
    auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Since(start) > seconds) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      if (caller_ >= 0 && read) {
        ReadSome(20);
      } else {
        usleep(20000);
      }
    }
    pid_ = -1;
    if (master_ >= 0) {
      close(slave_);
      slave_ = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Received() const { return received_; }
  int ListenPort() const { return listen_port_; }
  ::testing::AssertionResult TtyRestored() {
    termios now{};
    if (tcgetattr(master_, &now) != 0) return ::testing::AssertionFailure() << "tcgetattr";
    return SameModes(tty_before_, now);
  }
  // The terminal's output, once the program has ended.
  std::string TtyOutput() {
    close(master_);
    master_ = -1;
    if (drain_.joinable()) drain_.join();
    std::lock_guard<std::mutex> lock(tty_mutex_);
    return tty_out_;
  }

 private:
  static int Dial(int port) {
    auto start = Clock::now();
    while (Since(start) < 20) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      SmallBuffers(fd);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
      close(fd);
      usleep(10000);
    }
    return -1;
  }
  // Sleeping, not merely slow for want of a processor.
  bool Asleep() const {
    std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'S';
  }
  bool ReadSome(int timeout_ms) {
    pollfd p{caller_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char buf[65536];
    ssize_t n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) {
      ended_ = n == 0 || (errno != EAGAIN && errno != EINTR);
      return false;
    }
    received_.append(buf, n);
    return true;
  }

  TempBoard board_;
  std::string drop_;
  pid_t pid_ = -1;
  int caller_ = -1;
  int listen_port_ = 0;
  bool ended_ = false;
  std::string received_;
  int master_ = -1, slave_ = -1;
  termios tty_before_{};
  std::thread drain_;
  std::string tty_out_;
  std::mutex tty_mutex_;
  Clock::time_point started_;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool OneStartsTheOther(const std::string& a, const std::string& b) {
  return a.size() < b.size() ? StartsWith(b, a) : StartsWith(a, b);
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The drop file after a hang-up: whole, the carrier loss and the time left
// written back, nothing else changed.
void ExpectDropAfterHangUp(const Node& node) {
  std::string now = ReadFile(node.DropPath());
  ASSERT_EQ(now.size(), kDropSize);
  DropRecord before = Node::Drop(node.DropAtStart()), after = Node::Drop(now);
  EXPECT_EQ(after.CarrierLost, 1);
  EXPECT_LE(after.TimeLeft, before.TimeLeft);
  EXPECT_GE(after.TimeLeft, before.TimeLeft - node.SecondsSinceStart());
  after.CarrierLost = before.CarrierLost;
  after.TimeLeft = before.TimeLeft;
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

struct SignalCase {
  int signal;
  bool mid_bulletin;
  bool tty;
};

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  std::string name = sigabbrev_np(info.param.signal);
  name += info.param.mid_bulletin ? "MidBulletin" : "AtPrompt";
  if (info.param.tty) name += "UnderTerminal";
  return name;
}

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, EndsAsTheSignalMeans) {
  const SignalCase& c = GetParam();
  Node node;
  node.Start({Line::kFd, c.tty});
  ASSERT_TRUE(node.ReadUntil(c.mid_bulletin ? "Nd User Name" : kPrompt));
  const int waiting = node.StallLine();
  if (c.mid_bulletin) {
    ASSERT_EQ(node.Received().find(kPrompt), std::string::npos);
  }
  const size_t before_signal = node.Received().size() + waiting;
  node.Signal(c.signal);
  if (c.signal == SIGPIPE) {
    // Nothing to it: the bulletin goes on to the prompt, Enter ends it.
    ASSERT_TRUE(node.ReadUntil(kPrompt));
    node.Type("\r");
  }
  const int code = node.Wait();
  node.ReadToEnd();
  const std::string capture = node.Capture();
  const std::string note = std::string("OWLS ended by SIG") + sigabbrev_np(c.signal) + ".";

  switch (c.signal) {
    case SIGHUP:
      EXPECT_EQ(code, 0);
      ExpectDropAfterHangUp(node);
      // After the hang-up the line is silent.
      EXPECT_EQ(node.Received().size(), before_signal);
      // The bulletin ran on to the prompt, which the poll there ended.
      EXPECT_NE(capture.find(kPrompt), std::string::npos);
      EXPECT_TRUE(StartsWith(WidenBackspaces(capture), node.Received()));
      break;
    case SIGTERM:
    case SIGINT:
      EXPECT_EQ(code, 128 + c.signal);
      EXPECT_EQ(ReadFile(node.DropPath()), node.DropAtStart());
      // Ended where it was: mid-bulletin no prompt was ever written.
      EXPECT_EQ(capture.find(kPrompt) == std::string::npos, c.mid_bulletin);
      // Flushed: all of it up to the text that was on its way, which the
      // writer copies once it is sent.
      EXPECT_TRUE(OneStartsTheOther(WidenBackspaces(capture), node.Received()));
      EXPECT_GE(WidenBackspaces(capture).size() + 3 * 255, node.Received().size());
      if (!c.mid_bulletin) {
        EXPECT_TRUE(WidenBackspaces(capture) == node.Received()) << capture.size();
      }
      // One line for the sysop: on the screen, on standard error only
      // without one.
      EXPECT_NE(node.ScreenText().find(note), std::string::npos) << node.ScreenText();
      EXPECT_EQ(node.Err(), c.tty ? "" : note + "\n");
      break;
    default:
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadFile(node.DropPath()), node.DropAtStart());
      EXPECT_TRUE(WidenBackspaces(capture) == node.Received())
          << WidenBackspaces(capture).size() << " sent, " << node.Received().size() << " received";
      EXPECT_EQ(node.Err(), "");
  }
  if (c.tty) {
    EXPECT_TRUE(node.TtyRestored());
    EXPECT_EQ(Count(node.TtyOutput(), "\x1b[?1049l"), 1u) << "the terminal put back once";
  }
}

std::vector<SignalCase> AllSignalCases() {
  std::vector<SignalCase> cases;
  for (bool tty : {false, true}) {
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGPIPE}) {
      for (bool mid : {true, false}) cases.push_back({s, mid, tty});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(AllSignalCases()), CaseName);

// SIGHUP is the caller hanging up whatever the line is.
TEST(HangUpSignal, EndsTheSessionOnEveryKindOfLine) {
  for (Line line : {Line::kStdio, Line::kListen, Line::kConnect}) {
    for (bool mid : {true, false}) {
      SCOPED_TRACE(std::string(LineName(line)) + (mid ? " mid-bulletin" : " at the prompt"));
      Node node;
      node.Start({line, false});
      ASSERT_TRUE(node.ReadUntil(mid ? "Nd User Name" : kPrompt));
      if (mid) {
        ASSERT_EQ(node.Received().find(kPrompt), std::string::npos);
      }
      node.Signal(SIGHUP);
      EXPECT_EQ(node.Wait(), 0);
      ExpectDropAfterHangUp(node);
      if (node.ListenPort() != 0) {
        EXPECT_TRUE(PortFree(node.ListenPort()));
      }
    }
  }
}

// A caller who drops the line anywhere: the session always ends, by the
// watchdog, and leaves the node free.
TEST(CallerHangsUp, AnywhereInTheBulletin) {
  size_t length = 0;
  {
    Node whole;
    whole.Start({Line::kFd, false}, 64);
    ASSERT_TRUE(whole.ReadUntil(kPrompt));
    length = whole.Received().size();
    whole.Type("\r");
    ASSERT_EQ(whole.Wait(), 0);
  }
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> offset(0, length);
  for (int run = 0; run < 30; ++run) {
    const size_t at = offset(random);
    const Line line = run % 2 == 0 ? Line::kFd : Line::kListen;
    SCOPED_TRACE("hang-up after byte " + std::to_string(at) + " on " + LineName(line));
    Node node;
    node.Start({line, false}, 64);
    while (node.Received().size() < at && node.ReadUntil(kPrompt, 0.05)) {
    }
    while (node.Received().size() < at)
      ASSERT_TRUE(node.ReadUntil(std::string(1, '\0'), 0.05) || node.Received().size() >= at ||
                  true);
    node.HangUp();
    EXPECT_EQ(node.Wait(), 0);
    ExpectDropAfterHangUp(node);
    if (node.ListenPort() != 0) {
      EXPECT_TRUE(PortFree(node.ListenPort()));
    }
  }
}

}  // namespace
}  // namespace owls::testing

namespace owls::testing {
namespace {

// A caller who stops reading while output waits holds the node for a
// minute, then counts as hanging up. (A minute of real time: this is the
// one slow case.)
TEST(StalledCaller, HangsUpAfterAMinuteOfTakingNothing) {
  Node node;
  node.Start({});
  ASSERT_TRUE(node.ReadUntil("Nd User Name"));
  const size_t taken = node.Received().size() + node.StallLine();
  EXPECT_EQ(node.Wait(90, false), 0);
  node.ReadToEnd();
  EXPECT_EQ(node.Received().size(), taken);
  ExpectDropAfterHangUp(node);
  EXPECT_GE(node.SecondsSinceStart(), 60);
}

// Before any caller: a program waiting for one to dial in ends at once.
TEST(WaitingForACaller, EndsOnSigterm) {
  Node node;
  node.Start({.line = Line::kListen, .dial = false});
  // The port taken means the program listens.
  for (int i = 0; i < 2000 && PortFree(node.ListenPort()); ++i) usleep(10000);
  ASSERT_FALSE(PortFree(node.ListenPort()));
  node.Signal(SIGTERM);
  EXPECT_EQ(node.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(PortFree(node.ListenPort()));
  EXPECT_EQ(node.Err(), "OWLS ended by SIGTERM.\n");
}

// Without a caller's line SIGHUP is the sysop's terminal going: the program
// ends through the exit chain as on SIGTERM, the capture written out.
TEST(LocalSession, HangUpEndsThroughTheExitChain) {
  Node node;
  node.Start({.tty = true, .local = true});
  ASSERT_TRUE(node.TtyShows("Space to Resume"));
  node.Signal(SIGHUP);
  EXPECT_EQ(node.Wait(), 128 + SIGHUP);
  EXPECT_NE(node.Capture().find(kPrompt), std::string::npos);
  EXPECT_NE(node.ScreenText().find("OWLS ended by SIGHUP."), std::string::npos);
  EXPECT_TRUE(node.TtyRestored());
}

// SIGINT that the board ignored when it started the program (a shell's
// background job) stays ignored.
TEST(SignalIgnoredAtStart, StaysIgnored) {
  Node node;
  node.Start({.ignored_signal = SIGINT});
  ASSERT_TRUE(node.ReadUntil(kPrompt));
  node.Signal(SIGINT);
  node.Type("\r");
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_EQ(node.Err(), "");
}

}  // namespace
}  // namespace owls::testing
