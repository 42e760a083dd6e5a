// OWLS_LOG with the real program: the start, the messages shown to the sysop
// and the end with its reason, one line each; and one log shared by nodes
// running at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "platform/host/cp437.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// "<local time> owls[<pid>] node <n>: <text>"
const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} owls\[(\d+)\] node (\d+): (.*))");

// The three captures of kLine as text; the time on the line is checked for its form but not kept.
// The numbers stay strings because the tests only compare them, such as node with "1".
struct LogLine {
  std::string pid, node, text;
};

// Every line of the log; a line not in the form fails the test.
std::vector<LogLine> ReadLog(const std::string& bytes) {
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value. A
  // malformed line is therefore reported and left out, so the line counts checked by the tests
  // come out short as well.
  std::vector<LogLine> lines;
  std::stringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << "torn or malformed: " << line;
    // After a failed match m is empty and has no captures to take. The captures point into line,
    // so they are copied out here, before getline overwrites it.
    if (!m.empty()) lines.push_back({m[1], m[2], m[3]});
  }
  // getline hands back a last line without its newline just like a whole one, so the ending needs
  // a check of its own. An empty log passes here; the callers check how many lines they got.
  EXPECT_TRUE(bytes.empty() || bytes.back() == '\n');
  return lines;
}

struct EndCase {
  const char* name;
  // Changes the demo's drop record before the program starts; when null, the record is written
  // back as it was read.
  std::function<void(DropRecord&)> drop;
  // Laid over the board's environment, so a value here wins. SYSTEM with an empty value means that
  // the variable is taken out altogether.
  std::map<std::string, std::string> env;
  // What the test does while the program runs: nothing, hang up, a signal.
  enum class Act { kNothing, kHangUp, kSignal } act = Act::kNothing;
  // Each is matched against the whole text of its line, so a literal dot or backslash must be
  // escaped in the pattern.
  std::vector<std::string> lines;  // after the start and the caller, each a regex
  // False moves the first of the expected lines from index 2 to index 1.
  bool caller = true;              // the door read its drop file: the caller's line follows
};

class LogEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  // Runs anew for every case, each on a board of its own. A fatal failure here keeps the test body
  // from running.
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  TempBoard board_;
};

TEST_P(LogEnd, EachEndIsOneLineWithItsReason) {
  const EndCase& c = GetParam();
  // The edited record is kept, because the caller's line is later compared with its UserName.
  DropRecord drop = board_.ReadDrop();
  if (c.drop) c.drop(drop);
  board_.WriteDrop(drop);
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = board_.Environment();
  run.env["OWLS_LOG"] = board_.Path("owls.log");
  // After the common settings, so that the case can override them. A map can't say "not set",
  // hence the empty SYSTEM that the next line turns into an erase.
  for (const auto& [name, value] : c.env) run.env[name] = value;
  if (c.env.contains("SYSTEM") && c.env.at("SYSTEM").empty()) run.env.erase("SYSTEM");
  run.cwd = board_.NodeDir();
  // Both stay -1 unless the case hangs up. Then fds[0] is the caller's end and fds[1] the
  // program's, which must keep its number in the program: the setting and the expected start line
  // both name it.
  int fds[2] = {-1, -1};
  std::string start = "start: HowMany 10, no caller's line";
  if (c.act == EndCase::Act::kHangUp) {
    CallerSocketPair(fds);
    run.env["OWLS_COM1"] = "fd:" + std::to_string(fds[1]);
    run.keep_fds = {fds[1]};
    start = "start: HowMany 10, OWLS_COM1 fd:" + std::to_string(fds[1]);
  }
  StartedProgram program(run);
  // The program has its own copy by now. One left open here would keep the line up from this side
  // after the program has gone.
  if (fds[1] >= 0) close(fds[1]);
  if (c.act == EndCase::Act::kHangUp) {
    CallerEnd caller(fds[0]);
    // Waiting for the prompt puts the hang-up after the start and caller lines, which the count
    // below relies on.
    ASSERT_TRUE(caller.ReadUntil("Space to Resume", 20)) << caller.received();
    caller.Close();
  } else if (c.act == EndCase::Act::kSignal) {
    // Waits up to 5 seconds (500 times 10 ms) for the log's first bytes. They only prove the start
    // line, so the further 200 ms gives the caller's line time to follow before the signal ends
    // the program.
    for (int i = 0; i < 500 && board_.ReadBytes("owls.log").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(program.Pid(), SIGTERM);
  }
  ProgramResult r = program.Wait(20);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "") << "the log keeps the messages";
  std::vector<LogLine> lines = ReadLog(board_.ReadBytes("owls.log"));
  // How many lines come before those of the case. CarrierLost expects 1 + 2 = 3 lines in all,
  // StartUpFailure 3 + 1 = 4. The count is an ASSERT because the lines are indexed afterwards.
  const size_t first = c.caller ? 2 : 1;
  ASSERT_EQ(lines.size(), c.lines.size() + first) << board_.ReadBytes("owls.log");
  EXPECT_EQ(lines[0].text, start);
  if (c.caller) {
    // The drop file holds the name in code page 437 and the log is UTF-8, so the name is converted
    // before comparing. The drop file appears under both its DOS path and its host path.
    EXPECT_EQ(lines[1].text, "caller: " + host::Cp437ToUtf8(drop.UserName.Get().View()) +
                                 ", drop file C:\\NODE1\\TNDOOR.1 (" + board_.DropPath() + ")");
  }
  for (size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i + first].text, std::regex(c.lines[i])))
        << lines[i + first].text << "\nis not\n"
        << c.lines[i];
  }
  // One run is one process on one node, so both values must be the same on every line.
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.node, "1");
    EXPECT_EQ(line.pid, lines[0].pid);
  }
}

// Takes the session out of local mode, for the case that has a caller's line to lose.
const auto kRemote = [](DropRecord& d) { d.LocalMode = 0; };

// The keys are passed as backslash escapes because an environment value can't hold a NUL byte.
// Where time is written back, 3[0-9]{3} accepts 3000 to 3999 seconds, which leaves room for the
// seconds the session used. Exit code 143 is 128 + 15, the number of SIGTERM. A normal end, a
// signal and a failed start leave the drop file alone; the other ends write it back.
INSTANTIATE_TEST_SUITE_P(
    Ends, LogEnd,
    ::testing::Values(
        EndCase{"NormalEnd",
                nullptr,
                {{"OWLS_KEYS", "\\r"}},
                EndCase::Act::kNothing,
                {"end: normal end, exit code 0, drop file not written back"}},
        EndCase{"SysopsExitKey",
                nullptr,
                {{"OWLS_KEYS", "\\x00\\x2d"}},
                EndCase::Act::kNothing,
                {R"(end: sysop's exit key, exit code 0, time left 3[0-9]{3} s written back)"}},
        EndCase{"TimeUsedUp",
                [](DropRecord& d) { d.TimeLeft = 0; },
                {},
                EndCase::Act::kNothing,
                {"end: time used up, exit code 0, time left 0 s written back"}},
        EndCase{"IdleLimit",
                nullptr,
                {{"OWLS_CLOCK", "rate=988"}},
                EndCase::Act::kNothing,
                {R"(end: idle limit, exit code 0, time left 3[0-9]{3} s written back)"}},
        EndCase{"CarrierLost",
                kRemote,
                {},
                EndCase::Act::kHangUp,
                {R"(end: carrier lost, exit code 0, time left 3[0-9]{3} s written back)"}},
        EndCase{"Signal",
                nullptr,
                {},
                EndCase::Act::kSignal,
                {"OWLS ended by SIGTERM\\.",
                 "end: signal SIGTERM, exit code 143, drop file not written back"}},
        EndCase{"StartUpFailure",
                nullptr,
                {{"SYSTEM", ""}},
                EndCase::Act::kNothing,
                {"■ You Must have enviroment SYSTEM set to point to your bbs path!",
                 R"(■ Example: SET SYSTEM=C:\\BBS\\)",
                 "end: normal end, exit code 0, drop file not written back"},
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// The screen shows the run-time error as it is; the log adds the file, its
// host path and the host's reason.
TEST(LogFile, ARunTimeErrorNamesTheFileAndWhy) {
  // Each code serves twice, as the number in the run-time error and as the exit code. The first
  // reason is the system's own error text; "read-only" is the program's wording. The lambdas
  // capture nothing, so they convert to plain function pointers.
  const struct {
    const char* name;
    void (*spoil)(const fs::path& callers);
    int code;
    const char* why;
  } cases[] = {
      {"missing", [](const fs::path& f) { fs::remove(f); }, 2, "No such file or directory"},
      {"read-only",
       [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::group_read); },
       5, "read-only"},
  };
  for (const auto& c : cases) {
    // A new board for each case, since spoil damages the one it is given.
    TempBoard board;
    ASSERT_EQ(board.LayOutDemo().exit_code, 0);
    c.spoil(board.Path("DATA/LASTCALL.DAT"));
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    run.env = board.Environment();
    run.env["OWLS_LOG"] = board.Path("owls.log");
    run.env["OWLS_SCREEN_DUMP"] = board.Path("screen.txt");
    run.cwd = board.NodeDir();
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, c.code) << c.name;
    // Shared by both checks: the log goes on after it with a colon, the file and the reason, while
    // the screen closes it with a full stop, as in "Runtime error 2 at 0000:0000."
    const std::string report = "Runtime error " + std::to_string(c.code) + " at 0000:0000";
    std::vector<LogLine> lines = ReadLog(board.ReadBytes("owls.log"));
    // Start, caller, error and end, in this order; the checks below index the last two.
    ASSERT_EQ(lines.size(), 4u) << board.ReadBytes("owls.log");
    EXPECT_EQ(lines[2].text, report + ": ..\\DATA\\LASTCALL.DAT (" +
                                 board.Path("DATA/LASTCALL.DAT") + "): " + c.why);
    EXPECT_EQ(lines[3].text, "end: run-time error, exit code " + std::to_string(c.code) +
                                 ", drop file not written back");
    // The newline before and the full stop and newline after make this the whole screen line, so a
    // file name or reason added there would fail.
    EXPECT_NE(board.ReadBytes("screen.txt").find("\n" + report + ".\n"), std::string::npos)
        << board.ReadBytes("screen.txt");
  }
}

TEST(LogFile, ABadSettingIsLoggedAndALogThatCannotOpenOrWriteIsOne) {
  TempBoard board;
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  // No board is laid out: the bad setting ends the program before it logs a start line, so the log
  // holds just the message and the end.
  run.env = CleanEnvironment();
  run.env["OWLS_LOG"] = board.Path("owls.log");
  run.env["OWLS_VIDEO"] = "hercules";
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  std::vector<LogLine> lines = ReadLog(board.ReadBytes("owls.log"));
  ASSERT_EQ(lines.size(), 2u);
  // Here the message goes to standard error as well as to the log, and nothing else does.
  EXPECT_EQ(lines[0].text + "\n", r.err);
  EXPECT_EQ(lines[1].text, "end: bad setting, exit code 1, drop file not written back");

  // With the bad video setting gone, the log's path is the only thing left to fail.
  run.env.erase("OWLS_VIDEO");
  run.env["OWLS_LOG"] = board.Path("missing/owls.log");
  r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "OWLS_LOG: " + board.Path("missing/owls.log") + ": No such file or directory\n");

  // It opens, but takes no line: the start line tells.
  run.env["OWLS_LOG"] = "/dev/full";
  r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  // On /dev/full opening succeeds and every write fails with ENOSPC, which gives the reason in
  // this message.
  EXPECT_EQ(r.err, "OWLS_LOG: /dev/full: cannot write: No space left on device\n");
}

// The address of the caller's own end, which the program sees as its peer. The system picks the
// port on connecting, so it has to be asked for; the host is fixed because these callers connect
// over loopback.
std::string LocalName(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// The line as set, options and all, and where the caller comes from: a
// socket handed over names its peer on the start line, a caller waited for
// gets a line of his own once he is there.
TEST(LogFile, TheStartNamesTheLineAsSetAndTheCallersAddress) {
  for (const bool handed_over : {true, false}) {
    SCOPED_TRACE(handed_over ? "fd" : "listen");
    TempBoard board;
    ASSERT_EQ(board.LayOutDemo().exit_code, 0);
    DropRecord drop = board.ReadDrop();
    drop.LocalMode = 0;
    board.WriteDrop(drop);
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    run.env = board.Environment();
    run.env["OWLS_LOG"] = board.Path("owls.log");
    run.cwd = board.NodeDir();
    const uint16_t port = FreeLocalPort();
    // Used both as the setting and in the expected start line, which must repeat it with its
    // options.
    const std::string waited = "listen:127.0.0.1:" + std::to_string(port) + ",utf8";
    int caller_fd = -1, door_fd = -1;
    if (handed_over) {
      const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(listener, 1), 0);
      caller_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Connecting before accept doesn't block: the system completes the connection into the
      // listener's queue, so one thread can play both sides. The caller's socket is close-on-exec,
      // as a copy inherited by the program would keep the line up after the caller closes.
      ASSERT_EQ(connect(caller_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      door_fd = accept(listener, nullptr, nullptr);  // inherited
      close(listener);
      run.env["OWLS_COM1"] = "fd:" + std::to_string(door_fd) + ",telnet,utf8";
      run.keep_fds = {door_fd};
    } else {
      run.env["OWLS_COM1"] = waited;
    }
    StartedProgram program(run);
    if (handed_over) {
      close(door_fd);
    } else {
      // Here the program is the one that listens, so the caller can connect only after it has been
      // started.
      caller_fd = ConnectWhenListening(port, program);
      ASSERT_GE(caller_fd, 0);
    }
    // Asked while the socket is open, since a closed one has no address to give.
    const std::string from = LocalName(caller_fd);
    CallerEnd caller(caller_fd);
    ASSERT_TRUE(caller.ReadUntil("Resume", 20)) << caller.received();
    caller.Close();
    ASSERT_EQ(program.Wait(20).exit_code, 0);
    std::vector<LogLine> lines = ReadLog(board.ReadBytes("owls.log"));
    // The handed-over line is checked up to index 1, the awaited one up to index 2, where the
    // extra line about the caller's address moves the rest down by one.
    ASSERT_GE(lines.size(), 3u) << board.ReadBytes("owls.log");
    if (handed_over) {
      EXPECT_EQ(lines[0].text,
                "start: HowMany 10, OWLS_COM1 " + run.env["OWLS_COM1"] + " from " + from);
      EXPECT_TRUE(lines[1].text.starts_with("caller: ")) << lines[1].text;
    } else {
      EXPECT_EQ(lines[0].text, "start: HowMany 10, OWLS_COM1 " + waited);
      EXPECT_EQ(lines[1].text, "OWLS_COM1: a caller from " + from);
      EXPECT_TRUE(lines[2].text.starts_with("caller: ")) << lines[2].text;
    }
  }
}

// With no log, a failure is on standard error, unless that is the caller's
// line: then it is in the system log, and the caller gets none of it.
TEST(NoLog, AFailureGoesToStandardErrorUnlessThatIsTheCallersLine) {
  for (const bool stderr_on_line : {false, true}) {
    SCOPED_TRACE(stderr_on_line ? "stderr on the line" : "stderr apart");
    TempBoard board;
    ASSERT_EQ(board.LayOutDemo().exit_code, 0);
    // The missing drop file is the failure that the program has to report.
    fs::remove(board.DropPath());
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    if (stderr_on_line) {
      // The shell gets the program as $0 and its arguments as "$@". 2>&1 turns standard error into
      // a copy of standard output, the caller's line, and exec puts the program in the shell's
      // place, so Wait sees the program's own exit code.
      run.args.insert(run.args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    }
    run.env = board.Environment();
    run.env["OWLS_COM1"] = "stdio";
    run.stdin_fd = fds[1];
    run.stdout_fd = -2;
    run.cwd = board.NodeDir();
    StartedProgram program(run);
    close(fds[1]);
    CallerEnd caller(fds[0]);
    ProgramResult r = program.Wait(20);
    // This failure still exits with 0, so only the message tells of it.
    EXPECT_EQ(r.exit_code, 0);
    caller.ReadToEnd(5);
    // The check that matters most when standard error is on the line: r.err is empty then because
    // of the redirection, so a message sent to the wrong place would turn up here.
    EXPECT_EQ(caller.received(), "");
    EXPECT_EQ(r.err, stderr_on_line ? "" : "■ File Not Found: C:\\NODE1\\TNDOOR.1\n");
  }
}

// Two nodes, each a run after another, all into one log at once.
TEST(LogFile, NodesShareOneLogWithoutTornLines) {
  constexpr int kRuns = 6;
  TempBoard first(1), second(2);
  ASSERT_EQ(first.LayOutDemo().exit_code, 0);
  const std::string log = first.Path("owls.log");
  // Runs on two threads at once, but shares only kRuns and log, which don't change. The result of
  // each run is dropped; a run that failed to log shows up in the counts below.
  auto node = [&](const TempBoard& board, const std::string& number) {
    for (int i = 0; i < kRuns; ++i) {
      ProgramRun run;
      run.args = {OWLS_BINARY, number, "10"};
      run.env = board.Environment();
      run.env["OWLS_LOG"] = log;
      run.env["OWLS_KEYS"] = "\\r";
      run.cwd = board.NodeDir();
      RunProgram(run);
    }
  };
  // The second board has no files: each of its runs logs a start-up failure.
  std::thread other(node, std::cref(second), "2");
  // Node 1 runs on this thread while the other runs node 2. The join has to come before the log is
  // read, or the last lines of node 2 could be missing.
  node(first, "1");
  other.join();
  std::vector<LogLine> lines = ReadLog(ReadFile(log));
  // A node that logged nothing reads as 0 through operator[], so the comparison simply fails. In
  // all, 2 nodes times 6 runs give 12 starts and 12 ends, and ReadLog reports any line torn by
  // another.
  std::map<std::string, int> starts, ends;
  for (const LogLine& line : lines) {
    if (line.text.starts_with("start: ")) ++starts[line.node];
    if (line.text.starts_with("end: ")) ++ends[line.node];
  }
  EXPECT_EQ(starts["1"], kRuns);
  EXPECT_EQ(ends["1"], kRuns);
  EXPECT_EQ(starts["2"], kRuns);
  EXPECT_EQ(ends["2"], kRuns);
}

}  // namespace
}  // namespace owls::testing
