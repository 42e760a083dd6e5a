// The sysop's terminal: the emulated screen drawn on it, keys read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/pc/outside.h"

namespace owls::host {

// What leaving the terminal's own screen sends: colours, cursor and wrapping
// back, then the normal screen. A console's client sends it to its own.
inline constexpr char kLeaveTerminal[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// The emulated screen, as the machine's screen sink gives it.
using ScreenImage = pc::ScreenImage;

// Takes the controlling terminal (raw keys, its own screen). False with a
// reason when that cannot be done. A terminal smaller than the screen gets a
// note first, and its view follows the cursor.
bool OpenTerminal(std::string& error);
// Or the terminal is a console on a connected socket (owned from now on):
// drawn the same way, its size as it tells, its keys fed to the decoder.
void AttachTerminal(int fd, int rows, int cols);
void SetTerminalSize(int rows, int cols);
void FeedTerminalInput(const uint8_t* bytes, size_t size);
// The console goes; the session goes on without a terminal.
void DetachTerminal();
bool TerminalOpen();
bool TerminalIsConsole();
// A console's output that it has not taken yet, sent as it takes it.
bool TerminalOutputWaiting();
void FlushTerminalOutput();
// Redraws the cells that changed since the last draw, and the cursor.
void DrawScreen(const ScreenImage& image);
// Keys typed since the last call, as BIOS keys (scan code << 8 | ASCII).
void ReadTerminalKeys(std::vector<uint16_t>& keys);
int TerminalInputFd();  // -1 when no terminal is open
// Milliseconds until a half-received key sequence is decided on its own; -1
// when none is held.
int PendingKeyTimeoutMs();
// Puts the terminal's modes back; safe to call more than once, and from a
// signal handler. A console is left as it is.
void RestoreTerminal();
// The end: the terminal put back, then `after` on its normal screen (a
// console gets a NUL, then `after`, and is closed).
void CloseTerminal(std::string_view after);
// Signals that would kill the program put the terminal back and remove the
// console's socket first; only those nobody else has taken.
void CatchEndingSignals();

// The screen's rows as text for a normal screen: UTF-8 glyphs, each row's
// trailing blanks and the trailing blank rows dropped, CR LF after each.
std::string ScreenText(const ScreenImage& image);

// The final screen: 2 bytes a cell when the path ends in ".bin", a web page
// when it ends in ".html", else UTF-8 text, one line per row, each row's
// trailing blanks trimmed.
bool WriteScreenDump(const std::string& path, const ScreenImage& image);

}  // namespace owls::host
