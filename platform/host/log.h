// Lines for the sysop: the one-line form of any text, the shared log
// (OWLS_LOG) that every node and the tools beside the door append to, and
// where a line goes that no log keeps.
#pragma once

#include <string>
#include <string_view>

namespace owls::host {

// A text as it may stand in one line of a message or the log: a control
// (C0, DEL, C1) and every byte that is not part of well-formed UTF-8
// becomes \xHH, so no text can break the line or act on a terminal.
std::string OneLine(std::string_view text);

// Opens the log for appending, made 0644 when missing; -1 with a reason.
int OpenLog(const std::string& path, std::string& error);

// "<local time> <program>[<pid>] node <n>: <text>" as one write, so that
// lines of processes sharing the log never tear. node 0: not yet known.
// False when the line was not written whole, with the reason when asked.
bool AppendLogLine(int fd, std::string_view program, int node, std::string_view text,
                   std::string* why = nullptr);

// A line for the sysop beside the log: on standard error, after prefix,
// unless that is the caller's line; then, unless the log took it, in the
// system log: syslog(3), facility LOG_USER, priority err, as program with
// its pid, "node <n>: <text>" (the journal on a systemd host). So no failure
// goes unseen and none reaches the caller.
void SayBesideLog(const char* program, std::string_view prefix, int node, std::string_view text,
                  bool logged, bool stderr_is_callers_line);

// For tests: the system log's lines go to sink instead; nullptr puts
// syslog(3) back.
using SystemLogSink = void (*)(const char* program, int node, std::string_view text);
void SetSystemLogSink(SystemLogSink sink);

}  // namespace owls::host
