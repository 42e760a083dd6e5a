/*
 * Drives a terminal pane by running the tmux client once per request and reading what it prints.
 * Every request goes through TmuxPane::Run, which adds the private socket and an empty
 * configuration. Plain text is split into rows; coloured text goes through ParseCells, which keeps
 * a pen that ApplySgr updates and stamps it on each character.
 */
#include "tests/support/tmux_pane.h"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace owls::testing {
namespace {

constexpr double kTmuxSeconds = 10;

void ApplySgr(const std::string& params, PaneCell& pen) {
  std::vector<int> codes;
  std::stringstream in(params);
  for (std::string item; std::getline(in, item, ';');) {
    codes.push_back(item.empty() ? 0 : std::stoi(item));
  }
  // An escape with no parameters means the same as 0, a full reset.
  if (codes.empty()) codes.push_back(0);
  for (size_t i = 0; i < codes.size(); ++i) {
    int c = codes[i];
    if (c == 0) {
      pen = PaneCell{};
    } else if (c == 5) {
      pen.blink = true;
    } else if (c == 25) {
      pen.blink = false;
    } else if (c >= 30 && c <= 37) {
      pen.fg = c - 30;
    } else if (c == 39) {
      pen.fg = -1;
    } else if (c >= 40 && c <= 47) {
      pen.bg = c - 40;
    } else if (c == 49) {
      pen.bg = -1;
    } else if (c >= 90 && c <= 97) {
      pen.fg = c - 90 + 8;
    } else if (c >= 100 && c <= 107) {
      pen.bg = c - 100 + 8;
    } else if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (c == 38 ? pen.fg : pen.bg) = codes[i + 2];
      // Skips the two arguments: in 38;5;12 the 5 would otherwise turn blink on.
      i += 2;
    }
  }
}

// capture-pane -e output as rows of cells; the pen carries across rows.
std::vector<std::vector<PaneCell>> ParseCells(const std::string& capture) {
  // Starts with one row and adds one per newline, so output ending in a newline gives an extra
  // empty row, which Cells cuts off.
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell pen;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = capture[i];
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // The sequence ends at its first letter or similar final byte; sequences other than m are
      // skipped without effect.
      size_t end =
          capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else {
      // The length of a UTF-8 character from its first byte: E2h, which starts a shade block,
      // gives 3, so the cell holds the whole character.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      PaneCell cell = pen;
      cell.ch = capture.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

}  // namespace

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds \' and opens them
  // again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TmuxPane::TmuxPane(const std::string& command, int rows, int cols) : rows_(rows), cols_(cols) {
  static int count = 0;
  // The process id keeps parallel test programs apart, the counter keeps panes within one program
  // apart.
  socket_ = "owls-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  // The option is set before the session starts, so no end is missed.
  ok_ = Run({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "new-session",
             "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), command})
            .exit_code == 0;
  // Asked for now because the destructor needs the path after the server, the only one to answer,
  // is gone.
  if (ok_) socket_path_ = Format("#{socket_path}");
}

TmuxPane::~TmuxPane() {
  Run({"kill-server"});
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
}

void TmuxPane::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

// With -l the text is sent as characters; without it a text such as F1 would be taken for a key
// name.
void TmuxPane::Type(const std::string& text) const { Run({"send-keys", "-t", "0", "-l", text}); }

std::vector<std::string> TmuxPane::Rows() const {
  std::vector<std::string> rows;
  std::stringstream in(Text());
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  // Pads with empty rows or cuts, so a test may index any row of the pane whatever tmux printed.
  rows.resize(rows_);
  return rows;
}

std::string TmuxPane::Text() const { return Run({"capture-pane", "-p", "-t", "0"}).out; }

std::string TmuxPane::History() const {
  return Run({"capture-pane", "-p", "-S", "-", "-t", "0"}).out;
}

std::vector<std::vector<PaneCell>> TmuxPane::Cells() const {
  // -N: blanks at the end of a row keep their colours.
  auto rows = ParseCells(Run({"capture-pane", "-p", "-e", "-N", "-t", "0"}).out);
  rows.resize(rows_);
  for (auto& row : rows) row.resize(cols_);
  return rows;
}

std::string TmuxPane::Format(const std::string& format) const {
  std::string out = Run({"display-message", "-p", "-t", "0", format}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

ProgramResult TmuxPane::Run(std::vector<std::string> args) const {
  ProgramRun run;
  // Looked up once per test program, since PATH is searched by hand.
  static const std::string tmux = FindProgram("tmux");
  run.args = {tmux, "-L", socket_, "-f", "/dev/null"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.env = CleanEnvironment();
  run.timeout_seconds = kTmuxSeconds;
  return RunProgram(run);
}

}  // namespace owls::testing
