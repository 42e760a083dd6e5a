// A private tmux server (its own -L socket) with one pane running a
// command, read back as a sysop would see it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace owls::testing {

// A text as one word for sh.
std::string ShellQuote(const std::string& s);

// One cell of the pane as capture-pane -e tells it: the character and its
// colours as ANSI colour numbers 0-15 (-1: the terminal's default).
struct PaneCell {
  std::string ch = " ";
  int fg = -1, bg = -1;
  bool blink = false;
};

class TmuxPane {
 public:
  // The pane stays after its command ends (remain-on-exit).
  explicit TmuxPane(const std::string& command, int rows = 25, int cols = 80);
  // The server leaves its socket behind.
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool Started() const { return ok_; }

  // Keys by tmux's names: "F1", "S-F1", "C-F10", "M-x", "PgUp", "Escape".
  void Keys(const std::vector<std::string>& keys) const;
  void Type(const std::string& text) const;

  std::vector<std::string> Rows() const;  // as many as the pane has
  std::string Text() const;
  // The pane's text with what scrolled off its top.
  std::string History() const;
  std::vector<std::vector<PaneCell>> Cells() const;
  std::string Format(const std::string& format) const;

 private:
  ProgramResult Run(std::vector<std::string> args) const;

  int rows_, cols_;
  std::string socket_, socket_path_;
  bool ok_ = false;
};

}  // namespace owls::testing
