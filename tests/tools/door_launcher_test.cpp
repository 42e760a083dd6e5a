// owls-door run as boards run it, on a board laid out by owls-board demo and
// init: its own failures, one door per node, guests, --import and
// --log-call, with OWLS on the other end of the callers' lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/caller_line.h"
#include "tests/support/caller_screen.h"
#include "tests/support/foreign_boards.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real owls-door as a child process against a fresh temporary board for each test, and
// judges it by what the caller's line received, its exit code and stderr, and the files it left on
// the board. The fixture lays the board, writes drop files and builds or starts the command;
// NodeDrop and Callers read the results back as records. Tests with a live caller read up to the
// prompt first, because by then the node's files are laid and the door waits for a key. Only then
// do they type, close the line or start a rival launcher, and wait for the exit code.
constexpr const char* kPrompt = "Space to Resume";

// DOOR32.SYS for a caller on a socket handle (-1: on stdio) on a node.
std::string Door32(int handle, int node, const std::string& alias) {
  return "2\r\n" + std::to_string(handle) + "\r\n38400\r\nTest BBS 1.0\r\n1\r\n" + alias + "\r\n" +
         alias + "\r\n50\r\n30\r\n1\r\n" + std::to_string(node) + "\r\n";
}

// Drop files, logs and copied programs go into dir_, and the board into a directory below it, so
// removing dir_ clears up after a test whatever it added.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable string,
    // and dir_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "owls-door-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    board_ = dir_ + "/owls";
    // The demo comes first because it brings the 64 callers that later counts start from; init
    // then adds to that board without replacing them.
    ASSERT_EQ(Tool({"demo", board_}).exit_code, 0);
    ASSERT_EQ(Tool({"init", board_}).exit_code, 0);
  }
  // remove_all deletes a symbolic link or a pipe itself without following or opening it, so the
  // pipes some tests leave behind cannot block here.
  void TearDown() override { fs::remove_all(dir_); }

  ProgramResult Tool(const std::vector<std::string>& args) const {
    return RunBoardTool(args, dir_);
  }

  // Takes a path relative to dir_, makes its directories and replaces an earlier file of that
  // name. The temporary stream is closed at the end of its statement, so the bytes are in the file
  // before a launcher is given the path.
  std::string Put(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Only builds the command; the test may still change its environment, descriptors or arguments
  // before starting it. The arguments begin with the tool, "--board" and the board, in that order,
  // and two tests edit them by position.
  ProgramRun Door(std::vector<std::string> args) const {
    ProgramRun run;
    run.args = {OWLS_DOOR_TOOL, "--board", board_};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = CleanEnvironment();
    run.cwd = dir_;
    return run;
  }

  // owls-door on a DOOR32.SYS with the caller on a socket handle.
  struct Call {
    // Members are destroyed in reverse order, so when a test stops early the caller goes before
    // the program does.
    std::unique_ptr<StartedProgram> program;
    std::unique_ptr<CallerEnd> caller;
  };
  // Starts a launcher whose drop file names one end of a socket pair, and returns with the test
  // holding the other end. The drop file lies in a directory named after the alias, so two calls
  // on one node, as in the hang-up tests, do not overwrite each other's file.
  Call SocketCall(int node, const std::string& alias, std::vector<std::string> extra = {}) const {
    int fds[2];
    CallerSocketPair(fds);
    const std::string drop = Put("drops/" + alias + "/DOOR32.SYS", Door32(fds[1], node, alias));
    // Options come first, then the two positional arguments, the drop file and the count.
    extra.insert(extra.end(), {drop, "10"});
    ProgramRun run = Door(extra);
    // The drop file holds this descriptor's number as text, so the child must inherit it open
    // under the same number.
    run.keep_fds = {fds[1]};
    Call call;
    call.program = std::make_unique<StartedProgram>(run);
    // The test's copy of the launcher's end has to go: while it is open, the caller's end would
    // not see the line end when the door exits.
    close(fds[1]);
    call.caller = std::make_unique<CallerEnd>(fds[0]);
    return call;
  }

  // Reads the node's record as the launcher laid it or, once a door has ended, as the door wrote
  // it back. The node appears twice in the path, as in NODE3/TNDOOR.3. A file of the wrong size
  // fails the test, but min keeps the copy inside both buffers and the rest of the record stays
  // zero.
  DropRecord NodeDrop(int node) const {
    DropRecord d{};
    const std::string bytes =
        ReadFile(board_ + "/NODE" + std::to_string(node) + "/TNDOOR." + std::to_string(node));
    EXPECT_EQ(bytes.size(), sizeof d);
    std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
    return d;
  }

  // Returns the records in file order. New calls are appended, so back() is the call logged last.
  // A size that is no multiple of the record fails the test, and the division then leaves the
  // partial tail out.
  std::vector<CallerRecord> Callers() const {
    const std::string bytes = ReadFile(board_ + "/DATA/LASTCALL.DAT");
    EXPECT_EQ(bytes.size() % sizeof(CallerRecord), 0u);
    std::vector<CallerRecord> v(bytes.size() / sizeof(CallerRecord));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(CallerRecord));
    return v;
  }

  std::string dir_, board_;
};

TEST_F(Launcher, InitKeepsWhatIsThere) {
  const std::string tpl = board_ + "/TNDOOR.TPL";
  const std::string callers = ReadFile(board_ + "/DATA/LASTCALL.DAT");
  ASSERT_EQ(callers.size(), 64 * sizeof(CallerRecord));  // the demo's, kept
  std::string edited = ReadFile(tpl);
  ASSERT_EQ(edited.size(), sizeof(DropRecord));
  // One byte changes and the size stays, so the template is still a whole record and a rewrite by
  // init would show as a difference. SetUp has already run init once; the run below is the second
  // on this board.
  edited[offsetof(DropRecord, SecurityLevel)] = 77;
  std::ofstream(tpl, std::ios::binary) << edited;
  ProgramResult r = Tool({"init", board_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("owls-door --board " + board_), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(tpl), edited);
  EXPECT_EQ(ReadFile(board_ + "/DATA/LASTCALL.DAT"), callers);
  EXPECT_EQ(ReadFile(board_ + "/SETUP.TXT"), r.out);

  // A new directory: an empty callers file.
  r = Tool({"init", dir_ + "/fresh"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_ + "/fresh/DATA/LASTCALL.DAT"), 0u);
  EXPECT_EQ(fs::file_size(dir_ + "/fresh/CONFIG.TPL"), sizeof(NodeConfig));
  // Without a directory init ends with 2, not with the 1 that owls-door gives for its own
  // failures.
  EXPECT_EQ(Tool({"init"}).exit_code, 2);
}

TEST_F(Launcher, OwnFailuresAreOneLineNamingTheFileOrOption) {
  const std::string garbage = Put("drops/DOOR.SYS", "\x01\x02nothing\r\n");
  const std::string no_node =
      Put("drops/nonode/DOOR32.SYS", "2\r\n-1\r\n0\r\nX\r\n1\r\nA\r\nB\r\n");
  // Where a drop file belongs, what would hold the read for ever; the
  // time-out of RunProgram turns a launcher that waits into a failure.
  const std::string fifo = dir_ + "/drops/fifo/DOOR32.SYS";
  fs::create_directories(dir_ + "/drops/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The link has the name of a valid drop file and leads to the pipe, so the check has to look at
  // what the link points to, not at the link.
  const std::string to_fifo = dir_ + "/drops/DORINFO1.DEF";
  fs::create_symlink(fifo, to_fifo);
  // Each row gives the arguments after --board and a text that must appear on stderr and in the
  // log. The rows with a bad option also use the drop file without a node; as one line is allowed,
  // they show that the option is reported before the missing node.
  struct Bad {
    std::vector<std::string> args;
    std::string says;
  } const kBad[] = {
      {{garbage, "10"}, garbage + ": not a drop file"},
      {{dir_ + "/none/DOOR32.SYS", "10"}, "none/DOOR32.SYS: No such file"},
      {{fifo, "10"}, fifo + " is not a regular file"},
      {{to_fifo, "10"}, to_fifo + " is not a regular file"},
      {{dir_ + "/drops", "10"}, "/drops is not a regular file"},
      {{no_node, "10"}, "gives no node: give --node N"},
      {{"--node", "300", no_node, "10"}, "--node: not a node number 1-255: 300"},
      {{"--line", "fd:x", no_node, "10"}, "--line fd:x"},
      {{"--import", "synchronet", no_node, "10"}, "--import: not KIND:PATH"},
      // Before any door starts, not as a failed import after.
      {{"--import", "wildcat:/bbs", no_node, "10"}, "--import: unknown kind wildcat"},
      {{"--guest", "10"}, "--guest needs --nodes N"},
      {{"--bogus", no_node, "10"}, "unknown option --bogus"},
      {{no_node}, "needs DROPFILE and HOWMANY"},
  };
  for (const Bad& b : kBad) {
    ProgramRun run = Door(b.args);
    run.env["OWLS_LOG"] = dir_ + "/log";
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 1) << b.says;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The rows share one log, which is not emptied between them. That works because the expected
    // texts differ, so an earlier row's line cannot satisfy a later one.
    EXPECT_NE(ReadFile(dir_ + "/log").find(b.says), std::string::npos) << b.says;
  }
  ProgramRun run = Door({garbage, "10"});
  // Takes out positions 1 and 2, "--board" and its directory, which leaves the tool, the drop file
  // and the count.
  run.args.erase(run.args.begin() + 1, run.args.begin() + 3);
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("give --board DIR or set OWLS_BOARD"), std::string::npos) << r.err;
}

TEST_F(Launcher, ADropFileByASymbolicLinkIsRead) {
  // Boards hand a drop file over by a link, too.
  const std::string drop = Put("drops/linked/DOOR32.SYS", Door32(-1, 7, "Linked"));
  const std::string link = dir_ + "/drops/door32.sys";
  fs::create_symlink(drop, link);
  ProgramResult r = RunProgram(Door({link, "5"}));  // the caller on stdio, gone at once
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Node 7 stands only in the file behind the link, so finding the alias in that node's record
  // proves the target was read.
  EXPECT_EQ(NodeDrop(7).UserName.Get(), Text("Linked"));
}

// With a log, the failure is there; without, in the system log.
TEST_F(Launcher, NothingButTheCallersBytesOnTheCallersLine) {
  const std::string garbage = Put("drops/DOOR.SYS", "\x01\x02nothing\r\n");
  for (const bool logged : {true, false}) {
    SCOPED_TRACE(logged ? "OWLS_LOG" : "no log");
    int master, slave;
    CallerPty(&master, &slave);
    // The board's one descriptor for the caller on all three.
    ProgramRun run = Door({garbage, "10"});
    // The shell takes the launcher as $0 and its arguments as $@, joins stderr to stdout and then
    // execs. As exec replaces the shell, the exit code that Wait returns is the launcher's own.
    run.args.insert(run.args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    if (logged) run.env["OWLS_LOG"] = dir_ + "/log";
    run.stdin_fd = slave;
    run.stdout_fd = -2;
    StartedProgram program(run);
    // With the test's copy of the slave closed, the child's descriptors are the last ones, and the
    // master reaches its end when the child exits.
    close(slave);
    CallerEnd caller(master);
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exit_code, 1);
    // Reading to the end first makes the empty string below a statement about the whole run, not
    // about what had arrived so far.
    caller.ReadToEnd(2);
    EXPECT_EQ(caller.received(), "");
  }
  EXPECT_NE(ReadFile(dir_ + "/log").find("not a drop file"), std::string::npos);
}

// The node given, or else the drop file's, from the launcher's first line.
TEST_F(Launcher, ItsLinesNameTheNodeAsSoonAsItIsKnown) {
  const std::string drop = Put("drops/seven/DOOR32.SYS", Door32(-1, 7, "Seven"));
  // The first case names a drop file that does not exist, so node 4 can only come from the option.
  // The second has a readable file and a bad --line, so node 7 must be taken from the file before
  // the line is judged.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } kCases[] = {
      {{"--node", "4", dir_ + "/none/DOOR32.SYS", "10"}, "] node 4: " + dir_ + "/none/DOOR32.SYS"},
      {{"--line", "fd:x", drop, "10"}, "] node 7: --line fd:x"},
  };
  for (const auto& c : kCases) {
    ProgramRun run = Door(c.args);
    run.env["OWLS_LOG"] = dir_ + "/node.log";
    EXPECT_EQ(RunProgram(run).exit_code, 1);
    const std::string log = ReadFile(dir_ + "/node.log");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Removed so that the next case is checked against its own line alone.
    fs::remove(dir_ + "/node.log");
  }
}

// A log that cannot be used is said once, by the launcher, and no door runs
// to say it again.
TEST_F(Launcher, ALogThatCannotBeUsedIsSaidOnceAndNoDoorRuns) {
  const std::string drop = Put("drops/nine/DOOR32.SYS", Door32(-1, 9, "Nine"));
  const struct {
    std::string log, says;
  } kCases[] = {
      {dir_ + "/missing/owls.log", "No such file or directory"},
      {"/dev/stdout", "it is the caller's line"},  // stdio: the caller's pty
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.log);
    int master, slave;
    CallerPty(&master, &slave);
    ProgramRun run = Door({drop, "10"});
    run.env["OWLS_LOG"] = c.log;
    run.stdin_fd = slave;
    run.stdout_fd = -2;
    StartedProgram program(run);
    close(slave);
    CallerEnd caller(master);
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exit_code, 1);
    // Compares the whole of stderr, so a second message, from the launcher or from a door, would
    // fail here.
    EXPECT_EQ(r.err, "owls-door: OWLS_LOG: " + c.log + ": " + c.says + "\n");
    caller.ReadToEnd(2);
    EXPECT_EQ(caller.received(), "");
    // The node's directory is missing, which shows that the log is tried before anything is laid
    // for the node.
    EXPECT_FALSE(fs::exists(board_ + "/NODE9"));
  }
}

TEST_F(Launcher, TwoLaunchersAtOnceEachLayTheirOwnNode) {
  Call a = SocketCall(1, "Alice");
  Call b = SocketCall(2, "Bob");
  // The streamed message is evaluated only when the assertion fails, so Wait does not run while
  // the door is healthy and waiting for a key. Both doors reach the prompt before either gets one,
  // so they do run at the same time.
  ASSERT_TRUE(a.caller->ReadUntil(kPrompt)) << a.program->Wait().err;
  ASSERT_TRUE(b.caller->ReadUntil(kPrompt)) << b.program->Wait().err;
  EXPECT_EQ(NodeDrop(1).UserName.Get(), Text("Alice"));
  EXPECT_EQ(NodeDrop(2).UserName.Get(), Text("Bob"));
  EXPECT_EQ(NodeDrop(1).LocalMode, 0);
  EXPECT_EQ(int32_t{NodeDrop(2).TimeLeft}, 30 * 60);
  a.caller->Type("\r");
  b.caller->Type("\r");
  EXPECT_EQ(a.program->Wait().exit_code, 0);
  EXPECT_EQ(b.program->Wait().exit_code, 0);
  // Nothing written beside the files is left over.
  for (const auto& e : fs::directory_iterator(board_)) {
    EXPECT_EQ(e.path().string().find(".new"), std::string::npos) << e.path();
  }
}

TEST_F(Launcher, AnEarlierDoorOnTheNodeIsHungUpForTheNewCaller) {
  Call first = SocketCall(3, "Stale");
  ASSERT_TRUE(first.caller->ReadUntil(kPrompt)) << first.program->Wait().err;
  // The next launcher waits at the template, a pipe now, until the test has
  // seen what the first door left behind.
  const std::string tpl = board_ + "/CONFIG.TPL";
  const std::string config = ReadFile(tpl);
  fs::remove(tpl);
  // Opening a pipe for reading blocks until a writer opens it. The second launcher hangs up the
  // first door and then stops at this template, before it lays its own record over TNDOOR.3.
  ASSERT_EQ(mkfifo(tpl.c_str(), 0644), 0);

  Call second = SocketCall(3, "Fresh");
  // The limit is longer than the 2 s a door gets to end after the hang-up, so a door that had to
  // be killed would show up as a signal here and not as a time-out.
  ProgramResult ended = first.program->Wait(5);
  EXPECT_EQ(ended.exit_code, 0) << "signal " << ended.signal;  // within 2 s, not killed
  EXPECT_TRUE(first.caller->ReadToEnd(5));
  DropRecord written{};
  const std::string bytes = ReadFile(board_ + "/NODE3/TNDOOR.3");
  ASSERT_EQ(bytes.size(), sizeof written);
  std::memcpy(&written, bytes.data(), sizeof written);
  EXPECT_EQ(written.UserName.Get(), Text("Stale"));
  EXPECT_EQ(written.CarrierLost, 1);  // ended as a hang-up, its drop file written back

  // Opening the pipe for writing meets the waiting launcher; the template goes through, and
  // closing the stream gives it the end of file it needs to go on.
  std::ofstream(tpl, std::ios::binary) << config;
  ASSERT_TRUE(second.caller->ReadUntil(kPrompt)) << second.program->Wait().err;
  EXPECT_EQ(NodeDrop(3).UserName.Get(), Text("Fresh"));
  EXPECT_EQ(NodeDrop(3).CarrierLost, 0);
  second.caller->Type("\r");
  ProgramResult r = second.program->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("still ran: hung up"), std::string::npos) << r.err;
}

TEST_F(Launcher, ADoorThatIgnoresTheHangUpIsKilled) {
  // An earlier door on node 4 deaf to SIGHUP: it holds the node's lock.
  fs::create_directories(board_ + "/NODE4");
  const std::string lock_path = board_ + "/NODE4/DOOR.LCK";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t deaf = fork();
  if (deaf == 0) {
    // The order matters: the signal is ignored and the lock is held before the byte goes into the
    // pipe, so once the parent has read it, neither can still be missing.
    signal(SIGHUP, SIG_IGN);
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
    // With start and length left at zero the lock covers the whole file. It belongs to this
    // process and goes when the process dies, which is what frees the node.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // _exit leaves the forked copy without running the test program's own exit handlers.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  // If the child fails before it writes, its end of the pipe closes too, and the read below
  // returns 0 and fails the test. With this copy still open, the read would wait for ever.
  close(ready[1]);
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  close(ready[0]);
  Call next = SocketCall(4, "Next");
  int status = 0;
  // Blocks until the deaf process is gone and collects its status. It ignores SIGHUP and otherwise
  // only pauses, so SIGKILL as the cause shows that the launcher went on to the stronger signal.
  ASSERT_EQ(waitpid(deaf, &status, 0), deaf);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(next.caller->ReadUntil(kPrompt)) << next.program->Wait().err;
  next.caller->Close();
  ProgramResult r = next.program->Wait();
  EXPECT_NE(r.err.find("did not end in 2 s: killed"), std::string::npos) << r.err;
}

TEST_F(Launcher, GuestsTakeFreeNodesAndTheOneTooManyIsToldSo) {
  std::vector<std::unique_ptr<StartedProgram>> programs;
  std::vector<std::unique_ptr<CallerEnd>> callers;
  // Three callers compete for two nodes, and which one loses depends on timing. The loop further
  // down therefore sorts them by what they were told, not by their index.
  for (int i = 0; i < 3; ++i) {
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun run = Door({"--guest", "--nodes", "2", "--telnet", "10"});
    run.stdin_fd = fds[1];
    run.stdout_fd = -2;
    programs.push_back(std::make_unique<StartedProgram>(run));
    close(fds[1]);
    callers.push_back(std::make_unique<CallerEnd>(fds[0]));
  }
  const std::string busy = "All 2 nodes are busy. Please call again later.\r\n";
  int served = 0, turned_away = 0;
  for (int i = 0; i < 3; ++i) {
    CallerEnd& c = *callers[i];
    // The first line is enough to tell the two outcomes apart: the refusal starts with plain text,
    // while a served caller first gets the telnet options.
    ASSERT_TRUE(c.ReadUntil("\r\n")) << programs[i]->Wait().err;
    if (c.received().starts_with("All")) {
      EXPECT_TRUE(c.ReadToEnd(5));
      EXPECT_EQ(c.received(), busy);
      ProgramResult r = programs[i]->Wait();
      EXPECT_EQ(r.exit_code, 75) << r.err;
      ++turned_away;
    } else {
      ASSERT_TRUE(c.ReadUntil(kPrompt));
      // over telnet: OWLS offered its options first
      EXPECT_EQ(static_cast<uint8_t>(c.received()[0]), 0xFF);
      ++served;
    }
  }
  EXPECT_EQ(served, 2);
  EXPECT_EQ(turned_away, 1);
  // Both nodes hold a guest, so the two who were served got different nodes. Their lines stay open
  // until the close below, which keeps both nodes taken while the third caller is judged.
  EXPECT_EQ(NodeDrop(1).UserName.Get(), Text("Guest"));
  EXPECT_EQ(NodeDrop(2).UserName.Get(), Text("Guest"));
  EXPECT_EQ(NodeDrop(2).LocalMode, 0);
  for (auto& c : callers) c->Close();
  for (auto& p : programs) EXPECT_NE(p->Wait().exit_code, -1);
}

TEST_F(Launcher, AFailedImportIsSaidAndTheDoorStillRuns) {
  Call call = SocketCall(5, "Importer", {"--import", "synchronet:" + dir_ + "/no-such-board"});
  ASSERT_TRUE(call.caller->ReadUntil(kPrompt)) << call.program->Wait().err;
  call.caller->Type("\r");
  ProgramResult r = call.program->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("import synchronet failed"), std::string::npos) << r.err;
  // Still the demo's 64: the failed import left the callers file as it was, and without --log-call
  // this run adds nothing.
  EXPECT_EQ(Callers().size(), 64u);
}

TEST_F(Launcher, ALoggedDoorHungUpForTheNextCallerIsLoggedToo) {
  // --log-call runs the door as a child: the hang-up reaches it through the
  // launcher, and the call is added once it ended.
  Call first = SocketCall(6, "Gone", {"--log-call"});
  ASSERT_TRUE(first.caller->ReadUntil(kPrompt)) << first.program->Wait().err;
  Call second = SocketCall(6, "Next");
  EXPECT_EQ(first.program->Wait(5).exit_code, 0);
  ASSERT_TRUE(second.caller->ReadUntil(kPrompt)) << second.program->Wait().err;
  // Read only after the first launcher has ended, since it adds the call after its door is done.
  // The second call runs without --log-call, so the count is 64 + 1 = 65 and the last record is
  // the first caller's.
  const std::vector<CallerRecord> all = Callers();
  ASSERT_EQ(all.size(), 65u);
  EXPECT_EQ(all.back().UserName.Get(), Text("Gone"));
  EXPECT_EQ(all.back().Node, 6);
  EXPECT_EQ(all.back().CarrierLost, 1);  // a hang-up, as the door wrote it back
  second.caller->Close();
  EXPECT_EQ(second.program->Wait().exit_code, 0);
}

TEST_F(Launcher, LogCallRecordsTheCallAsItEnded) {
  struct Ending {
    const char* how;
    void (*end)(CallerEnd&);
    uint8_t carrier_lost;
  } const kEndings[] = {
      {"Enter at the prompt", [](CallerEnd& c) { c.Type("\r"); }, 0},
      {"the caller hangs up", [](CallerEnd& c) { c.Close(); }, 1},
  };
  // Both rounds use one node and one alias, and each adds a record; the newest one, at the end of
  // the file, is the one to compare.
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.how);
    Call call = SocketCall(9, "Ender", {"--log-call"});
    ASSERT_TRUE(call.caller->ReadUntil(kPrompt)) << call.program->Wait().err;
    e.end(*call.caller);
    EXPECT_EQ(call.program->Wait().exit_code, 0);
    const CallerRecord r = Callers().back();
    EXPECT_EQ(r.UserName.Get(), Text("Ender"));
    EXPECT_EQ(r.CarrierLost, e.carrier_lost);
    // DOOR32.SYS: comm type 2, and no count of calls
    EXPECT_EQ(r.ConnectRate.Get().Str(), "Telnet");
    EXPECT_EQ(int32_t{r.CallCount}, 2);
  }
}

// What breaks the bulletin's columns in a caller's row of the screen, or
// nothing.
std::string Misaligned(const CallerScreen& screen, int row) {
  // Checks a row against fixed columns and returns the first fault. TimeOnBoard fills 41 to 51:
  // for 21:00-21:20 the hours stand in 41-42, the colon in 43, the minutes in 44-45, the dash in
  // 46, and the second time follows with its colon in 49. A text one character too long or too
  // short moves a separator and is caught.
  auto at = [&](int col) { return screen.Cell(row, col).ch; };
  for (int col : {3, 20, 40, 52, 58, 66, 74, 79}) {
    if (at(col) != ' ') return "column " + std::to_string(col) + " is not blank";
  }
  for (int col : {43, 49}) {
    if (at(col) != ':') return "TimeOnBoard has no colon in column " + std::to_string(col);
  }
  if (at(46) != '-') return "TimeOnBoard has no dash in column 46";
  for (int col = 53; col <= 57; ++col) {
    // A blank is not in this set either: an activity that is not shown must appear as a dash.
    if (std::string_view("CNHPS-").find(static_cast<char>(at(col))) == std::string_view::npos) {
      return "ACTVT has no letter or dash in column " + std::to_string(col);
    }
  }
  for (int col : {61, 69}) {
    if (at(col) != ':') return "U#/D# has no colon in column " + std::to_string(col);
  }
  for (int col = 75; col <= 78; ++col) {
    if (at(col) == ' ') return "Rate is blank in column " + std::to_string(col);
  }
  return "";
}

std::string RateShown(const CallerScreen& screen, int row) {
  // The column is four characters wide, so "Telnet" is seen here as "Teln".
  std::string rate;
  for (int col = 75; col <= 78; ++col) rate += static_cast<char>(screen.Cell(row, col).ch);
  return rate;
}

TEST_F(Launcher, ALoggedCallLinesUpWithAnImportedOne) {
  // The imported line: a telnet caller of a Synchronet board.
  Put("sbbs/ctrl/main.ini",
      "[dir]\r\n\tctrl = ../ctrl/\r\n\tdata = ../data/\r\n\tlogs = ../data/\r\n");
  Put("sbbs/data/logs/122425.lol",
      LogoffLine("Imported", 1, "Telnet", "21:00", "21:20", {20, 0, 0, 0, 0, 0, 0}));
  ProgramResult imported =
      Tool({"import", "synchronet", dir_ + "/sbbs", board_ + "/DATA/LASTCALL.DAT"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  // Then a caller of each kind of drop file, logged (on stdio, gone at once).
  const std::string drops = std::string(OWLS_SOURCE_DIR) + "/tests/tools/dropfiles/";
  // The expected rate is what the screen shows, not what is stored: 38400 baud appears as 38.4 and
  // 57600 as 57.6. CHAIN.TXT gives no node, hence --node, and the DORINFO caller counts as telnet
  // only through the option.
  struct Logged {
    std::vector<std::string> args;
    const char* rate;
  } const kLogged[] = {
      {{drops + "door32_synchronet_socket/DOOR32.SYS"}, "Teln"},  // comm type 2
      {{drops + "doorsys_wwiv/door.sys"}, "38.4"},  // COM1; a DOOR.SYS cannot say telnet
      {{"--telnet", drops + "dorinfo/DORINFO2.DEF"}, "Teln"},
      {{"--node", "5", drops + "chain/CHAIN.TXT"}, "57.6"},
  };
  for (const Logged& l : kLogged) {
    std::vector<std::string> args = {"--log-call"};
    args.insert(args.end(), l.args.begin(), l.args.end());
    args.push_back("5");
    ProgramResult r = RunProgram(Door(args));
    ASSERT_EQ(r.exit_code, 0) << l.args.back() << ": " << r.err;
  }
  // The import replaced the demo's 64 records with its single one, so four logged calls make 1 + 4
  // = 5. The row arithmetic below depends on this.
  ASSERT_EQ(Callers().size(), 1 + std::size(kLogged));

  Call view = SocketCall(9, "Viewer");
  ASSERT_TRUE(view.caller->ReadUntil(kPrompt)) << view.program->Wait().err;
  CallerScreen screen;
  screen.Feed(view.caller->received());
  // Below the four lines of the header, newest first: the imported line last.
  const int imported_row = 5 + static_cast<int>(std::size(kLogged));
  EXPECT_EQ(Misaligned(screen, imported_row), "") << screen.RowText(imported_row);
  EXPECT_EQ(RateShown(screen, imported_row), "Teln");
  for (size_t i = 0; i < std::size(kLogged); ++i) {
    // Header lines are rows 1 to 4 and the imported call is in row 5 + 4 = 9. The first logged
    // call (i = 0) is in row 8 just above it, and the last (i = 3) in row 5.
    const int row = imported_row - 1 - static_cast<int>(i);
    SCOPED_TRACE(kLogged[i].args.back());
    EXPECT_EQ(Misaligned(screen, row), "") << screen.RowText(row);
    EXPECT_EQ(RateShown(screen, row), kLogged[i].rate) << screen.RowText(row);
  }
  view.caller->Type("\r");
  EXPECT_EQ(view.program->Wait().exit_code, 0);
}

TEST_F(Launcher, LogCallRecordsOnlyADoorThatEndedByItself) {
  // A copy of the launcher runs the owls beside it: here a door of the
  // test's own, ending each way a door can.
  const std::string bin = dir_ + "/bin";
  fs::create_directories(bin);
  fs::copy_file(OWLS_DOOR_BINARY, bin + "/owls-door");
  // A door ended by a signal is reported as 128 plus its number, so SIGHUP, which is 1, gives 129,
  // the same as a door that exits with 129 itself. The launcher passes the code on in each case,
  // but only the exit with 0 adds a record.
  struct Ending {
    std::string door;
    int code;
    bool recorded;
  } const kEndings[] = {
      {"exit 0", 0, true},  // its own end: the bulletin, or a hang-up once the line was open
      {"kill -HUP $$", 129, false},  // the caller gone before the door took its signals
      {"exit 129", 129, false},      // a SIGHUP before the door had the caller's line
      {"exit 143", 143, false},      // SIGTERM, which may have come as early
      {"exit 2", 2, false},          // the door failed
  };
  size_t recorded = Callers().size();
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.door);
    // The script is written anew for each ending. The temporary stream closes with the statement,
    // so the file is complete and no longer open for writing when the launcher runs it.
    std::ofstream(bin + "/owls", std::ios::trunc) << "#!/bin/sh\n" << e.door << "\n";
    fs::permissions(bin + "/owls", fs::perms(0755));
    ProgramRun run =
        Door({"--log-call", Put("drops/ending/DOOR32.SYS", Door32(-1, 8, "Ender")), "5"});
    const std::vector<std::string> door = ForTarget(bin + "/owls-door");
    // ForTarget returns a list that may hold more than the program's path, so the single tool
    // argument is taken out and the whole list put in its place.
    run.args.erase(run.args.begin());
    run.args.insert(run.args.begin(), door.begin(), door.end());
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, e.code) << r.err;
    if (e.recorded) ++recorded;
    // Stops the test on a wrong count, because the rounds that follow compare with this running
    // total.
    ASSERT_EQ(Callers().size(), recorded);
    if (e.recorded) {
      EXPECT_EQ(Callers().back().UserName.Get(), Text("Ender"));
    }
  }
}

TEST_F(Launcher, LogCallAppendsWholeRecordsWhileOthersRead) {
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0}, bad_reads{0};
  // Another OWLS reading the whole file over and over.
  std::thread reader([&] {
    // Node 20 lies outside the writers' 1 to 6, so the reader does not hang up a door that is
    // being logged.
    const std::string drop = Put("drops/reader/DOOR32.SYS", Door32(-1, 20, "Reader"));
    while (writing) {
      // The count of 1000 is above the 88 records the file reaches, so the reader's request covers
      // the whole file. Failures are counted here and checked after the join.
      ProgramRun run = Door({drop, "1000"});
      ProgramResult r = RunProgram(run);
      if (r.exit_code != 0) ++bad_reads;
      ++reads;
    }
  });
  constexpr int kRounds = 4, kNodes = 6;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<StartedProgram>> doors;
    for (int node = 1; node <= kNodes; ++node) {
      const std::string name = "Caller " + std::to_string(node);
      // DOOR.SYS: the caller on stdio hangs up at once (no stdin).
      std::string ds;
      for (int line = 1; line <= 52; ++line) {
        ds += line == 1    ? "COM1:"
              : line == 4  ? std::to_string(node)
              : line == 10 ? name
              : line == 11 ? "Oslo"
              : line == 16 ? "1"
              : line == 28 ? "3"
              : line == 29 ? "4"
              : line == 48 ? "10"
              : line == 49 ? "20"
                           : "";
        ds += "\r\n";
      }
      ProgramRun run =
          Door({"--log-call", Put("drops/n" + std::to_string(node) + "/DOOR.SYS", ds), "5"});
      doors.push_back(std::make_unique<StartedProgram>(run));
    }
    // The round must end before the next begins: the nodes are used again, and a launcher that
    // finds an earlier door on its node hangs it up.
    for (auto& d : doors) EXPECT_EQ(d->Wait().exit_code, 0);
  }
  writing = false;
  // Joined before the first ASSERT after the thread's start, since an ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the program.
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
  const std::vector<CallerRecord> all = Callers();
  // The demo's 64 plus 4 rounds of 6 nodes make 88. A lost append would lower the count, and a
  // torn one would spoil the size or the fields checked below.
  ASSERT_EQ(all.size(), 64u + kRounds * kNodes);
  std::multiset<std::string> names;
  for (size_t i = 64; i < all.size(); ++i) {
    const CallerRecord& r = all[i];
    names.insert(std::string(r.UserName.Get().View()));
    // "Caller " is 7 characters long, so substr(7) of "Caller 3" is "3". Name and node come from
    // different lines of one drop file, so a record mixed from two calls would not match.
    EXPECT_EQ(r.Node, std::stoi(std::string(r.UserName.Get().View()).substr(7)));
    EXPECT_EQ(r.Location.Get(), Text("Oslo"));
    EXPECT_EQ(r.LogonTime.Get().Length(), 8);
    EXPECT_EQ(r.LogoffTime.Get().Length(), 8);
    EXPECT_EQ(r.ConnectRate.Get(), Text("Unkno"));
    EXPECT_EQ(int32_t{r.CallCount}, 1);
    EXPECT_EQ(int16_t{r.Uploads}, 3);
    EXPECT_EQ(int16_t{r.Downloads}, 4);
    EXPECT_EQ(int32_t{r.UploadBytes}, 10 * 1024);
    EXPECT_EQ(int32_t{r.DownloadBytes}, 20 * 1024);
  }
  for (int node = 1; node <= kNodes; ++node) {
    // Each name must occur once per round, so one call recorded twice cannot hide another that was
    // lost, though the total would be right.
    EXPECT_EQ(names.count("Caller " + std::to_string(node)), static_cast<size_t>(kRounds));
  }
}

}  // namespace
}  // namespace owls::testing
