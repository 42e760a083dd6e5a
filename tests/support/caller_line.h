// The real program started in the background as a board starts it, while the
// test plays the caller on the other end of its line: a socket pair, a pty
// or a TCP connection.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tests/support/run_program.h"

namespace owls::testing {

class StartedProgram {
 public:
  // Starts run (stdin_data is not used: without stdin_fd, fd 0 is
  // /dev/null; without stdout_fd, standard output is kept for Wait).
  explicit StartedProgram(const ProgramRun& run);
  // Kills the program if it is still running.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Waits for the end, killing the program after timeout_seconds.
  ProgramResult Wait(double timeout_seconds = 20);
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;  // unlinked files: nothing can block on them
  bool done_ = false;
  ProgramResult result_;
};

// The caller's end of the line: what arrives, and keys typed.
class CallerEnd {
 public:
  explicit CallerEnd(int fd);  // owned
  ~CallerEnd();
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // Reads until text has arrived (counting from the first byte); false at
  // end of line or after timeout_seconds.
  bool ReadUntil(std::string_view text, double timeout_seconds = 20);
  // Reads until at least n bytes have arrived in all.
  bool ReadAtLeast(size_t n, double timeout_seconds = 20);
  // Reads until the line ends (end of file; EIO on a pty master).
  bool ReadToEnd(double timeout_seconds = 20);
  void Type(std::string_view bytes);
  // Hangs up: the descriptor is closed.
  void Close();
  // Hangs up half way: the program reads end of file, the caller still reads.
  void ShutdownWrite();

  // At most this many bytes per read, and a pause after each, so that a
  // slow reader can be played.
  void SetReadChunk(size_t n) { chunk_ = n; }
  void SetReadPause(int ms) { pause_ms_ = ms; }

  const std::string& received() const { return received_; }
  bool ended() const { return ended_; }
  int fd() const { return fd_; }

 private:
  // One read after waiting at most timeout_ms; false when nothing came.
  bool ReadOnce(int timeout_ms);

  int fd_;
  size_t chunk_ = 65536;
  int pause_ms_ = 0;
  bool ended_ = false;
  std::string received_;
};

// A connected socket pair, both ends close-on-exec; [0] is the caller's.
void CallerSocketPair(int fds[2]);

// A pty: *master is the caller's side, *slave the program's, set raw.
void CallerPty(int* master, int* slave);

// A port on 127.0.0.1 that nobody listened on a moment ago.
uint16_t FreeLocalPort();

// Connects to 127.0.0.1:port, retrying while the program has not begun to
// listen; -1 when the program ends first or after timeout_seconds.
int ConnectWhenListening(uint16_t port, StartedProgram& program, double timeout_seconds = 20);

// The bytes a caller receives for a capture file: every backspace in it
// widened to BS SP BS.
std::string WidenBackspaces(std::string_view capture);

}  // namespace owls::testing
