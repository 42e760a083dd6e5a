// This run's lines in OWLS_LOG: a log that does not take the start line is
// a bad setting; one that stops taking lines later is noted for the sysop,
// once. Without a log, a line goes to standard error, or to the system log
// when standard error is the caller's line.
#include "platform/host/sysop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/links.h"
#include "platform/host/log.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_note.h"
#include "platform/pc/program_hooks.h"
#include "platform/start.h"
#include "tests/support/test_machine.h"

namespace owls::host {
namespace {

const LineSetting kNoLines[8];

TEST(SysopLog, AFullDeviceRefusesTheStartLineAndNotesNothing) {
  const std::string held = HeldSysopNotes();
  std::string error;
  ASSERT_TRUE(OpenSysopLog("/dev/full", kNoLines, error)) << error;  // it opens
  std::string why;
  EXPECT_FALSE(LogStartLine("start: HowMany 10", why));
  EXPECT_EQ(why, "No space left on device");
  LogForSysop("a line before any start is written");
  EXPECT_EQ(HeldSysopNotes(), held) << "the start line is the setting's error, no note";
}

// A FIFO takes the start line while it is read, and no line once its reader
// is gone.
TEST(SysopLog, ALineLostLaterIsNotedOnce) {
  signal(SIGPIPE, SIG_IGN);
  const std::string held = HeldSysopNotes();
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("owls_sysop_log_" + std::to_string(getpid())))
          .string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string error;
  ASSERT_TRUE(OpenSysopLog(fifo, kNoLines, error)) << error;
  std::string why;
  ASSERT_TRUE(LogStartLine("start: HowMany 10", why)) << why;
  char got[256];
  const ssize_t n = read(reader, got, sizeof got);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(got, n).ends_with(" node 0: start: HowMany 10\n")) << std::string(got, n);
  EXPECT_TRUE(SysopLogKeeps());

  close(reader);
  LogForSysop("first lost");
  LogForSysop("second lost");
  EXPECT_FALSE(SysopLogKeeps()) << "messages go where they go without a log";
  EXPECT_EQ(HeldSysopNotes(), held + "OWLS_LOG: " + fifo +
                                  ": a line could not be written (Broken pipe); lines of this "
                                  "run may be missing\r\n");
  std::filesystem::remove(fifo);
}

int system_log_fd = -1;

void ToPipe(const char* program, int node, std::string_view text) {
  dprintf(system_log_fd, "%s node %d: %.*s\n", program, node, static_cast<int>(text.size()),
          text.data());
}

std::string Drain(int fd) {
  std::string got;
  char buf[4096];
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

// The program on node 3 with its caller on stdio, its links open.
void Started() {
  Settings settings;
  settings.com[0].kind = LineSetting::Kind::kStdio;
  testing::ResetTestMachine(settings);
  SetLogNode(3);
  StartCallerLinks();
}

// Each way a line for the sysop is made, with no log: in a child whose
// caller is on stdio, with standard error apart or on the caller's line.
TEST(NoLog, ALineGoesToStandardErrorOrElseTheSystemLogAndNeverToTheCaller) {
  const struct {
    const char* name;
    void (*say)();
    std::string line;
  } kPaths[] = {
      {"a message",
       [] {
         Started();
         pc::KeepSysopMessage("a message");
       },
       "a message"},
      {"a refused line",
       [] {
         Started();
         RefuseLink(1, "cannot be used");
       },
       "OWLS_COM2: cannot be used"},
      {"a bad setting",
       [] {
         setenv("OWLS_COM1", "stdio", 1);
         setenv("OWLS_VIDEO", "hercules", 1);
         char arg0[] = "owls", arg1[] = "3";
         char* argv[] = {arg0, arg1, nullptr};
         StartPlatform(2, argv);
       },
       "OWLS_VIDEO: hercules: must be vga, ega, ega-mono, mcga, cga or mono"},
  };
  for (const auto& path : kPaths) {
    for (const bool stderr_on_line : {false, true}) {
      SCOPED_TRACE(std::string(path.name) + (stderr_on_line ? ", stderr on the line" : ""));
      int line[2], err[2], system_log[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
      ASSERT_EQ(pipe(err), 0);
      ASSERT_EQ(pipe(system_log), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        dup2(line[1], STDIN_FILENO);
        dup2(line[1], STDOUT_FILENO);
        dup2(stderr_on_line ? line[1] : err[1], STDERR_FILENO);
        system_log_fd = system_log[1];
        SetSystemLogSink(ToPipe);
        _exit(testing::HaltCode(path.say).value_or(0));
      }
      close(line[1]);
      close(err[1]);
      close(system_log[1]);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(Drain(line[0]), "") << "the caller gets none of it";
      EXPECT_EQ(Drain(err[0]), stderr_on_line ? "" : path.line + "\n");
      EXPECT_EQ(Drain(system_log[0]), stderr_on_line ? "owls node 3: " + path.line + "\n" : "");
      close(line[0]);
      close(err[0]);
      close(system_log[0]);
    }
  }
}

}  // namespace
}  // namespace owls::host
