/*
 * Claims a node by a write lock on a file in its directory, tried without blocking. TakeNode
 * insists on one node and ends the process that holds it, while TakeFreeNode passes over held
 * nodes. Either way the caller gets an open descriptor and must keep it: POSIX drops a process's
 * record locks on a file when it closes any descriptor of that file. Such locks also do not
 * exclude a second claim from the same process.
 */
#include "tools/owls_door/node_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/owls_door/node_files.h"

namespace owls::door_tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "/DOOR.LCK";

int OpenLock(const std::string& node_dir, std::string& error) {
  const std::string path = node_dir + kLockName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) error = path + ": " + std::strerror(errno);
  return fd;
}

// Start and length stay zero, which means from the first byte to the end however long the file is,
// so an empty file can be locked.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// True when taken; false when another process holds it (its pid in
// *holder, 0 when it let go meanwhile) or on a failure (errno set).
bool TryLock(int fd, pid_t* holder) {
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(fd, F_SETLK, &lock) == 0) return true;
  *holder = -1;
  // POSIX allows either code for a lock held elsewhere; any other is a real failure, told by
  // holder -1.
  if (errno != EAGAIN && errno != EACCES) return false;
  // F_GETLK overwrites the struct with the conflicting lock, or sets F_UNLCK when none is left;
  // that gives holder 0, and TakeNode tries again.
  lock = WholeFile(F_WRLCK);
  *holder = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? lock.l_pid : 0;
  return false;
}

}  // namespace

int TakeNode(const std::string& node_dir, const NodeNote& note, std::string& error) {
  const int fd = OpenLock(node_dir, error);
  if (fd < 0) return -1;
  // The process last hung up. If a different one turns up as holder, it gets its own SIGHUP and a
  // fresh 2 s.
  pid_t signalled = 0;
  bool killed = false;
  Clock::time_point deadline;
  for (;;) {
    pid_t holder = 0;
    if (TryLock(fd, &holder)) return fd;
    if (holder < 0) {
      error = node_dir + kLockName + ": " + std::strerror(errno);
      break;
    }
    const Clock::time_point now = Clock::now();
    if (holder > 0 && holder != signalled) {
      // A board gave the node to a new caller: the earlier door's caller
      // is gone, so it ends as a hang-up and writes its drop file back.
      if (kill(holder, SIGHUP) != 0) {
        error = "the earlier door on " + node_dir + " (pid " + std::to_string(holder) +
                ") cannot be ended: " + std::strerror(errno);
        break;
      }
      note("the earlier door (pid " + std::to_string(holder) + ") still ran: hung up");
      signalled = holder;
      killed = false;
      deadline = now + std::chrono::seconds(2);
    } else if (holder > 0 && now >= deadline) {
      if (killed) {
        error =
            "the earlier door on " + node_dir + " (pid " + std::to_string(holder) + ") did not end";
        break;
      }
      kill(holder, SIGKILL);
      note("the earlier door (pid " + std::to_string(holder) + ") did not end in 2 s: killed");
      killed = true;
      // Time for the killed process to vanish and its lock with it. A holder that ignores SIGHUP
      // is thus killed after about 2 s and given up on after about 3 s.
      deadline = now + std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  return -1;
}

// With node 1 held and node 2 free the result is 2. A failure on one node ends the search instead
// of moving on.
int TakeFreeNode(const std::string& board, int count, int* fd, std::string& error) {
  for (int node = 1; node <= count; ++node) {
    std::string dir;
    if (!MakeNodeDir(board, node, dir, error)) return -1;
    const int lock = OpenLock(dir, error);
    if (lock < 0) return -1;
    pid_t holder = 0;
    if (TryLock(lock, &holder)) {
      *fd = lock;
      return node;
    }
    close(lock);
    if (holder < 0) {
      error = dir + kLockName + ": " + std::strerror(errno);
      return -1;
    }
  }
  return 0;
}

}  // namespace owls::door_tool
