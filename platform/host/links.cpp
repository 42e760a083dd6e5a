// The links of OWLS_COM1..8, opened at start; the wiring room puts each
// behind an emulated UART.
#include "platform/host/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/callers_line.h"
#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"
#include "platform/host/links/tcp.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"
#include "platform/program.h"

namespace owls::host {

namespace {

std::unique_ptr<FdLink> Links[8];
// The files behind the links' descriptors, as found at start, so that the
// answer holds after a link is closed too.
std::vector<struct stat> CallerFiles;

void NoteCallerFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) CallerFiles.push_back(st);
}

// The same file, pipe or socket, or the same terminal by another name.
bool IsCallerFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  for (const struct stat& c : CallerFiles) {
    if (c.st_dev == st.st_dev && c.st_ino == st.st_ino) return true;
    if (S_ISCHR(c.st_mode) && S_ISCHR(st.st_mode) && c.st_rdev == st.st_rdev) return true;
  }
  return false;
}

}  // namespace

// Nothing but the caller's bytes goes to the caller's line: the settings
// tell it, as the lines refused may come before any is open.
void RefuseLink(int n, const std::string& why) {
  SayForSysop("OWLS_COM" + std::to_string(n + 1) + ": " + why,
              IsCallersLine(STDERR_FILENO, CurrentSettings().com), true);
  Halt(1);
}

pc::SerialLine& StartLink(int n) {
  std::string error;
  std::unique_ptr<FdLink> link = OpenLink(CurrentSettings().com[n], error);
  if (!link) RefuseLink(n, error);
  // The caller waited for: where he came from.
  if (CurrentSettings().com[n].kind == LineSetting::Kind::kListen) {
    LogForSysop("OWLS_COM" + std::to_string(n + 1) + ": a caller from " + TcpPeer(link->InFd()));
  }
  NoteCallerFile(link->InFd());
  NoteCallerFile(link->OutFd());
  Links[n] = std::move(link);
  return *Links[n];
}

void FlushLinks() {
  for (auto& link : Links) {
    if (link) link->Flush();
  }
}

void CloseLinks() {
  // One deadline for all: a dead peer gets about a second, not one each.
  const double deadline = MonotonicSeconds() + 1.0;
  for (auto& link : Links) {
    if (link) link->Close(deadline);
  }
}

bool StdoutIsCallerLine() { return IsCallerFile(STDOUT_FILENO); }
bool StderrIsCallerLine() { return IsCallerFile(STDERR_FILENO); }

void ResetLinks() {
  CloseLinks();
  for (auto& link : Links) link.reset();
  CallerFiles.clear();
  ForgetHangUpSignal();
}

}  // namespace owls::host
