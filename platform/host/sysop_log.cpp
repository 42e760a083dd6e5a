/*
 * Keeps one log descriptor and one node number for the whole process; OpenSysopLog and SetLogNode
 * set them, and LogForSysop hands both to AppendLogLine.
 */
#include "platform/host/sysop_log.h"

#include <unistd.h>

#include "platform/host/callers_line.h"
#include "platform/host/log.h"

namespace owls::host {
namespace {

int g_log = -1;  // inherited by nothing (close-on-exec); open until the process ends
int g_node = 0;

}  // namespace

bool OpenSysopLog(const std::string& path, const LineSetting (&com)[8], std::string& error) {
  const int fd = OpenLog(path, error);
  if (fd >= 0 && IsCallersLine(fd, com)) {
    close(fd);
    error = "it is the caller's line";
    return false;
  }
  // A failed open stores -1, which keeps LogForSysop silent.
  g_log = fd;
  return fd >= 0;
}

bool SysopLogOpen() { return g_log >= 0; }

void SetLogNode(int node) { g_node = node; }

void LogForSysop(std::string_view text) {
  if (g_log >= 0) AppendLogLine(g_log, "owls", g_node, text);
}

}  // namespace owls::host
