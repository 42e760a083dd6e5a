/*
 * Starts a program in the background with its output going to temporary files, and plays the
 * caller at the far end of its line. StartedProgram reaps the child either in Running or after a
 * kill, and done_ marks that this has happened, so that the pid is not waited for again. On the
 * caller's side the reading methods loop on ReadOnce, which adds to received_, until their
 * condition holds, the line ends or the deadline passes. The free functions make the descriptors
 * for the three kinds of line.
 */
#include "tests/support/caller_line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace owls::testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Stops at 0, because poll takes a negative timeout as leave to wait for ever.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// An unlinked temporary file, so that the program's output never fills a pipe.
int ScratchFile() {
  char name[] = "/tmp/owls-caller-XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) std::abort();
  // The open descriptor keeps the file alive without its name, so nothing stays in /tmp even when
  // a test crashes.
  unlink(name);
  return fd;
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[65536];
  // Rewinding first makes every call return the whole file, wherever the last write or read left
  // the offset.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

}  // namespace

StartedProgram::StartedProgram(const ProgramRun& run) {
  out_fd_ = ScratchFile();
  err_fd_ = ScratchFile();
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = SpawnProgram(run, null_fd, out_fd_, err_fd_);
  close(null_fd);
}

StartedProgram::~StartedProgram() {
  if (!done_) {
    // A negative pid signals the whole process group, so children the program started in that
    // group die with it.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_fd_);
  close(err_fd_);
}

bool StartedProgram::Running() {
  if (done_) return false;
  int status = 0;
  // WNOHANG gives 0 while the child still runs and its pid once it has ended, which also reaps it.
  // From then on the system may hand the pid to another process, so done_ must keep later calls
  // from waiting for it or killing it.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return true;
  done_ = true;
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return false;
}

ProgramResult StartedProgram::Wait(double timeout_seconds) {
  auto deadline = Deadline(timeout_seconds);
  while (Running()) {
    if (Clock::now() >= deadline) {
      result_.timed_out = true;
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
      done_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A second Wait skips the loop, reads both files from the start again and returns the same
  // result.
  result_.out = ReadAll(out_fd_);
  result_.err = ReadAll(err_fd_);
  return result_;
}

CallerEnd::CallerEnd(int fd) : fd_(fd) {}

CallerEnd::~CallerEnd() { Close(); }

bool CallerEnd::ReadOnce(int timeout_ms) {
  if (ended_ || fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  std::string buf(chunk_, '\0');
  ssize_t n = read(fd_, buf.data(), buf.size());
  // These two errors mean only that nothing came this time; the line stays open and the calling
  // loop tries again.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    ended_ = true;  // end of file, or EIO once a pty's other side is gone
    return false;
  }
  received_.append(buf, 0, n);
  if (pause_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
  return true;
}

bool CallerEnd::ReadUntil(std::string_view text, double timeout_seconds) {
  auto deadline = Deadline(timeout_seconds);
  // The search covers all that has arrived, so a text split between two reads is found. It comes
  // before the look at ended_, so a text that arrived just before the line closed still counts.
  while (received_.find(text) == std::string::npos) {
    if (ended_ || Clock::now() >= deadline) return false;
    ReadOnce(MillisecondsLeft(deadline));
  }
  return true;
}

bool CallerEnd::ReadAtLeast(size_t n, double timeout_seconds) {
  auto deadline = Deadline(timeout_seconds);
  while (received_.size() < n) {
    if (ended_ || Clock::now() >= deadline) return false;
    ReadOnce(MillisecondsLeft(deadline));
  }
  return true;
}

bool CallerEnd::ReadToEnd(double timeout_seconds) {
  auto deadline = Deadline(timeout_seconds);
  while (!ended_) {
    if (Clock::now() >= deadline) return false;
    ReadOnce(MillisecondsLeft(deadline));
  }
  return true;
}

// A write may take fewer bytes than offered: if 6 of 10 go, the next round offers the last 4. An
// error drops the rest silently.
void CallerEnd::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(n);
  }
}

void CallerEnd::Close() {
  if (fd_ >= 0) close(fd_);
  // Keeps the destructor from closing a number that may by then belong to another descriptor.
  fd_ = -1;
}

// Needs a socket; shutdown does nothing on a pty.
void CallerEnd::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

void CallerSocketPair(int fds[2]) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
}

void CallerPty(int* master, int* slave) {
  termios raw{};
  // Raw from the moment it opens: no echo, no CR/LF translation and no signal keys, so bytes pass
  // unchanged both ways.
  cfmakeraw(&raw);
  if (openpty(master, slave, nullptr, &raw, nullptr) != 0) std::abort();
  // openpty has no close-on-exec flag. A program that inherited the master would hold the line
  // open after the caller hangs up.
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
}

uint16_t FreeLocalPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel pick a free one; getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::abort();
  }
  close(s);
  return ntohs(a.sin_port);
}

int ConnectWhenListening(uint16_t port, StartedProgram& program, double timeout_seconds) {
  auto deadline = Deadline(timeout_seconds);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // Asking Running each round ends the wait as soon as the program exits, not only at the
  // deadline.
  while (Clock::now() < deadline && program.Running()) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    // Each try takes a new socket, since the state of one whose connect failed is unspecified. The
    // connected one goes to the calling code, which must close it.
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// The three bytes A BS B, for example, become the five bytes A BS SP BS B.
std::string WidenBackspaces(std::string_view capture) {
  std::string s;
  for (char c : capture) {
    if (c == '\b') {
      s += "\b \b";
    } else {
      s += c;
    }
  }
  return s;
}

}  // namespace owls::testing
