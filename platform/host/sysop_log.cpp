#include "platform/host/sysop_log.h"

#include "platform/host/log.h"

namespace owls::host {
namespace {

int g_log = -1;  // inherited by nothing (close-on-exec); open until the process ends
int g_node = 0;

}  // namespace

bool OpenSysopLog(const std::string& path, std::string& error) {
  g_log = OpenLog(path, error);
  return g_log >= 0;
}

bool SysopLogOpen() { return g_log >= 0; }

void SetLogNode(int node) { g_node = node; }

void LogForSysop(std::string_view text) {
  if (g_log >= 0) AppendLogLine(g_log, "owls", g_node, text);
}

}  // namespace owls::host
