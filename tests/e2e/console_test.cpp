// The sysop's console on a socket (OWLS_SCREEN=socket:PATH) with the real
// program and the real client: a session whose caller is on a pty (a stdio
// door), watched and steered from owls-sysop in a tmux pane of its own, and
// the socket's safety: who may attach, whom the client talks to, clients that
// say nothing, a node that lets a client go unanswered, where the socket may
// be, what is left.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWaitSeconds = 10;
constexpr char kPrompt[] = "Space to Resume";

// The name a client of this user is shown by.
std::string UserName() { return getpwuid(getuid())->pw_name; }

bool WaitUntil(
    const std::function<bool()>& done, const std::function<void()>& between = [] {}) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    between();
    if (done()) return true;
    if (Clock::now() - start > std::chrono::duration<double>(kWaitSeconds)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Clients that connect to a console and never say a word, each connected
// again as soon as the node lets it go, until they are stopped.
class SilentClients {
 public:
  SilentClients(const std::string& path, int count)
      : fds_(count, -1), thread_([this, path] { Run(path); }) {}
  ~SilentClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int LetGo() const { return let_go_; }  // how many the node has closed

 private:
  void Run(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    while (!stop_) {
      for (int& fd : fds_) {
        char byte;
        const ssize_t n = fd >= 0 ? recv(fd, &byte, 1, MSG_DONTWAIT) : -1;
        if (n == 0 || (n < 0 && fd >= 0 && errno != EAGAIN)) {
          close(fd);
          fd = -1;
          ++let_go_;
        }
        if (fd >= 0) continue;
        // Not waiting for room in the node's backlog: tried again next round.
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          close(fd);
          fd = -1;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<int> fds_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> let_go_ = 0;
  std::thread thread_;  // last: it starts with the others made
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::create_directory(Dir());
    fs::permissions(Dir(), fs::perms::owner_all);
  }
  void TearDown() override {
    panes_.clear();
    program_.reset();
  }

  std::string Dir() const { return board_.Path("run"); }
  std::string Socket() const { return Dir() + "/node1.sock"; }
  std::string Log() const { return board_.ReadBytes("owls.log"); }

  ProgramRun Run(const std::string& how_many = "10") const {
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", how_many};
    run.env = board_.Environment();
    run.env["OWLS_SCREEN"] = "socket:" + Socket();
    run.env["OWLS_LOG"] = board_.Path("owls.log");
    run.cwd = board_.NodeDir();
    return run;
  }

  // Whether a program serves the socket (one left behind refuses).
  bool Served() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    const bool served = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return served;
  }

  // A local session (no caller's line) until its socket is served.
  void StartLocal() {
    program_ = std::make_unique<StartedProgram>(Run());
    ASSERT_TRUE(WaitUntil([&] { return Served(); })) << Log();
  }

  // A remote session, its caller on a pty on standard input and output.
  void StartRemote() {
    DropRecord drop = board_.ReadDrop();
    drop.LocalMode = 0;
    drop.TimeLeft = 3630;  // 60 minutes left for the first half minute
    board_.WriteDrop(drop);
    int master = -1, slave = -1;
    CallerPty(&master, &slave);
    ProgramRun run = Run();
    run.env["OWLS_COM1"] = "stdio";
    run.stdin_fd = slave;
    run.stdout_fd = -2;
    program_ = std::make_unique<StartedProgram>(run);
    close(slave);
    caller_ = std::make_unique<CallerEnd>(master);
    ASSERT_TRUE(caller_->ReadUntil(kPrompt, kWaitSeconds)) << caller_->received();
    ASSERT_TRUE(fs::exists(Socket()));
  }

  void Pump() {
    if (caller_) caller_->ReadUntil("\x01\x02", 0.01);  // takes what came
  }

  // owls-sysop in a pane of its own; the pane notes the client's exit code.
  TmuxPane& Attach(int rows = 25, const std::string& how = "") {
    const std::string command =
        ShellQuote(OWLS_SYSOP_TOOL) + how + " " + ShellQuote(Socket()) + "; echo client-exit $?";
    panes_.push_back(std::make_unique<TmuxPane>(command, rows));
    EXPECT_TRUE(panes_.back()->Started());
    return *panes_.back();
  }

  void WaitForPane(const TmuxPane& pane, const std::string& text) {
    ASSERT_TRUE(
        WaitUntil([&] { return pane.History().find(text) != std::string::npos; }, [&] { Pump(); }))
        << "the console never showed \"" << text << "\":\n"
        << pane.History();
  }
  void WaitForCaller(const std::string& text) {
    ASSERT_TRUE(caller_->ReadUntil(text, kWaitSeconds))
        << "the caller never got \"" << text << "\"";
  }

  // A client as a plain process: what it prints, its exit code.
  ProgramResult Client(const std::vector<std::string>& args, const std::string& as = "") const {
    ProgramRun run;
    if (!as.empty()) {
      run.args = {FindProgram("setpriv"), "--reuid=" + as, "--regid=" + as, "--clear-groups"};
    }
    run.args.push_back(OWLS_SYSOP_TOOL);
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = CleanEnvironment();
    run.timeout_seconds = kWaitSeconds;
    return RunProgram(run);
  }

  TempBoard board_;
  std::unique_ptr<StartedProgram> program_;
  std::unique_ptr<CallerEnd> caller_;
  std::vector<std::unique_ptr<TmuxPane>> panes_;
};

TEST_F(ConsoleTest, TheSysopWatchesAndSteersTheSessionFromAnotherTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartRemote());
  TmuxPane& first = Attach();
  ASSERT_NO_FATAL_FAILURE(WaitForPane(first, kPrompt));
  EXPECT_NE(first.Rows()[0].find("Karin Lindqvist"), std::string::npos) << first.Text();
  EXPECT_NE(first.Rows()[0].find("Left: 60"), std::string::npos) << first.Text();
  // The whole screen in its colours: the status row bright white on blue.
  EXPECT_EQ(first.Cells()[0][0].fg, 15);
  EXPECT_EQ(first.Cells()[0][0].bg, 4);

  first.Keys({"F10"});
  ASSERT_TRUE(WaitUntil([&] { return first.Rows()[0].find("SecLvl") == std::string::npos; },
                        [&] { Pump(); }))
      << first.Text();
  first.Keys({"F10"});
  first.Keys({"PgUp"});
  ASSERT_TRUE(WaitUntil([&] { return first.Rows()[0].find("Left: 65") != std::string::npos; },
                        [&] { Pump(); }))
      << first.Text();

  // Detached, the session goes on; attached again, the whole screen is there.
  first.Keys({"C-]"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane(first, "client-exit 0"));
  EXPECT_NE(first.History().find("detached from"), std::string::npos) << first.History();
  EXPECT_TRUE(program_->Running());
  TmuxPane& second = Attach();
  ASSERT_NO_FATAL_FAILURE(WaitForPane(second, kPrompt));
  EXPECT_NE(second.Rows()[0].find("Left: 65"), std::string::npos) << second.Text();
  EXPECT_NE(second.Text().find("Karin Lindqvist  Bergen, Norway"), std::string::npos);

  // A chat typed from both sides.
  second.Keys({"F1"});
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("This is Sysop, How can I help you?"));
  second.Type("Hello caller");
  second.Keys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("Hello caller\r\n"));
  caller_->Type("hi sysop\r");
  ASSERT_NO_FATAL_FAILURE(WaitForPane(second, "hi sysop"));

  // Alt-H inside the chat ends the session; the client says how.
  second.Keys({"M-h"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane(second, "client-exit 0"));
  ProgramResult r = program_->Wait(kWaitSeconds);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string shown = second.History();
  EXPECT_NE(shown.find("node 1: sysop's exit key, exit code 0\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("hi sysop"), std::string::npos) << "the final screen stays:\n" << shown;
  EXPECT_EQ(second.Format("#{alternate_on}"), "0");
  const DropRecord drop = board_.ReadDrop();
  EXPECT_EQ(drop.SysopChatted, 1);
  EXPECT_GT(drop.TimeLeft, 3630 + 300 - 30);
  EXPECT_LE(drop.TimeLeft, 3630 + 300);
  EXPECT_FALSE(fs::exists(Socket())) << "the socket is removed at the end";
  EXPECT_NE(Log().find("end: sysop's exit key, exit code 0, time left " +
                       std::to_string(drop.TimeLeft) + " s written back"),
            std::string::npos)
      << Log();
  // Nothing of the console reached the caller beyond the chat it typed.
  EXPECT_EQ(caller_->received().find("owls-sysop"), std::string::npos);
  // Each attach and the detach between them, with who it was.
  const std::string who = "user id " + std::to_string(getuid()) + ", process ";
  const std::string log = Log();
  std::smatch m;
  const std::regex attach("console attached: " + who + "(\\d+), holding the keyboard as " +
                          UserName() + "\n");
  ASSERT_TRUE(std::regex_search(log, m, attach)) << log;
  EXPECT_NE(log.find("console detached: " + who + m[1].str() + "\n"), std::string::npos) << log;
  EXPECT_EQ(
      std::distance(std::sregex_iterator(log.begin(), log.end(), attach), std::sregex_iterator()),
      2)
      << log;
}

TEST_F(ConsoleTest, AWatcherSeesTheScreenWhileAnotherHoldsTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(StartRemote());
  TmuxPane& holder = Attach();
  ASSERT_NO_FATAL_FAILURE(WaitForPane(holder, kPrompt));
  // A row more than the screen: its last is the watcher's status row.
  TmuxPane& watcher = Attach(26, " --watch");
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, kPrompt));
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, "the keyboard is held by " + UserName()));
  EXPECT_EQ(watcher.Rows()[0], holder.Rows()[0]);
  EXPECT_EQ(watcher.Cells()[0][0].bg, 4);
  EXPECT_EQ(watcher.Rows()[25].find(" Watching: the keyboard is held by " + UserName() +
                                    ". Ctrl-] detaches. " + Socket().substr(0, 10)),
            0u)
      << watcher.Text();
  ProgramResult list = Client({"--list", Dir()});
  EXPECT_EQ(list.out, "node 1\tKarin Lindqvist\t60 min\theld by " + UserName() + "\t1 watching\t" +
                          Socket() + "\n");

  // The holder's chat shows on both; what is typed at the watcher reaches nobody.
  holder.Keys({"F1"});
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("This is Sysop, How can I help you?"));
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, "How can I help you?"));
  watcher.Type("from the watcher");
  watcher.Keys({"Enter"});
  holder.Type("Hello caller");
  holder.Keys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("Hello caller\r\n"));
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, "Hello caller"));
  EXPECT_EQ(caller_->received().find("from the watcher"), std::string::npos);
  EXPECT_EQ(holder.Text().find("from the watcher"), std::string::npos);

  // The holder goes: the watcher is told, and watches on until Ctrl-].
  holder.Keys({"C-]"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane(holder, "client-exit 0"));
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, "nobody holds the keyboard"));
  watcher.Keys({"C-]"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane(watcher, "client-exit 0"));
  EXPECT_NE(watcher.History().find("owls-sysop: stopped watching "), std::string::npos)
      << watcher.History();
  EXPECT_TRUE(program_->Running());
  EXPECT_NE(Log().find(", watching as " + UserName() + "\n"), std::string::npos) << Log();
}

TEST_F(ConsoleTest, SilentClientsNeitherHoldUpTheSessionNorKeepTheSysopOut) {
  ASSERT_NO_FATAL_FAILURE(StartRemote());
  SilentClients silent(Socket(), 8);
  // Each is let go, its time up or its place taken by a newer one, and comes again.
  ASSERT_TRUE(WaitUntil([&] { return silent.LetGo() >= 16; }, [&] { Pump(); }));
  TmuxPane& pane = Attach();
  ASSERT_NO_FATAL_FAILURE(WaitForPane(pane, kPrompt));

  caller_->Type("\r");
  // A generous bound: the end comes at once when nothing waits for a client.
  ProgramResult r = program_->Wait(2);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NO_FATAL_FAILURE(WaitForPane(pane, "client-exit 0"));
  EXPECT_NE(pane.History().find("node 1: normal end, exit code 0"), std::string::npos)
      << pane.History();
}

TEST_F(ConsoleTest, ListsTheConsolesOfADirectory) {
  ASSERT_NO_FATAL_FAILURE(StartLocal());
  ProgramResult r = Client({"--list", Dir()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "node 1\tKarin Lindqvist\t60 min\tfree\t0 watching\t" + Socket() + "\n");
}

TEST_F(ConsoleTest, ASmallerConsoleIsToldAndFollowsTheCursor) {
  // Fifteen callers: the pause prompt stands on the 25th row.
  program_ = std::make_unique<StartedProgram>(Run("15"));
  ASSERT_TRUE(WaitUntil([&] { return Served(); })) << Log();
  TmuxPane& pane = Attach(24);
  ASSERT_NO_FATAL_FAILURE(WaitForPane(pane, kPrompt));
  EXPECT_EQ(pane.Rows()[23].find("(Pause)...Space to Resume"), 0u) << pane.Text();
  pane.Keys({"C-]"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane(pane, "client-exit 0"));
  // On the normal screen, before the drawing began.
  EXPECT_EQ(pane.History().find("Terminal 80x24 is smaller than the screen's 80x25: the view "
                                "follows the cursor.\n"),
            0u)
      << pane.History();
  EXPECT_NE(Log().find("Terminal 80x24 is smaller"), std::string::npos) << Log();
}

TEST_F(ConsoleTest, TheSocketIsTheUsersOwnAndGoesAtEveryEnd) {
  // A socket left by a process that is gone is replaced.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Socket().c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  ASSERT_TRUE(fs::exists(Socket()));
  ASSERT_NO_FATAL_FAILURE(StartLocal());
  struct stat st {};
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // One that a live program serves is a setting error.
  ProgramResult live = RunProgram(Run());
  EXPECT_EQ(live.exit_code, 1);
  EXPECT_EQ(live.err,
            "OWLS_SCREEN: socket:" + Socket() + ": a running OWLS serves this console already\n");

  // A second keyboard is refused with a line naming the holder; the first stays.
  TmuxPane& first = Attach();
  ASSERT_NO_FATAL_FAILURE(WaitForPane(first, kPrompt));
  ProgramResult second = Client({Socket()});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err,
            "owls-sysop: " + Socket() + ": the keyboard is held by " + UserName() + "\n");
  EXPECT_EQ(second.out, "") << "not a byte of the screen";
  EXPECT_NE(Log().find("console refused: the keyboard is held by " + UserName() + " (user id " +
                       std::to_string(getuid()) + ", process "),
            std::string::npos)
      << Log();

  kill(program_->Pid(), SIGTERM);
  ProgramResult r = program_->Wait(kWaitSeconds);
  EXPECT_EQ(r.exit_code, 143);
  EXPECT_FALSE(fs::exists(Socket()));
  ASSERT_NO_FATAL_FAILURE(WaitForPane(first, "client-exit 0"));
  EXPECT_NE(first.History().find("OWLS ended by SIGTERM.\n"), std::string::npos);
  EXPECT_NE(first.History().find("node 1: signal SIGTERM, exit code 143"), std::string::npos);
}

TEST_F(ConsoleTest, AnotherUserNeverSeesTheScreen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as nobody";
  ASSERT_NO_FATAL_FAILURE(StartLocal());
  ProgramResult r = Client({Socket()}, "65534");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;

  // Even where the socket's mode would let it in, its user id is refused.
  fs::permissions(board_.Root(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(Dir(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(Socket(), fs::perms::all);
  r = Client({Socket()}, "65534");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "owls-sysop: " + Socket() + ": user id 65534 may not use this console\n");
  r = Client({"--list", Dir()}, "65534");
  EXPECT_EQ(r.out, Socket() + ": user id 65534 may not use this console\n");
  EXPECT_NE(Log().find("console refused: user id 65534"), std::string::npos) << Log();
}

TEST_F(ConsoleTest, TheClientTellsTheSysopNothingAndShowsNothingOfAnotherUsersServer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as nobody";
  // The server's user id is taken when it listens: it listens as nobody,
  // in a directory of nobody's own.
  fs::permissions(board_.Root(), fs::perms::others_exec, fs::perm_options::add);
  const std::string dir = board_.Path("nobody");
  fs::create_directory(dir);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  const std::string path = dir + "/node1.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // Says it is a node, draws on whatever terminal the client has, and
    // counts what the client sent.
    alarm(20);
    const int fd = setgid(65534) == 0 && setuid(65534) == 0 ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
      _exit(1);
    }
    [[maybe_unused]] ssize_t n = write(report[1], "", 1);
    uint32_t got = 0;
    for (int client = 0; client < 2; ++client) {
      const int fd_client = accept(fd, nullptr, nullptr);
      constexpr char kAnswer[] = "+node 9\t\x1b]0;owned\x07\x1b[2J\t-\tfree\n";
      send(fd_client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      char buffer[64];
      for (ssize_t r; (r = recv(fd_client, buffer, sizeof buffer, 0)) > 0;) got += r;
      close(fd_client);
    }
    n = write(report[1], &got, sizeof got);
    _exit(0);
  }
  close(report[1]);
  char ready;
  ASSERT_EQ(read(report[0], &ready, 1), 1) << "the fake server did not start";

  const std::string refused = path + ": served by user id 65534, neither this user nor root\n";
  ProgramResult r = Client({path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "") << "not a byte drawn";
  EXPECT_EQ(r.err, "owls-sysop: " + refused);
  r = Client({"--list", dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, refused) << "nothing the server said";
  uint32_t got = 1;
  EXPECT_EQ(read(report[0], &got, sizeof got), ssize_t(sizeof got));
  EXPECT_EQ(got, 0u) << "not a byte sent, not even a greeting";
  close(report[0]);
  int status = 0;
  waitpid(server, &status, 0);
}

// A console served by the test itself: its first `drops` connections are
// let go without a word, as a node lets go a greeting pushed out of its
// places by clients that say nothing; the others are answered as a node
// answers: the list line, or an attach whose session ends at once.
class DroppingConsole {
 public:
  DroppingConsole(const std::string& path, int drops) : drops_(drops) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ready_ = bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(listen_, 4) == 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~DroppingConsole() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  bool Ready() const { return ready_; }

 private:
  void Run() {
    for (int connection = 0; ready_ && !stop_;) {
      pollfd knock{listen_, POLLIN, 0};
      if (poll(&knock, 1, 20) != 1) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      char greeting[16];
      if (connection++ >= drops_ && recv(fd, greeting, sizeof greeting, 0) > 0) {
        const std::string answer = greeting[0] == 'L' ? "+9\tJo\t12 min\tfree\t0 watching\n"
                                                      : std::string("+\0node 9: normal end\n", 21);
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(fd);
    }
  }

  int drops_;
  int listen_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

struct DropCase {
  const char* name;
  int drops;
  std::vector<std::string> args;  // DIR and PATH: the console's
  int exit_code;
  std::string out_ends, err;  // the same
};

class ConsoleDropped : public ConsoleTest, public ::testing::WithParamInterface<DropCase> {};

// A node that lets a greeting go unanswered is asked again; only when it
// keeps doing so is the sysop told.
TEST_P(ConsoleDropped, IsAskedAgain) {
  const DropCase& c = GetParam();
  DroppingConsole console(Socket(), c.drops);
  ASSERT_TRUE(console.Ready());
  const auto placed = [&](const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("PATH"), Socket()),
                              std::regex("DIR"), Dir());
  };
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(placed(arg));
  ProgramResult r = Client(args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_TRUE(r.out.ends_with(placed(c.out_ends))) << r.out;
  EXPECT_EQ(r.err, placed(c.err));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDropped,
    ::testing::Values(
        DropCase{"ListedAfterADrop",
                 1,
                 {"--list", "DIR"},
                 0,
                 "node 9\tJo\t12 min\tfree\t0 watching\tPATH\n",
                 ""},
        DropCase{"AttachedAfterTwoDrops", 2, {"PATH"}, 0, "node 9: normal end\n", ""},
        DropCase{"WatchingAfterADrop", 1, {"--watch", "PATH"}, 0, "node 9: normal end\n", ""},
        DropCase{"ToldWhenAlwaysDropped",
                 std::numeric_limits<int>::max(),
                 {"PATH"},
                 1,
                 "",
                 "owls-sysop: PATH: the node closed the connection without an answer, 5 times\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DirectoryCase {
  const char* name;
  std::function<void(const std::string& dir)> make;
  std::string reason;
};

class ConsoleDirectory : public ConsoleTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(ConsoleDirectory, IsASettingError) {
  if (std::string(GetParam().name) == "OwnedByAnotherUser" && geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the directory to nobody";
  }
  GetParam().make(Dir());
  ProgramResult r = RunProgram(Run());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "OWLS_SCREEN: socket:" + Socket() + ": " +
                       std::regex_replace(GetParam().reason, std::regex("DIR"), Dir()) + "\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDirectory,
    ::testing::Values(
        DirectoryCase{"WritableByOthers",
                      [](const std::string& dir) { fs::permissions(dir, fs::perms::all); },
                      "DIR is writable by others"},
        DirectoryCase{
            "OwnedByAnotherUser",
            [](const std::string& dir) { ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0); },
            "DIR belongs to another user"},
        DirectoryCase{"Missing", [](const std::string& dir) { fs::remove(dir); },
                      "no directory DIR"},
        DirectoryCase{"NotASocket",
                      [](const std::string& dir) { std::ofstream(dir + "/node1.sock") << "x"; },
                      "exists and is not a socket"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace owls::testing
