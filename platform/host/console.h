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

#include <sys/types.h>

#include <atomic>
#include <limits>
#include <string>

namespace owls::host {

// Whom either end of a console's socket trusts at the other: the door a
// client, which sees the screen; owls-sysop a server, which gets the
// sysop's keys and draws on the sysop's terminal. The same user (self) or
// root only.
bool ConsolePeerTrusted(uid_t peer, uid_t self);

// Makes the socket, mode 0600; a socket left by a process that is gone is
// replaced. False with the reason when the socket is in use or cannot be made.
bool OpenConsoleSocket(const std::string& path, std::string& error);

// When the console next wants a look, in monotonic host seconds: at once
// when a client knocks or sends its greeting (a signal says so) or the
// attached console has sent something; while one is attached, every few
// milliseconds for a program too busy to wait; when a greeting's time is up;
// else never. Read inline at every host visit, so that a console nobody uses
// costs a program nothing. Atomic: the signal sets it.
inline std::atomic<double> console_look_at = std::numeric_limits<double>::infinity();

// Takes clients that knocked and reads what came of their greetings, never
// waiting for one, and the attached console's input.
struct ConsoleNews {
  bool attached = false;  // just now: the whole screen is to be drawn
  bool input = false;     // keys or a size came
};
ConsoleNews ServeConsole(double now);

// After a wait in which the attached console sent something.
void NoteConsoleSent();

// The list line's fields before "attached" or "free", tab-separated.
void SetConsoleFacts(std::string (*facts)());

// Removes the socket's path; safe to call more than once and from a signal
// handler.
void RemoveConsoleSocket();

}  // namespace owls::host
