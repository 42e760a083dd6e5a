// Lines for the sysop: the one-line form of any text, and the shared log
// (OWLS_LOG) that every node and the tools beside the door append to.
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

}  // namespace owls::host
