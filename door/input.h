// Input from both sides, the session watchdog, the pause prompt and the
// session clock. Every wait for a key is a loop over PollInput.
#pragma once

#include <cstdint>

namespace owls {

struct InputState {
  // Which cursor key the last poll saw; cleared at the start of every poll.
  bool KeyUp = false, KeyDown = false, KeyLeft = false, KeyRight = false, KeyHome = false,
       KeyEnd = false;
  bool KeyFromLocal = false;  // the most recent key came from the local keyboard
  bool SysopActed = false;    // this poll opened or closed chat or sent a macro
  bool ChatActive = false;
};
extern InputState Input;

// Looks once at both sides and returns at most one character: 27 for a
// remote escape sequence, 0 for no key or a sysop key (carried out here).
// Ends the program when the watchdog ends the session.
uint8_t PollInput();

// The watchdog's and the sysop's end of a session: the shutdown, then the
// end of the program with exit code 0; the reason goes to the log.
[[noreturn]] void EndSession(const char* reason);

// Shows the pause prompt, waits for Enter or space from either side (or a
// sysop action), and rubs out what was last shown.
void PausePrompt();

// Rubs out count characters on both screens.
void EraseChars(uint8_t count);

void AdjustTimeLeft(int16_t delta);      // seconds added to the drop record's TimeLeft
int32_t ElapsedSeconds(uint32_t start);  // whole seconds from a tick count to now
int32_t SecondsLeft();                   // the caller's time left now

// The console window below the status line when it is on, cursor kept.
void RestoreWindow();

}  // namespace owls
