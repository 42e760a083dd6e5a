// The sysop's terminal: the emulated screen drawn on it, keys read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/screen_draw.h"

namespace owls::host {

// What leaving the terminal's own screen sends: colours, cursor and wrapping
// back, then the normal screen. A console's client sends it to its own.
inline constexpr char kLeaveTerminal[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Takes the controlling terminal (raw keys, its own screen). False with a
// reason when that cannot be done. A terminal smaller than the screen gets a
// note first, and its view follows the cursor.
bool OpenTerminal(std::string& error);
// Without a terminal, the keyboard is the console's holder's: its key
// bytes, fed to the same decoder.
void FeedTerminalInput(const uint8_t* bytes, size_t size);
// A holder that comes or goes: nothing typed on the last one's keyboard and
// not yet taken carries over.
void ResetTerminalKeys();
// Whether the screen is shown: on the terminal, or to a console's client.
bool TerminalOpen();
bool TerminalIsConsole();
// Redraws the cells that changed since the last draw, and the cursor, on
// the terminal or for each console client.
void DrawScreen(const ScreenImage& image);
// Keys typed since the last call, as BIOS keys (scan code << 8 | ASCII).
void ReadTerminalKeys(std::vector<uint16_t>& keys);
int TerminalInputFd();  // the terminal's; -1 when none is open
// Milliseconds until a half-received key sequence is decided on its own; -1
// when none is held.
int PendingKeyTimeoutMs();
// Puts the terminal's modes back; safe to call more than once, and from a
// signal handler. A console is left as it is.
void RestoreTerminal();
// The end: the terminal put back, then `after` on its normal screen (each
// console client gets a NUL, then `after`, and is closed).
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
