#include "door/input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "comm/port.h"
#include "comm/timer.h"
#include "door/chat.h"
#include "door/records.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/status.h"
#include "door/sysop_keys.h"
#include "door/writer.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/program.h"

namespace owls {

InputState Input;

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr int32_t kWarningSeconds = 120;
constexpr int32_t kIdleSeconds = 300;
constexpr int32_t kRefreshSeconds = 1;
constexpr uint8_t kEsc = 27;
// How long each character after a remote ESC is waited for.
constexpr int32_t kEscapeWaitTicks = 10;

// Beyond the 32-bit range the time saturates instead of wrapping round to
// the other sign, which would end a session that has plenty of time.
int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The next character from the port, or false when none comes in time.
bool ReadEscapeChar(uint8_t& c) {
  TickTimer timer;
  StartTimer(timer, kEscapeWaitTicks - 1);  // runs out once the ticks have passed
  while (!PortInterface.PortOps.CharReady(Session.Port)) {
    if (TimerExpired(timer)) return false;
  }
  PortInterface.PortOps.GetChar(Session.Port, c);
  return true;
}

void ReadEscapeSequence() {
  struct Sequence {
    char second;
    bool* flag;
  };
  static const Sequence kSequences[] = {
      {'A', &Input.KeyUp},    {'B', &Input.KeyDown}, {'D', &Input.KeyLeft},
      {'C', &Input.KeyRight}, {'H', &Input.KeyHome}, {'K', &Input.KeyEnd},
  };
  uint8_t first = 0, second = 0;
  if (!ReadEscapeChar(first) || !ReadEscapeChar(second)) return;
  if (first != '[') return;
  for (const Sequence& s : kSequences) {
    if (second == s.second) *s.flag = true;
  }
}

uint8_t ReadRemoteKey() {
  uint8_t c = 0;
  PortInterface.PortOps.GetChar(Session.Port, c);
  Input.KeyFromLocal = false;
  if (c == kEsc) ReadEscapeSequence();
  return c;
}

uint8_t ReadLocalKey() {
  uint8_t c = ReadKey();
  Input.KeyFromLocal = true;
  if (c == kEsc && Input.ChatActive) {
    Input.SysopActed = true;
    Input.ChatActive = false;
    SysopChat();
  } else if (c == 0 && KeyPressed()) {
    RunSysopKey(ReadKey());
  }
  return c;
}

// The tick count starts again at midnight; a reading below the start has
// passed it once, so a day's ticks are added.
int64_t TicksSince(uint32_t start, uint32_t now) {
  int64_t ticks = int64_t{now} - int64_t{start};
  if (now < start) ticks += TicksPerDay;
  return ticks;
}

int64_t TicksToSeconds(int64_t ticks) {
  return static_cast<int64_t>(static_cast<double>(ticks) / kTicksPerSecond);
}

// The fewest ticks in which ElapsedSeconds comes to seconds.
int64_t TicksForSeconds(int64_t seconds) {
  auto ticks = static_cast<int64_t>(std::ceil(static_cast<double>(seconds) * kTicksPerSecond));
  while (ticks > 0 && TicksToSeconds(ticks - 1) >= seconds) --ticks;
  while (TicksToSeconds(ticks) < seconds) ++ticks;
  return ticks;
}

// The tick count at which the watchdog next has something to do: the status
// line's refresh, the idle limit, the warning or the end of the time.
uint32_t NextDueTick() {
  const uint32_t now = BiosTickCount();
  auto ticks_to = [now](uint32_t start, int64_t seconds) {
    return TicksForSeconds(seconds) - TicksSince(start, now);
  };
  int64_t due = ticks_to(Session.StatusRefreshTicks, kRefreshSeconds);
  due = std::min(due, ticks_to(Session.LastKeyTicks, kIdleSeconds));
  due = std::min(due, ticks_to(Session.SessionStartTicks, Session.Drop.TimeLeft));
  if (!Session.TimeWarningGiven) {
    due = std::min(
        due, ticks_to(Session.SessionStartTicks, int64_t{Session.Drop.TimeLeft} - kWarningSeconds));
  }
  return static_cast<uint32_t>((now + std::max<int64_t>(due, 1)) % TicksPerDay);
}

void RunWatchdog() {
  if (SecondsLeft() <= 0) EndSession("time used up");
  if (SecondsLeft() <= kWarningSeconds && !Session.TimeWarningGiven) {
    Session.TimeWarningGiven = true;
    WriteCodes("\r\nWarning only 2 minutes left!!!\r\n\n");
  }
  if (SecondsLeft() > kWarningSeconds && Session.TimeWarningGiven) Session.TimeWarningGiven = false;
  if (kIdleSeconds - ElapsedSeconds(Session.LastKeyTicks) <= 0) EndSession("idle limit");
  if (kRefreshSeconds - ElapsedSeconds(Session.StatusRefreshTicks) <= 0) {
    if (FlagOn(Session.Drop.StatusLineOn)) DrawStatus(StatusTime);
    Session.StatusRefreshTicks = BiosTickCount();
  }
}

}  // namespace

uint8_t PollInput() {
  Input.KeyUp = Input.KeyDown = Input.KeyLeft = Input.KeyRight = Input.KeyHome = Input.KeyEnd =
      false;
  Input.SysopActed = false;
  uint8_t result = 0;
  bool found = true;  // a key or a character, even one that gives 0
  bool remote = !FlagOn(Session.Drop.LocalMode);
  if (remote && !CarrierDetect(Session.Port)) {
    SetFlag(Session.Drop.CarrierLost, true);
    EndSession("carrier lost");
  }
  // The sysop's key comes first; a caller's character waiting beside it
  // stays in the port's buffer for the next poll.
  if (KeyPressed()) {
    result = ReadLocalKey();
  } else if (remote && PortInterface.PortOps.CharReady(Session.Port)) {
    result = ReadRemoteKey();
  } else {
    found = false;
  }
  if (result != 0) Session.LastKeyTicks = BiosTickCount();
  RunWatchdog();
  // After a key the next may be waiting in the port's buffer: only a poll
  // that found none lets the wait sleep until the watchdog's next check.
  if (found) {
    StayAwake();
  } else {
    WakeAtTick(NextDueTick());
  }
  return result;
}

void EndSession(const char* reason) {
  DoorShutdown();
  NoteSessionEnd(reason, Session.Drop.TimeLeft);
  Halt(0);
}

void PausePrompt() {
  Input.SysopActed = false;
  WriteCodes("@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ");
  for (;;) {
    uint8_t c = PollInput();
    if (c == '\r' || c == ' ' || Input.SysopActed) break;
  }
  EraseChars(Writer.LastVisibleCount);
}

void EraseChars(uint8_t count) {
  for (int i = 0; i < count; ++i) {
    Write("\b \b");
    SendRemote("\b \b");
  }
  Writer.TrackedColumn = static_cast<uint8_t>(WhereX());
}

void AdjustTimeLeft(int16_t delta) {
  Session.Drop.TimeLeft = Saturate(int64_t{Session.Drop.TimeLeft} + delta);
  if (FlagOn(Session.Drop.StatusLineOn)) DrawStatus(StatusTime);
}

int32_t ElapsedSeconds(uint32_t start) {
  return static_cast<int32_t>(TicksToSeconds(TicksSince(start, BiosTickCount())));
}

int32_t SecondsLeft() {
  return Saturate(int64_t{Session.Drop.TimeLeft} - ElapsedSeconds(Session.SessionStartTicks));
}

void RestoreWindow() {
  int x = WhereX(), y = WhereY();
  Window(1, FlagOn(Session.Drop.StatusLineOn) ? 3 : 1, 80, Session.ScreenRows);
  GotoXY(x, y);
}

}  // namespace owls
