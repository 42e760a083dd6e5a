/*
 * Draws the bulletin by running the door once on a scratch board and reading back the screen it
 * dumps. LayScratch copies the configuration, drop record and callers file into the scratch
 * directory, RunDoor starts the program there and waits for it within a time limit, and
 * RenderBulletin turns the dump into cells. The steps must run in that order, since the door finds
 * its files only through the scratch board. Each render wipes the scratch directory first, so two
 * renders must not use the same one at once.
 */
#include "tools/owls_web/bulletin_render.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tools/common/board_templates.h"
#include "tools/owls_door/node_files.h"

namespace owls::web {
namespace {

namespace fs = std::filesystem;

// Wall time allowed to one run, in seconds; RunDoor kills the door after that.
constexpr double kRunSeconds = 10;

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// The record is filled by a plain byte copy, so it must be a trivially copyable type laid out as
// in the file. A shorter file fails and leaves record untouched; bytes beyond the record's size
// are ignored.
template <typename Record>
bool ReadRecord(const std::string& path, Record& record) {
  std::string bytes;
  if (!ReadWhole(path, bytes) || bytes.size() < sizeof record) return false;
  std::memcpy(&record, bytes.data(), sizeof record);
  return true;
}

// The first of the paths that holds a record.
template <typename Record>
bool ReadFirst(const std::vector<std::string>& paths, Record& record, std::string& error) {
  // A file that is missing or too short is passed over for the next, so the template wins over the
  // node's own file whenever it can be read.
  for (const std::string& path : paths) {
    if (ReadRecord(path, record)) return true;
  }
  error = "none of " + paths[0] + (paths.size() > 1 ? " or " + paths[1] : "") + " to read";
  return false;
}

bool LayScratch(const RenderSetup& s, std::string& node_dir, std::string& error) {
  const std::string n = std::to_string(s.node);
  NodeConfig config;
  DropRecord drop;
  if (!ReadFirst({s.board + "/" + tools::kConfigTemplate, s.board + "/CONFIG." + n}, config,
                 error) ||
      !ReadFirst({s.board + "/" + tools::kDropTemplate, s.board + "/NODE" + n + "/TNDOOR." + n},
                 drop, error)) {
    return false;
  }
  config = door_tool::NodeConfigFor(config, s.node);
  // What a caller sees: no sysop's status line, nothing captured.
  drop.LocalMode = 1;
  drop.StatusLineOn = 0;
  drop.CaptureOn = 0;
  std::string callers;
  if (!ReadWhole(s.board + "/" + tools::kCallersFile, callers)) {
    error = s.board + "/" + tools::kCallersFile + ": " + std::strerror(errno);
    return false;
  }
  std::error_code failed;
  // Everything needed from the board has been read by now, so an unreadable board leaves the old
  // scratch in place. The wipe also removes the last run's screen.bin, which could otherwise pass
  // for this run's dump.
  fs::remove_all(s.scratch, failed);
  node_dir = s.scratch + "/NODE" + n;
  fs::create_directories(node_dir, failed);
  fs::create_directories(s.scratch + "/DATA", failed);
  if (failed || !WriteWhole(s.scratch + "/CONFIG." + n, &config, sizeof config) ||
      !WriteWhole(node_dir + "/TNDOOR." + n, &drop, sizeof drop) ||
      !WriteWhole(s.scratch + "/" + tools::kCallersFile, callers.data(), callers.size())) {
    error = s.scratch + ": cannot lay the scratch board";
    return false;
  }
  return true;
}

// Runs the door; its exit code, or -1 when it had to be killed.
int RunDoor(const RenderSetup& s, const std::string& node_dir, const std::string& dump) {
  // This is the door's whole environment; nothing is inherited from this process. The value of
  // OWLS_KEYS is two characters, a backslash and an r, not a carriage return.
  std::vector<std::string> env = {
      "SYSTEM=C:\\",   "OWLS_DRIVE_C=" + s.scratch, "OWLS_SCREEN=none",
      "OWLS_KEYS=\\r", "OWLS_SCREEN_DUMP=" + dump,  "PATH=/usr/bin:/bin"};
  std::vector<std::string> args = {s.owls, std::to_string(s.node), std::to_string(s.howmany)};
  std::vector<char*> argv, envp;
  // The pointers lead into the strings of args and env, which must not change or go away before
  // the exec. They are built before the fork so that the child need not allocate memory, which is
  // not allowed for in a fork of a threaded process.
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // A process group of its own, so that the kill at the deadline reaches whatever the door
    // started as well.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The copies made by dup2 do not carry the close-on-exec flag, so they stay open in the door
    // while the original descriptor closes.
    for (int fd : {0, 1, 2}) dup2(null, fd);
    if (chdir(node_dir.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A door ended by a signal counts as -1, the same as one killed at the deadline. A failed
    // chdir or exec shows up here as 127.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Waits for the killed door so that it does not stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// On failure screen is left as it was and error holds the reason.
bool RenderBulletin(const RenderSetup& setup, Cells& screen, std::string& error) {
  std::string node_dir;
  if (!LayScratch(setup, node_dir, error)) return false;
  const std::string dump = setup.scratch + "/screen.bin";
  const int code = RunDoor(setup, node_dir, dump);
  std::string bytes;
  // An exit code of 0 is not enough: the dump must also hold at least one full row of 160 bytes,
  // two for each of the 80 columns.
  if (code != 0 || !ReadWhole(dump, bytes) || bytes.size() < 160) {
    error = setup.owls + " " + std::to_string(setup.node) + " " + std::to_string(setup.howmany) +
            (code < 0 ? " did not end by itself" : " ended with exit code " + std::to_string(code));
    return false;
  }
  screen.cols = 80;
  // The division drops a partial last row: 4000 bytes give 25 rows, and so do 4100, of which the
  // last 100 are not copied.
  screen.rows = static_cast<int>(bytes.size() / 160);
  screen.bytes.assign(bytes.begin(), bytes.begin() + screen.rows * 160);
  return true;
}

}  // namespace owls::web
