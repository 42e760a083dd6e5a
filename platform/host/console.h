// The sysop's console on a Unix socket (OWLS_SCREEN=socket:PATH): owls-sysop
// attaches there and is the sysop's terminal while it stays; one at a time,
// and only for the user running OWLS or root.
//
// What a client sends: first 'A' and its size (rows, columns; two bytes
// each, high byte first) to attach, or 'L' for the list line; once
// attached, 'K' and a count and that many key bytes, or 'W' and a new size.
// What it gets: '-' and a one-line reason, and the end; or '+', then for 'L'
// the list line, for 'A' the terminal's output, up to a NUL at the
// session's end, after which come the lines for its normal screen.
#pragma once

#include <string>

namespace owls::host {

// Makes the socket, mode 0600; a socket left by a process that is gone is
// replaced. False with the reason when the socket is in use or cannot be made.
bool OpenConsoleSocket(const std::string& path, std::string& error);

// Takes a client that knocked (the wait says so, and a busy program looks
// twice a second) and reads the attached console's input. True when a
// console has attached just now.
bool ServeConsole(double now);

int ConsoleListenFd();  // -1 when there is no console socket
void NoteConsoleKnock();

// The list line's fields before "attached" or "free", tab-separated.
void SetConsoleFacts(std::string (*facts)());

// Removes the socket's path; safe to call more than once and from a signal
// handler.
void RemoveConsoleSocket();

}  // namespace owls::host
