// The sysop's terminal: the emulated screen drawn on it, keys read from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/cp437.h"

namespace owls::host {

struct ScreenImage {
  const uint8_t* cells = nullptr;  // character, attribute; row by row
  int rows = 25;
  int cols = 80;
  int cursor_row = 0;  // 0-based
  int cursor_col = 0;
  bool cursor_visible = true;
};

// Takes the controlling terminal (raw keys, its own screen). False with a
// reason when that cannot be done.
bool OpenTerminal(std::string& error);
bool TerminalOpen();
// Redraws the cells that changed since the last draw, and the cursor.
void DrawScreen(const ScreenImage& image);
// Keys typed since the last call, as BIOS keys (scan code << 8 | ASCII).
void ReadTerminalKeys(std::vector<uint16_t>& keys);
int TerminalInputFd();  // -1 when no terminal is open
// Milliseconds until a half-received key sequence is decided on its own; -1
// when none is held.
int PendingKeyTimeoutMs();
// Puts the terminal's modes back; safe to call more than once, and from a
// signal handler.
void RestoreTerminal();

// The final screen: 2 bytes a cell when the path ends in ".bin", a web page
// when it ends in ".html", else UTF-8 text, one line per row, each row's
// trailing blanks trimmed.
bool WriteScreenDump(const std::string& path, const ScreenImage& image);

}  // namespace owls::host
