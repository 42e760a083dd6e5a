// The sysop's console on a Unix socket (OWLS_SCREEN=socket:PATH): clients
// such as owls-sysop attach there, one holding the keyboard and up to 16
// (kMostWatchers) watching, each drawn for its own size; only for the user
// running OWLS or root. Sizes are two bytes, high byte first.
//
// A client first sends its greeting, all at once (it is let go when it has
// not within a fifth of a second): optionally 'N', a length byte and that
// many bytes of its name, shown to the others (else its user's name); then
// 'L' for the list line, 'A' and its size (rows, columns) to attach with
// the keyboard, or 'W' and its size to watch. Once attached, it sends 'K',
// a count and that many key bytes (a watcher's are ignored), or 'W' and a
// new size; anything else, or its end, detaches it.
//
// What it gets: '-' and a one-line reason ("the keyboard is held by NAME",
// "16 are watching already", ...), and the end; or '+', then for 'L' the
// list line (node, caller, time left, "held by NAME" or "free", "N
// watching"; tab-separated), for 'A' or 'W' the terminal's output up to a
// NUL at the session's end, after which come the lines for its normal
// screen. A watcher's output also names the holder as the window's title
// (OSC 2: "the keyboard is held by NAME" or "nobody holds the keyboard"),
// at first and at every change. A client that does not read has what waits
// for it dropped past a bound, and is drawn whole again once it reads.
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
// when a client knocks, sends its greeting or, attached, sends anything or
// goes (a signal says so); when a greeting's time is up; else never. Read
// inline at every host visit, so that a console costs a program nothing
// while no client sends. Atomic: the signal sets it.
inline std::atomic<double> console_look_at = std::numeric_limits<double>::infinity();

// Takes clients that knocked and reads what came of their greetings, never
// waiting for one, and the attached clients' input.
struct ConsoleNews {
  bool attached = false;  // just now: the screen is to be drawn
  bool input = false;     // keys or a size came
};
ConsoleNews ServeConsole(double now);

// The list line's first fields (node, caller, time left), tab-separated.
void SetConsoleFacts(std::string (*facts)());

// Removes the socket's path; safe to call more than once and from a signal
// handler.
void RemoveConsoleSocket();

}  // namespace owls::host
