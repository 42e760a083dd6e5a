// owls-door: the launcher a board calls. Reads the board's drop file, lays
// the node's CONFIG.<n> and TNDOOR.<n> in OWLS's board directory, wires the
// caller's line and runs the owls beside it on the node.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/callers_line.h"
#include "platform/host/log.h"
#include "platform/host/settings.h"
#include "tools/common/board_templates.h"
#include "tools/common/import_kinds.h"
#include "tools/common/program_dir.h"
#include "tools/common/regular_file.h"
#include "tools/owls_door/board_import.h"
#include "tools/owls_door/caller_line.h"
#include "tools/owls_door/drop_files.h"
#include "tools/owls_door/log_call.h"
#include "tools/owls_door/node_files.h"
#include "tools/owls_door/node_lock.h"

extern char** environ;

namespace {

using namespace owls::door_tool;

constexpr int kFailed = 1;
// All nodes busy: sysexits' "temporary failure, try again later", apart
// from every exit code of owls, so that a service manager can tell it.
constexpr int kAllBusy = 75;

const char kUsage[] = R"(usage: owls-door [options] DROPFILE HOWMANY
       owls-door --guest --nodes N [--board DIR] [--line LINE] [--telnet] [--utf8] HOWMANY
       owls-door --help | --version

Reads the board's drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT),
lays the node's CONFIG.<n> and NODE<n>/TNDOOR.<n> in OWLS's board directory
from its templates (owls-board init DIR), and runs `owls <n> HOWMANY` beside
this program with SYSTEM, drive C: and OWLS_COM1 set, and OWLS_SCREEN=none
unless the sysop set OWLS_SCREEN (socket:PATH to watch the node).

  --board DIR        OWLS's board directory (default $OWLS_BOARD)
  --node N           the node (default: the drop file's)
  --line LINE        the caller's line outright, as OWLS_COM1 takes it
                     (e.g. connect:127.0.0.1:2300); default: OWLS_COM1 when
                     set, a socket handle of the drop file (fd:N), OWLS_COMn
                     for the drop file's COM port n, else stdio
  --telnet, --utf8   add ,telnet or ,utf8 to the line
  --import KIND:PATH run `owls-board import KIND PATH` first (synchronet,
                     enigma, mystic); a failed import is logged, the door runs
  --log-call         after the door, append this call to DATA/LASTCALL.DAT
                     when the door ended by itself (exit code 0)
  --guest --nodes N  no drop file: the caller is the guest of TNDOOR.TPL, on
                     the lowest free node of 1..N; when all N are in use the
                     caller is told "All N nodes are busy. Please call again
                     later." and owls-door exits with 75 without starting owls

A door still running on the node is hung up (SIGHUP) first, and killed
after 2 s. Exit code: owls's; 1 when owls-door itself fails (one line on
standard error, or in the system log when that is the caller's line, and in
OWLS_LOG when set); 75 when all guest nodes are busy.
)";

// Where the launcher's own lines go: OWLS_LOG, and standard error unless
// that is the caller's line, else the system log (until the line is known,
// it may be on stdio). The node is 0 until it is known.
struct Report {
  // -1 while no log is open; Say then leaves the log out.
  int log = -1;
  int node = 0;
  // Null until main has parsed the line. Say takes null as stdio, so that an early message does
  // not reach the caller's screen.
  const owls::host::LineSetting* line = nullptr;

  void Say(const std::string& text) const {
    owls::host::LineSetting stdio;
    stdio.kind = owls::host::LineSetting::Kind::kStdio;
    const owls::host::LineSetting& caller = line != nullptr ? *line : stdio;
    const bool logged = log >= 0 && !owls::host::IsCallersLine(log, caller) &&
                        owls::host::AppendLogLine(log, "owls-door", node, text);
    owls::host::SayBesideLog("owls-door", "owls-door: ", node, text, logged,
                             owls::host::IsCallersLine(STDERR_FILENO, caller));
  }
  [[noreturn]] void Fail(const std::string& text) const {
    Say(text);
    std::exit(kFailed);
  }
};
// Shared by the whole launcher. main fills in the log, the line and the node as it learns them, so
// lines logged before the node is known carry node 0.
Report report;

struct Options {
  std::string board, drop_file, how_many, line, import_kind, import_path;
  int node = 0, nodes = 0;
  bool telnet = false, utf8 = false, log_call = false, guest = false;
};

// The whole text must be a number: "12x" stops at the x and is refused, and so is 300. As 0 cannot
// be given, 0 in Options means that the option was absent.
int NodeNumber(const char* option, const std::string& value) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 255) {
    report.Fail(std::string(option) + ": not a node number 1-255: " + value);
  }
  return static_cast<int>(n);
}

Options ReadOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) report.Fail(std::string(a) + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::puts("owls-door " OWLS_VERSION);
      std::exit(0);
    } else if (a == "--board") {
      o.board = value();
    } else if (a == "--node") {
      o.node = report.node = NodeNumber("--node", value());
    } else if (a == "--nodes") {
      o.nodes = NodeNumber("--nodes", value());
    } else if (a == "--line") {
      o.line = value();
    } else if (a == "--import") {
      const std::string v = value();
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) {
        report.Fail("--import: not KIND:PATH: " + v);
      }
      o.import_kind = v.substr(0, colon);
      o.import_path = v.substr(colon + 1);
      if (!owls::tools::IsImportKind(o.import_kind)) {
        report.Fail("--import: unknown kind " + o.import_kind + " (" + owls::tools::kImportKinds +
                    ")");
      }
    } else if (a == "--telnet") {
      o.telnet = true;
    } else if (a == "--utf8") {
      o.utf8 = true;
    } else if (a == "--log-call") {
      o.log_call = true;
    } else if (a == "--guest") {
      o.guest = true;
    } else if (a.starts_with("--")) {
      report.Fail("unknown option " + std::string(a) + " (see owls-door --help)");
    } else {
      plain.emplace_back(a);
    }
  }
  const size_t wanted = o.guest ? 1 : 2;
  if (plain.size() != wanted) {
    if (argc == 1) std::fputs(kUsage, stderr);
    report.Fail(o.guest ? "--guest takes HOWMANY only" : "needs DROPFILE and HOWMANY");
  }
  if (o.guest && o.nodes == 0) report.Fail("--guest needs --nodes N");
  if (!o.guest && o.nodes != 0) report.Fail("--nodes goes with --guest");
  if (o.guest && !o.import_kind.empty()) report.Fail("--import needs a drop file, not --guest");
  if (!o.guest) o.drop_file = plain[0];
  o.how_many = plain.back();
  if (o.board.empty()) {
    const char* env = std::getenv("OWLS_BOARD");
    if (env != nullptr) o.board = env;
  }
  if (o.board.empty()) report.Fail("no board directory: give --board DIR or set OWLS_BOARD");
  return o;
}

// Unset and empty look the same to the callers, which is what CallerLine's tests for an empty text
// expect.
std::string Setting(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? v : "";
}

BoardDrop ReadDropFile(const std::string& path) {
  struct stat st {};
  std::string error;
  const int fd = owls::tools::OpenRegularFile(path, st, error);
  if (fd < 0) report.Fail(error);
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) report.Fail(path + ": " + std::strerror(errno));
    if (n == 0 || bytes.size() > kDropFileMax) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  BoardDrop drop;
  if (!ParseDropFile(path, bytes, drop, error)) report.Fail(error);
  return drop;
}

// fstat fails on a number that is not open here, so a stale handle from a drop file counts as no
// socket and CallerLine tries the next source.
bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One plain line: ASCII with no FFh, so it is as good over telnet.
void TellAllBusy(const owls::host::LineSetting& line, int nodes) {
  const int fd = ConnectedFd(line);
  // A line still to be opened or waited for has no caller on it yet, so there is nobody to tell.
  if (fd < 0) return;
  const std::string text =
      "All " + std::to_string(nodes) + " nodes are busy. Please call again later.\r\n";
  ssize_t n;
  do n = write(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  if (!IsSocket(fd)) return;
  // Closing with the caller's unread bytes would reset the connection and
  // could lose the line: end our side, let the caller's side end too.
  shutdown(fd, SHUT_WR);
  // With stdio the caller's input arrives on descriptor 0, though the text went out on 1; an fd:N
  // line uses one descriptor for both.
  const int in = line.kind == owls::host::LineSetting::Kind::kStdio ? STDIN_FILENO : fd;
  char sink[512];
  // Bounds the wait: 20 rounds of at most 50 ms are about one second for a caller who stays silent
  // and does not close. A round that finds input drops up to 512 bytes of it, and the end of input
  // or a read error stops the loop early.
  for (int rounds = 0; rounds < 20; ++rounds) {
    struct pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (read(in, sink, sizeof sink) <= 0) break;
  }
}

// This environment less what the launcher sets or alone reads, and no
// sysop's screen unless the sysop set one.
std::vector<std::string> DoorEnvironment(const std::string& board, const std::string& line) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v = *e;
    const bool ours =
        v.starts_with("SYSTEM=") || v.starts_with("OWLS_DRIVE_C=") ||
        v.starts_with("OWLS_BOARD=") || v == "OWLS_SCREEN=" ||
        (v.starts_with("OWLS_COM") && v.size() > 9 && v[8] >= '1' && v[8] <= '8' && v[9] == '=');
    if (!ours) env.emplace_back(v);
  }
  env.push_back("SYSTEM=C:\\");
  env.push_back("OWLS_DRIVE_C=" + board);
  env.push_back("OWLS_COM1=" + line);
  // A board may hand the door the caller on every descriptor (a pty on
  // standard I/O that it relays, and the socket besides): the sysop's screen
  // only where the sysop asks for it, the console socket the way to watch.
  if (Setting("OWLS_SCREEN").empty()) env.push_back("OWLS_SCREEN=none");
  return env;
}

// Read by the signal handler, hence the type. It stays 0 until RunDoor has the child's number.
volatile sig_atomic_t door_pid = 0;

void Forward(int sig) {
  // The test matters because kill with 0 would signal the launcher's whole process group. In the
  // forked child door_pid is still 0, so a signal caught there before the exec is not passed on.
  if (door_pid > 0) kill(door_pid, sig);
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged until execve. The null at the end is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// The door as a child, with the signals meant for it passed on; its exit
// code, or 128 + the signal that ended it.
int RunDoor(const std::string& owls, std::vector<std::string>& args,
            std::vector<std::string>& env) {
  const int kPassed[] = {SIGHUP, SIGTERM, SIGINT};
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kPassed) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  struct sigaction was[std::size(kPassed)] = {};
  for (size_t i = 0; i < std::size(kPassed); ++i) {
    sigaction(kPassed[i], nullptr, &was[i]);
    if (was[i].sa_handler == SIG_IGN) continue;  // stays ignored, in the door too
    struct sigaction pass {};
    pass.sa_handler = Forward;
    sigemptyset(&pass.sa_mask);
    sigaction(kPassed[i], &pass, nullptr);
  }
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    // A launcher killed while the door runs hangs the door up.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    // A hang-up passed on before the exec acts as it would on the door,
    // not through Forward, which has no door to pass it to here.
    for (size_t i = 0; i < std::size(kPassed); ++i) sigaction(kPassed[i], &was[i], nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execve(owls.c_str(), argv.data(), envp.data());
    report.Say(owls + ": " + std::strerror(errno));
    _exit(kFailed);
  }
  if (pid < 0) report.Fail(std::string("cannot start the door: ") + std::strerror(errno));
  door_pid = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  // A log that cannot be used ends the launcher before the door, which
  // would only say so again.
  const std::string log_path = Setting("OWLS_LOG");
  std::string log_error;
  if (!log_path.empty()) report.log = owls::host::OpenLog(log_path, log_error);
  Options o = ReadOptions(argc, argv);
  if (!log_path.empty() && report.log < 0) report.Fail("OWLS_LOG: " + log_path + ": " + log_error);

  char real[PATH_MAX];
  struct stat st {};
  errno = 0;
  if (realpath(o.board.c_str(), real) == nullptr || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    report.Fail("board directory " + o.board + ": " +
                (errno != 0 ? std::strerror(errno) : "not a directory"));
  }
  const std::string board = real;

  BoardDrop drop;
  if (!o.guest) drop = ReadDropFile(o.drop_file);
  if (!o.guest && report.node == 0 && drop.node > 0) report.node = drop.node;
  LineChoice choice;
  choice.given = o.line;
  choice.telnet = o.telnet;
  choice.utf8 = o.utf8;
  choice.com_setting = [](int n) { return Setting("OWLS_COM" + std::to_string(n)); };
  choice.is_socket = IsSocket;
  const std::string line = CallerLine(choice, o.guest ? nullptr : &drop);
  owls::host::LineSetting setting;
  std::string why;
  if (!owls::host::ParseLineSetting(line, setting, why)) {
    report.Fail((o.line.empty() ? "the caller's line " : "--line ") + line + ": " + why);
  }
  report.line = &setting;
  if (report.log >= 0 && owls::host::IsCallersLine(report.log, setting)) {
    close(report.log);
    report.log = -1;
    report.Fail("OWLS_LOG: " + log_path + ": it is the caller's line");
  }

  int lock = -1;
  std::string error, node_dir;
  if (o.guest) {
    report.node = TakeFreeNode(board, o.nodes, &lock, error);
    if (report.node < 0) report.Fail(error);
    if (report.node == 0) {
      report.Say("all " + std::to_string(o.nodes) + " nodes are busy: caller turned away");
      TellAllBusy(setting, o.nodes);
      return kAllBusy;
    }
    node_dir = board + "/NODE" + std::to_string(report.node);
  } else {
    if (report.node <= 0) report.Fail(o.drop_file + ": gives no node: give --node N");
    if (!MakeNodeDir(board, report.node, node_dir, error)) report.Fail(error);
    lock = TakeNode(
        node_dir, [](const std::string& note) { report.Say(note); }, error);
    if (lock < 0) report.Fail(error);
  }
  const std::string callers_file = board + "/" + owls::tools::kCallersFile;
  if (!o.import_kind.empty() && !RunImport(o.import_kind, o.import_path, callers_file, error)) {
    report.Say(error + "; the bulletin shows the callers file as it is");
  }
  owls::DropRecord laid;
  if (!LayNodeFiles(board, node_dir, report.node, o.guest ? nullptr : &drop, laid, error)) {
    report.Fail(error);
  }

  if (chdir(node_dir.c_str()) != 0) report.Fail(node_dir + ": " + std::strerror(errno));
  const std::string owls = owls::tools::ProgramDir() + "/owls";
  std::vector<std::string> args = {owls, std::to_string(report.node), o.how_many};
  std::vector<std::string> env = DoorEnvironment(board, line);
  if (!o.log_call) {
    // The lock goes into the door with the process: it is held until the
    // door ends.
    fcntl(lock, F_SETFD, 0);
    std::vector<char*> a = Pointers(args), e = Pointers(env);
    execve(owls.c_str(), a.data(), e.data());
    report.Fail(owls + ": " + std::strerror(errno));
  }
  DoorCall call;
  call.node = report.node;
  call.times_called = o.guest ? -1 : drop.times_called;
  call.baud = o.guest ? -1 : drop.baud;
  call.telnet = setting.telnet || (!o.guest && drop.comm_type == 2);
  call.start = time(nullptr);
  const int code = RunDoor(owls, args, env);
  call.end = time(nullptr);
  // Only the door's own end says it had the caller: once its line is open
  // a hang-up too ends it so (exit code 0). A SIGHUP before that ends it
  // with 129, and SIGTERM or SIGINT may as well have come before.
  if (code == 0) {
    // The node is still ours: what the door wrote back is the call's end.
    owls::DropRecord ended;
    if (!ReadNodeDrop(node_dir, report.node, ended, error)) {
      report.Say(error + "; the call is added as it began");
      ended = laid;
    }
    call.drop = &ended;
    if (!AppendCall(callers_file, CallerRecordFor(call), error)) report.Say(error);
  }
  return code;
}
