// A door session ready for input in a test: a board on disk, door start-up
// run on its records, and a caller on the line of COM1 (a 16550A) who
// follows a script of one step per poll.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/records.h"
#include "tests/support/board_fixture.h"

namespace owls::testing {

// One thing that happens before a poll looks at the line: the caller types,
// the sysop types, time passes, the caller hangs up.
using PollStep = std::function<void()>;
PollStep Remote(std::string_view bytes);
PollStep Local(std::string_view keys);
PollStep Extended(uint8_t scan);
PollStep Ticks(uint32_t n);
PollStep HangUp();  // noticed by the poll after, when the modem interrupt is in

class InputSession {
 public:
  // Status line off, capture off, 3600 seconds, not local, "ANS" unless the
  // records say otherwise; StartSession applies them.
  InputSession();
  ~InputSession();

  NodeConfig config;
  DropRecord drop;

  // Door start-up on the records, the clock (and so the session's start)
  // at the tick count given; output then starts at the window's top left.
  void StartSession(uint32_t clock_ticks = 0);

  // Steps run one at a time, each before a poll looks at the carrier.
  void Script(std::initializer_list<PollStep> steps);
  size_t StepsLeft() const;
  // Bytes the caller has typed that the door has not taken yet.
  size_t RemoteWaiting() const;
  // While the line is empty, every look at it moves the clock one tick, as
  // time passes while the door waits for the rest of an escape sequence.
  void TickWhileLineEmpty(bool on);
  // The caller hangs up once the script has run out, so that a loop the
  // script fails to end ends the program instead of waiting for ever.
  void HangUpAfterScript(bool on);

  // Everything the caller has been sent since the last call.
  std::string TakeSent();

  // The exit code when body ends the program; the drop file written back.
  std::optional<int> Halts(const std::function<void()>& body);
  DropRecord WrittenDrop() const;

  TempBoard& board() { return board_; }

 private:
  TempBoard board_;
  bool tick_while_empty_ = false;
  bool hang_up_after_script_ = false;
};

}  // namespace owls::testing
