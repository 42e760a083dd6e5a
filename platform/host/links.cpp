// The links of OWLS_COM1..8, opened at start, each behind an emulated UART.
#include "platform/host/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"
#include "platform/pc/uart.h"
#include "platform/program.h"

namespace owls::host {

namespace {

// Where the driver looks for COM1..COM8 unless a setting says otherwise.
constexpr uint16_t kDefaultBase[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kDefaultIrq[8] = {4, 3, 4, 3, 3, 3, 3, 3};

std::unique_ptr<FdLink> Links[8];
uint16_t LinkBase[8];  // where each link's UART is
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

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Nothing but the caller's bytes goes to the caller's line.
[[noreturn]] void Fail(int n, const std::string& why) {
  const std::string line = "OWLS_COM" + std::to_string(n + 1) + ": " + why;
  LogForSysop(line);
  if (!StderrIsCallerLine()) std::fprintf(stderr, "%s\n", line.c_str());
  Halt(1);
}

pc::UartModel PcModel(UartModel model) {
  switch (model) {
    case UartModel::k8250B:
      return pc::UartModel::k8250B;
    case UartModel::k16450:
      return pc::UartModel::k16450;
    case UartModel::k16550:
      return pc::UartModel::k16550;
    default:
      return pc::UartModel::k16550A;
  }
}

}  // namespace

void StartLinks() {
  const Settings& settings = CurrentSettings();
  uint16_t base[8];
  // Placement first, so that nobody waits for a caller on a line that
  // cannot be used.
  for (int n = 0; n < 8; ++n) {
    const LineSetting& setting = settings.com[n];
    base[n] = setting.base >= 0 ? setting.base : kDefaultBase[n];
    for (int m = 0; m < n && setting.kind != LineSetting::Kind::kNone; ++m) {
      if (settings.com[m].kind != LineSetting::Kind::kNone && base[m] < base[n] + 8 &&
          base[n] < base[m] + 8) {
        Fail(n, "its UART at " + Hex(base[n]) + "h overlaps OWLS_COM" + std::to_string(m + 1) +
                    "'s at " + Hex(base[m]) + "h");
      }
    }
  }
  for (int n = 0; n < 8; ++n) {
    const LineSetting& setting = settings.com[n];
    if (setting.kind == LineSetting::Kind::kNone) continue;
    std::string error;
    std::unique_ptr<FdLink> link = OpenLink(setting, error);
    if (!link) Fail(n, error);
    NoteCallerFile(link->InFd());
    NoteCallerFile(link->OutFd());
    const uint8_t irq = setting.irq >= 0 ? setting.irq : kDefaultIrq[n];
    pc::InstallUart(base[n], irq, PcModel(setting.uart), link.get());
    Links[n] = std::move(link);
    LinkBase[n] = base[n];
  }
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
  for (int n = 0; n < 8; ++n) {
    if (!Links[n]) continue;
    pc::RemoveUart(LinkBase[n]);  // it would outlive its line otherwise
    Links[n].reset();
  }
  CallerFiles.clear();
  ForgetHangUpSignal();
}

}  // namespace owls::host
