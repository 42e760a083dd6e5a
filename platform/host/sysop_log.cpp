#include "platform/host/sysop_log.h"

#include <unistd.h>

#include "platform/host/callers_line.h"
#include "platform/host/log.h"
#include "platform/host/sysop_note.h"

namespace owls::host {
namespace {

int g_log = -1;  // inherited by nothing (close-on-exec); open until the process ends
int g_node = 0;
std::string g_path;
bool g_started = false;  // the start line was written
bool g_lost = false;     // a line after it was not

}  // namespace

bool OpenSysopLog(const std::string& path, const LineSetting (&com)[8], std::string& error) {
  const int fd = OpenLog(path, error);
  if (fd >= 0 && IsCallersLine(fd, com)) {
    close(fd);
    error = "it is the caller's line";
    return false;
  }
  g_log = fd;
  g_path = path;
  g_started = g_lost = false;
  return fd >= 0;
}

bool SysopLogOpen() { return g_log >= 0; }

bool SysopLogKeeps() { return g_log >= 0 && !g_lost; }

void SetLogNode(int node) { g_node = node; }

bool LogStartLine(std::string_view text, std::string& why) {
  g_started = g_log < 0 || AppendLogLine(g_log, "owls", g_node, text, &why);
  return g_started;
}

bool LogForSysop(std::string_view text) {
  std::string why;
  if (g_log < 0) return false;
  if (AppendLogLine(g_log, "owls", g_node, text, &why)) return true;
  if (!g_started || g_lost) return false;
  // Marked before the note, whose own line comes here too: one note, and
  // from now on the sysop's messages go where they go without a log.
  g_lost = true;
  NoteForSysop("OWLS_LOG: " + g_path + ": a line could not be written (" + why +
               "); lines of this run may be missing");
  return false;
}

void SayForSysop(std::string_view text, bool stderr_is_callers_line, bool stderr_too) {
  const bool logged = LogForSysop(text) && SysopLogKeeps();
  if (logged && !stderr_too) return;
  SayBesideLog("owls", "", g_node, text, logged, stderr_is_callers_line);
}

}  // namespace owls::host
