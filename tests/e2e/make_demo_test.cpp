// `make demo` as a sysop types it at a terminal: the real recipe in a pty of
// the test's own, on to the bulletin's pause prompt, then Enter. It runs the
// programs of this test's build directory, built before the test, and make
// is told to take the release build as done (-o release): a build started
// from inside a test could relink the program under the tests running beside
// it. The board is laid out in a temporary directory, so the source tree's
// own demo board is left alone.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"
#include "tests/support/terminal_modes.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kPromptSeconds = 20;
constexpr double kEndSeconds = 20;

class MakeDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = fs::temp_directory_path() / ("owls-make-demo-" + std::to_string(getpid()));
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    fs::remove_all(board_);
  }

  // The child becomes the pty's session leader, as a login shell would.
  void StartMake() {
    const std::string build_dir = fs::path(OWLS_BINARY).parent_path().string();
    std::vector<std::string> args = {FindProgram("make"),
                                     "-C",
                                     OWLS_SOURCE_DIR,
                                     "-o",
                                     "release",
                                     "demo",
                                     "BUILD_RELEASE=" + build_dir,
                                     "DEMO_BOARD=" + board_.string()};
    std::vector<std::string> env = {"TERM=xterm"};
    for (const auto& [name, value] : CleanEnvironment()) env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(master_);
      if (login_tty(dup(slave_)) != 0) _exit(126);
      close(slave_);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }

  // Reads what the pty shows for up to ms; false when nothing came.
  bool Read(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, n);
    screen_.Feed(std::string_view(buffer, n));
    return true;
  }

  int RowOf(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (screen_.RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }

  std::string Screen() const {
    std::string out;
    for (int row = 1; row <= 25; ++row) out += screen_.RowText(row) + "\n";
    return out;
  }

  static double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

  fs::path board_;
  int master_ = -1, slave_ = -1;
  termios before_{};
  pid_t pid_ = -1;
  std::string shown_;
  CallerScreen screen_;
};

TEST_F(MakeDemo, RunsTheBulletinToThePromptAndEndsOnEnter) {
  ASSERT_NO_FATAL_FAILURE(StartMake());
  Clock::time_point start = Clock::now();
  while (RowOf("(Pause)...Space to Resume:") == 0 && SecondsSince(start) < kPromptSeconds) {
    Read(100);
  }
  ASSERT_NE(RowOf("(Pause)...Space to Resume:"), 0) << shown_;
  // The demo board's caller on the status rows, the bulletin below them.
  EXPECT_EQ(screen_.RowText(1).rfind("Karin Lindqvist", 0), 0u) << Screen();
  EXPECT_NE(RowOf("NIGHTOWLS v1.5"), 0) << Screen();

  ASSERT_EQ(write(master_, "\r", 1), 1);
  int status = -1;
  start = Clock::now();
  while (SecondsSince(start) < kEndSeconds) {
    Read(50);
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  ASSERT_EQ(pid_, -1) << "make demo did not end:\n" << Screen();
  while (Read(0)) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown_;

  // The terminal as it was: its modes, and (last of each) the main screen,
  // the cursor shown, wrapping on.
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameModes(before_, after));
  auto last_is = [&](const char* on, const char* off) {
    size_t set = shown_.rfind(on), reset = shown_.rfind(off);
    return set != std::string::npos && (reset == std::string::npos || set > reset);
  };
  EXPECT_TRUE(last_is("\x1b[?1049l", "\x1b[?1049h"));
  EXPECT_TRUE(last_is("\x1b[?25h", "\x1b[?25l"));
  EXPECT_TRUE(last_is("\x1b[?7h", "\x1b[?7l"));
}

}  // namespace
}  // namespace owls::testing
