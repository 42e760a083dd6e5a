// The bulletin as a caller sees it, drawn by the door itself: `owls <node>
// <HowMany>` run as a local session in a scratch copy of the node's files
// (the board's are never written), its final screen dumped as cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace owls::web {

struct RenderSetup {
  std::string owls;     // the program
  std::string board;    // the board's directory
  std::string scratch;  // a directory of owls-web's own, laid anew each run
  int node = 1;
  int howmany = 15;
};

struct Cells {
  int rows = 0, cols = 80;
  std::vector<uint8_t> bytes;  // character, attribute: 2 a cell, row by row
};

// Lays the scratch board (the node's CONFIG and drop file from the board's
// templates when it has them, else from the node's own files, as a local
// session without the sysop's status line; a copy of LASTCALL.DAT) and
// runs the door there once, Enter pressed at its prompt. Blocks until it
// ends (at most ten seconds); false with the reason.
bool RenderBulletin(const RenderSetup& setup, Cells& screen, std::string& error);

}  // namespace owls::web
