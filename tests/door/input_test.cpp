// The input poll and its watchdog, the sysop keys, the pause prompt and the
// rub-out, driven through a scripted caller and the test keyboard.
#include "door/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "comm/timer.h"
#include "door/records.h"
#include "door/session.h"
#include "door/status.h"
#include "door/writer.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/pc/clock.h"
#include "platform/pc/idle.h"
#include "platform/pc/machine.h"
#include "platform/pc/outside.h"
#include "tests/support/caller_screen.h"
#include "tests/support/input_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::Extended;
using testing::HangUp;
using testing::InputSession;
using testing::Local;
using testing::PollStep;
using testing::Remote;
using testing::ScreenRow;
using testing::Ticks;

// Scan codes, which reach the poll through Extended. The caller's side has none; the same cursor
// keys come from there as escape sequences.
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF10 = 0x44, kHome = 0x47, kUp = 0x48, kPgUp = 0x49,
                  kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51,
                  kAltA = 0x1E, kAltS = 0x1F, kAltF = 0x21, kAltC = 0x2E, kAltQ = 0x10,
                  kAltH = 0x23, kAltX = 0x2D, kShiftF1 = 0x54;

const std::string kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";
// One rub-out as the caller receives it: each backspace goes out as BS SP BS.
const std::string kRubOut = "\b \b \b \b";

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A tail longer than s gives false before the unsigned subtraction can wrap, which would make
// compare throw.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Puts both keys in before the same poll looks, which two steps of the script would not do. The
// strings are copied because the step runs after the arguments are gone.
PollStep Both(const std::string& remote, const std::string& local) {
  return [=] {
    Remote(remote)();
    Local(local)();
  };
}

// Runs a before b in one step, so that a key can arrive at a given tick within a single poll.
PollStep Then(PollStep a, PollStep b) {
  return [=] {
    a();
    b();
  };
}

// The carrier's fall reaches the port with the modem interrupt, which the
// poll after the hang-up finds.
void PollTwice() {
  PollInput();
  PollInput();
}

bool* const kCursorFlags[] = {&Input.KeyUp,    &Input.KeyDown, &Input.KeyLeft,
                              &Input.KeyRight, &Input.KeyHome, &Input.KeyEnd};

// nullptr asks for all six flags to be clear, as no entry of the table equals it.
void ExpectOnlyFlag(const bool* flag) {
  for (const bool* f : kCursorFlags) EXPECT_EQ(*f, f == flag);
}

class PollTest : public ::testing::Test {
 protected:
  InputSession s;
};

TEST_F(PollTest, RemoteEscapeSequences) {
  const struct {
    // The x sent after each pair shows that two characters are taken whether or not they form a
    // known key; an unknown pair leaves a plain Escape. A second Escape among them starts no new
    // sequence, and lower case does not match.
    std::string after;
    const bool* flag;
  } cases[] = {
      {"[A", &Input.KeyUp},    {"[B", &Input.KeyDown}, {"[D", &Input.KeyLeft},
      {"[C", &Input.KeyRight}, {"[H", &Input.KeyHome}, {"[K", &Input.KeyEnd},
      {"[Z", nullptr},         {"OA", nullptr},        {"A[", nullptr},
      {"[a", nullptr},         {"\x1b[", nullptr},     {"[[", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    s.StartSession();
    s.Script({Remote("\x1b" + c.after + "x")});
    EXPECT_EQ(PollInput(), 27);
    ExpectOnlyFlag(c.flag);
    EXPECT_FALSE(Input.KeyFromLocal);
    EXPECT_EQ(PollInput(), 'x');  // both characters were taken
    ExpectOnlyFlag(nullptr);
  }
}

TEST_F(PollTest, EscapeWithoutItsTwoCharactersGivesUpAfterTenTicks) {
  for (const std::string after : {"", "["}) {
    SCOPED_TRACE(after);
    s.StartSession();
    // The wait is counted in BIOS ticks, so the clock has to move while the line is empty, or the
    // wait would never run out.
    s.TickWhileLineEmpty(true);
    s.Script({Remote("\x1b" + after)});
    uint32_t before = BiosTickCount();
    EXPECT_EQ(PollInput(), 27);
    // Ten ticks cover both characters: a [ that did come does not lengthen the wait, and it is
    // used up rather than left for the next poll.
    EXPECT_EQ(BiosTickCount() - before, 10u);
    ExpectOnlyFlag(nullptr);
    EXPECT_EQ(s.RemoteWaiting(), 0u);
  }
}

TEST_F(PollTest, CarrierLostDuringAnEscapeIsFoundByTheNextPoll) {
  s.StartSession();
  s.TickWhileLineEmpty(true);
  s.Script({Remote("\x1b"), HangUp()});
  EXPECT_EQ(PollInput(), 27);
  EXPECT_EQ(s.Halts(PollTwice), 0);
  EXPECT_TRUE(FlagOn(s.WrittenDrop().CarrierLost));
}

TEST_F(PollTest, LocalKeyBeatsModemKeyInTheSamePollAndTheModemKeyWaits) {
  s.StartSession();
  // One poll returns one key. Reading the m here as well would lose it, so it has to stay waiting
  // until the sysop's key has been delivered.
  s.Script({Both("m", "k")});
  EXPECT_EQ(PollInput(), 'k');
  EXPECT_TRUE(Input.KeyFromLocal);
  EXPECT_EQ(s.RemoteWaiting(), 1u);
  EXPECT_EQ(PollInput(), 'm');  // the caller's character, kept for this poll
  EXPECT_FALSE(Input.KeyFromLocal);
  EXPECT_EQ(s.RemoteWaiting(), 0u);
}

TEST_F(PollTest, ACallersEscapeSequenceWaitsWholeBesideALocalKey) {
  s.StartSession();
  // All three bytes have to stay: were the Escape taken now, the next poll would see [ and A as
  // typed keys.
  s.Script({Both("\x1b[A", "k")});
  EXPECT_EQ(PollInput(), 'k');
  ExpectOnlyFlag(nullptr);
  EXPECT_EQ(PollInput(), 27);
  ExpectOnlyFlag(&Input.KeyUp);
}

TEST_F(PollTest, KeyFromLocalKeepsItsValueOverEmptyPolls) {
  s.StartSession();
  // An empty step is a poll with nothing to find. KeyFromLocal tells of the last key found, so it
  // means something only beside a key or a cursor flag.
  s.Script({Remote("a"), [] {}, Local("b"), [] {}});
  EXPECT_EQ(PollInput(), 'a');
  EXPECT_FALSE(Input.KeyFromLocal);
  EXPECT_EQ(PollInput(), 0);
  EXPECT_FALSE(Input.KeyFromLocal);
  EXPECT_EQ(PollInput(), 'b');
  EXPECT_TRUE(Input.KeyFromLocal);
  EXPECT_EQ(PollInput(), 0);
  EXPECT_TRUE(Input.KeyFromLocal);
}

TEST_F(PollTest, LocalCursorKeysReturnZeroWithTheirFlag) {
  const struct {
    uint8_t scan;
    const bool* flag;
  } cases[] = {{kUp, &Input.KeyUp},       {kDown, &Input.KeyDown}, {kLeft, &Input.KeyLeft},
               {kRight, &Input.KeyRight}, {kHome, &Input.KeyHome}, {kEnd, &Input.KeyEnd}};
  // A local cursor key returns 0 like an empty poll, so the flags have to be looked at even then;
  // the caller's returns 27. One session serves the six keys, so each poll must also clear the
  // flag of the one before.
  s.StartSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan);
    s.Script({Extended(c.scan)});
    EXPECT_EQ(PollInput(), 0);
    EXPECT_TRUE(Input.KeyFromLocal);
    ExpectOnlyFlag(c.flag);
  }
}

TEST_F(PollTest, LocalEscapeOutsideChatIsReturned) {
  s.StartSession();
  s.Script({Local("\x1b")});
  EXPECT_EQ(PollInput(), 27);
  EXPECT_FALSE(Input.SysopActed);
  EXPECT_EQ(s.TakeSent(), "");
}

TEST_F(PollTest, WarningOnceAndAgainAfterTimeWasAdded) {
  s.drop.TimeLeft = 100;
  s.StartSession();
  PollInput();
  EXPECT_EQ(s.TakeSent(), kWarning);
  EXPECT_TRUE(Session.TimeWarningGiven);
  PollInput();
  EXPECT_EQ(s.TakeSent(), "");

  s.Script({Extended(kPgUp)});
  PollInput();
  // 100 + 300 = 400 lies above 120, which clears the mark so that the warning can come a second
  // time.
  EXPECT_EQ(Session.Drop.TimeLeft, 400);
  EXPECT_FALSE(Session.TimeWarningGiven);
  EXPECT_EQ(s.TakeSent(), "");

  s.Script({Ticks(5095)});  // 279 seconds: 121 left
  PollInput();
  EXPECT_EQ(s.TakeSent(), "");
  s.Script({Ticks(1)});  // 280 seconds: 120 left
  PollInput();
  EXPECT_EQ(SecondsLeft(), 120);
  EXPECT_EQ(s.TakeSent(), kWarning);
}

TEST_F(PollTest, NoTimeLeftEndsTheFirstPollSilently) {
  // Neither a warning nor any other text is sent, and a negative time is written back as it
  // stands.
  for (int32_t left : {0, -5}) {
    SCOPED_TRACE(left);
    s.drop.TimeLeft = left;
    s.StartSession();
    EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
    EXPECT_EQ(s.TakeSent(), "");
    EXPECT_EQ(s.WrittenDrop().TimeLeft, left);
    EXPECT_FALSE(FlagOn(s.WrittenDrop().CarrierLost));
  }
}

TEST_F(PollTest, PgDnBelowFiveMinutesEndsTheSamePoll) {
  // 200 - 300 = -100: the time is checked after the key within one poll, and the warning is passed
  // over.
  s.drop.TimeLeft = 200;
  s.StartSession();
  s.Script({Extended(kPgDn)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  EXPECT_EQ(s.WrittenDrop().TimeLeft, -100);
  EXPECT_EQ(s.TakeSent(), "");
}

TEST_F(PollTest, TimeAdjustmentSaturatesInsteadOfWrapping) {
  // Adding 300 here would overflow int32_t, which is undefined for signed numbers, so the sum
  // stops at the limit.
  s.drop.TimeLeft = INT32_MAX - 100;
  s.StartSession();
  s.Script({Extended(kPgUp)});
  EXPECT_EQ(PollInput(), 0);
  EXPECT_EQ(Session.Drop.TimeLeft, INT32_MAX);

  // This session has no time from the start, yet the PgDn is in the written record: the poll
  // handles the key before it checks the time.
  s.drop.TimeLeft = INT32_MIN + 299;
  s.StartSession();
  s.Script({Extended(kPgDn)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  EXPECT_EQ(s.WrittenDrop().TimeLeft, INT32_MIN);
}

TEST_F(PollTest, IdleLimitAtFiveThousandFourHundredSixtyTicks) {
  // 5460 ticks / 18.2 = 300 seconds, the same 300 that are missing from the time written back.
  s.StartSession();
  s.Script({Ticks(5459)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), std::nullopt);
  s.Script({Ticks(1)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  EXPECT_EQ(s.WrittenDrop().TimeLeft, 3600 - 300);
}

TEST_F(PollTest, SysopFunctionKeysAreNotActivity) {
  const struct {
    const char* name;
    PollStep key;
    bool ends;
  } cases[] = {
      {"typed key", Local("a"), false}, {"caller's key", Remote("a"), false},
      {"Alt-S", Extended(kAltS), true}, {"Home", Extended(kHome), true},
      {"F2", Extended(kF2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    // The key comes at tick 3000 and the second poll at 5460. Only a key that restarted the idle
    // count makes that 2460 ticks and lets the session go on.
    s.Script({Then(Ticks(3000), c.key), Ticks(2460)});
    PollInput();
    EXPECT_EQ(s.Halts([] { PollInput(); }), c.ends ? std::optional<int>(0) : std::nullopt);
  }
}

TEST_F(PollTest, StatusTimeRefreshAfterNineteenTicks) {
  s.drop.StatusLineOn = 1;
  s.StartSession();
  const std::string marks(17, 'X');
  // The marks stand where the time is drawn, so they vanish only if it is drawn again: still there
  // after 18 ticks, gone after 19. By then 1 second has passed, 3599 are left and 59 whole minutes
  // are shown.
  PutStatusText(43, 1, Text(marks), 15, 1);
  s.Script({Ticks(18)});
  PollInput();
  EXPECT_EQ(ScreenRow(1).substr(42, 17), marks);
  s.Script({Ticks(1)});
  PollInput();
  EXPECT_EQ(ScreenRow(1).substr(42, 17), "Left: 59         ");
  EXPECT_EQ(Session.StatusRefreshTicks, BiosTickCount());
}

TEST_F(PollTest, RefreshTimeIsResetWithTheStatusLineOff) {
  s.StartSession();
  const std::string row1 = ScreenRow(1);
  s.Script({Ticks(19)});
  PollInput();
  EXPECT_EQ(Session.StatusRefreshTicks, BiosTickCount());
  EXPECT_EQ(ScreenRow(1), row1);
}

TEST_F(PollTest, TheWatchdogKeepsCountingAcrossMidnight) {
  // 100 ticks before the count returns to 0. After 545 ticks it stands at 445, below its start, so
  // a plain difference of the two counts would go wrong.
  const uint32_t kBeforeMidnight = TicksPerDay - 100;

  s.drop.TimeLeft = 30;  // 546 ticks
  s.StartSession(kBeforeMidnight);
  s.Script({Ticks(545), Ticks(1)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), std::nullopt);
  EXPECT_LT(BiosTickCount(), kBeforeMidnight);  // midnight has passed
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);

  s.drop.TimeLeft = 3600;
  s.StartSession(kBeforeMidnight);
  s.Script({Ticks(5459), Ticks(1)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), std::nullopt);
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);

  s.drop.StatusLineOn = 1;
  s.StartSession(TicksPerDay - 10);
  PutStatusText(43, 1, "XXXXXXXX", 15, 1);
  s.Script({Ticks(19)});
  PollInput();
  EXPECT_EQ(ScreenRow(1).substr(42, 8), "Left: 59");
}

// The host clock, sped up as far as OWLS_CLOCK lets it, on a host whose
// every wait lasts just the whole milliseconds asked: the end of the time
// still comes in the second it is due, with nothing less than none left.
TEST_F(PollTest, TheFastestClockEndsTheTimeWithNoneLeft) {
  // Static because the lambdas below capture nothing and still have to share it.
  static double host_seconds;
  // Times that fall at different points of the host's milliseconds; the
  // idle limit is further off.
  for (double rate : {1.0, 60.0, pc::kMaxClockRate}) {
    for (int32_t left : {150, 151, 157}) {
      SCOPED_TRACE(::testing::Message() << rate << " " << left);
      s.drop.TimeLeft = left;
      s.StartSession();
      host_seconds = 1000;
      pc::Outside& outside = pc::M().outside;
      outside.clock.monotonic_seconds = [](void*) { return host_seconds; };
      // Host time moves on only here, by just what was asked, so no real time is spent. That makes
      // idle.sleep below necessary: a poll that never waited would leave the clock standing and
      // the loop without an end.
      outside.events.wait = [](void*, int ms) { host_seconds += ms / 1000.0; };
      pc::M().idle.sleep = true;
      pc::StartHostClock(pc::M(), true, 0, rate);
      const auto code = s.Halts([] {
        for (;;) PollInput();
      });
      EXPECT_EQ(code, 0);
      EXPECT_EQ(s.WrittenDrop().TimeLeft, 0);
      // 150 seconds at rate 60 take 2.5 host seconds; the margin is 2 ms and one program second,
      // here 1/60 of a host second.
      EXPECT_NEAR(host_seconds - 1000, left / rate, 0.002 + 1 / rate);
    }
  }
}

// A waiting program sleeps until the tick its watchdog names after each
// poll: the first of the status line's refresh, the idle limit, the warning
// and the end of the time, exactly the tick at which the check would fire.
TEST_F(PollTest, TheWatchdogNamesTheTickOfItsNextCheck) {
  const struct {
    const char* name;
    int32_t time_left;
    uint32_t start, wait;  // the session's first tick; ticks before the second poll
    // At 18.2 ticks a second the warning for 125 seconds is due after 5, at tick 91, while the
    // second poll at 80 has put the refresh off to 99. With 30 seconds the end comes after 546
    // ticks, which is 446 past midnight.
    uint32_t due;          // the tick named after it
  } cases[] = {
      {"the refresh", 3600, 0, 0, 19},
      {"the refresh after one", 3600, 1000, 19, 1038},
      {"the idle limit", 3600, 0, 5450, 5460},
      {"the warning", 125, 0, 80, 91},                 // 5 s in
      {"the end, warning given", 100, 0, 1810, 1820},  // 100 s
      {"the refresh past midnight", 3600, TicksPerDay - 10, 0, 9},
      {"the end past midnight", 30, TicksPerDay - 100, 540, 446},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.drop.TimeLeft = c.time_left;
    s.StartSession(c.start);
    PollInput();
    s.Script({Ticks(c.wait)});
    PollInput();
    EXPECT_EQ(pc::ToldWakeTick(pc::M().idle), std::optional<uint32_t>(c.due));
    s.TakeSent();
    // Nothing is due a tick before it, something is at it.
    const uint32_t ahead = (c.due + TicksPerDay - BiosTickCount()) % TicksPerDay;
    // ahead is taken modulo a day, as the tick named may lie past midnight and have a smaller
    // number than the present one.
    s.Script({Ticks(ahead - 1)});
    const uint32_t refreshed = Session.StatusRefreshTicks;
    EXPECT_EQ(s.Halts([] { PollInput(); }), std::nullopt);
    EXPECT_EQ(Session.StatusRefreshTicks, refreshed);
    EXPECT_EQ(s.TakeSent(), "");
    s.Script({Ticks(1)});
    const bool halted = s.Halts([] { PollInput(); }).has_value();
    // Which check fires differs by case: a halt, a moved refresh mark or the warning. One of them
    // is enough.
    EXPECT_TRUE(halted || Session.StatusRefreshTicks != refreshed || s.TakeSent() == kWarning);
  }
}

// What the program does meanwhile (a key, the caller's byte, a write)
// undoes the tick named, and a poll that found a key names none.
TEST_F(PollTest, AnythingDoneForgetsTheTickNamed) {
  const struct {
    const char* name;
    PollStep step;
    bool key;
  } cases[] = {
      {"the sysop's key", Local("a"), true},
      {"the caller's key", Remote("a"), true},
      {"the caller's NUL", Remote(std::string(1, '\0')), true},
      {"a write", [] { SetMemByte(0xB800, 0, 'x'); }, false},
      {"a run of cells",
       [] { SetMemWords(0xB800, 0, reinterpret_cast<const uint8_t*>("xy"), 7, 2); }, false},
  };
  s.StartSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PollInput();
    ASSERT_TRUE(pc::ToldWakeTick(pc::M().idle));
    // Run directly and not from the script, so that it falls between two polls.
    c.step();
    KeyPressed();  // a waiting point: the caller's byte comes in
    EXPECT_FALSE(pc::ToldWakeTick(pc::M().idle));
    PollInput();  // after a key the next may follow at once
    EXPECT_EQ(pc::ToldWakeTick(pc::M().idle).has_value(), !c.key);
  }
}

TEST(ElapsedSecondsTest, TruncatesTicksOverEighteenPointTwo) {
  // 19 ticks are 1.04 seconds and 5459 are 299.9, while 91 and 5460 hit 5 and 300 exactly. The
  // last two cases start before midnight and end after it, which must not change the result.
  const struct {
    uint32_t start, ticks;
    int32_t seconds;
  } cases[] = {
      {0, 18, 0},
      {0, 19, 1},
      {0, 91, 5},
      {0, 5459, 299},
      {0, 5460, 300},
      {TicksPerDay - 10, 20, 1},
      {TicksPerDay - 1, 5460, 300},
  };
  InputSession s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    s.StartSession(c.start);
    uint32_t start = BiosTickCount();
    testing::AdvanceTicks(c.ticks);
    EXPECT_EQ(ElapsedSeconds(start), c.seconds);
  }
}

// The sysop's keys: what each changes, and the flags field redrawn.
TEST_F(PollTest, SysopKeys) {
  const struct {
    const char* name;
    uint8_t scan;
    // A capital marks a flag that is on, so Alt-A turns off the one that was on from the start.
    const char* flags;  // the flags field afterwards
    int32_t time_left;
    bool (*check)();
  } cases[] = {
      {"Alt-A", kAltA, "Flags:[ascqf-]", 3600, [] { return Session.SessionEmulation == "ASC"; }},
      {"Alt-S", kAltS, "Flags:[AScqf-]", 3600, [] { return Session.Drop.FlagS == 1; }},
      {"Alt-C", kAltC, "Flags:[AsCqf-]", 3600, [] { return Session.Drop.FlagC == 1; }},
      {"Alt-F", kAltF, "Flags:[AscqF-]", 3600, [] { return Session.Drop.FlagF == 1; }},
      {"PgUp", kPgUp, "Flags:[Ascqf-]", 3900, [] { return true; }},
      {"PgDn", kPgDn, "Flags:[Ascqf-]", 3300, [] { return true; }},
      {"F2", kF2, "Flags:[Ascqf-]", 3600, [] { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.drop.StatusLineOn = 1;
    s.StartSession();
    // Without ticks before the key, a LastKeyTicks set by it could equal the old one and the check
    // below would prove nothing.
    s.Script({Ticks(5), Extended(c.scan)});
    PollInput();
    uint32_t last_key = Session.LastKeyTicks;
    EXPECT_EQ(PollInput(), 0);
    EXPECT_TRUE(Input.KeyFromLocal);
    EXPECT_FALSE(Input.SysopActed);
    EXPECT_EQ(Session.LastKeyTicks, last_key);
    EXPECT_TRUE(c.check());
    EXPECT_EQ(Session.Drop.TimeLeft, c.time_left);
    EXPECT_EQ(ScreenRow(1).substr(60, 14), c.flags);
    EXPECT_EQ(ScreenRow(1).substr(42, 8), "Left: " + std::to_string(c.time_left / 60));
    EXPECT_EQ(s.TakeSent(), "");
  }
}

TEST_F(PollTest, FlagKeysToggleToZeroOrOneAndDrawOnlyWhenShown) {
  // 2 counts as on, being not 0, and goes to 0 rather than to some other number; the next press
  // gives 1.
  s.drop.FlagS = 2;
  s.drop.FlagC = 2;
  s.drop.FlagF = 2;
  s.StartSession();
  const std::string row1 = ScreenRow(1);
  s.Script({Extended(kAltS), Extended(kAltC), Extended(kAltF), Extended(kAltS)});
  for (int i = 0; i < 3; ++i) PollInput();
  EXPECT_EQ(Session.Drop.FlagS, 0);
  EXPECT_EQ(Session.Drop.FlagC, 0);
  EXPECT_EQ(Session.Drop.FlagF, 0);
  PollInput();
  EXPECT_EQ(Session.Drop.FlagS, 1);
  EXPECT_EQ(ScreenRow(1), row1);
}

TEST_F(PollTest, AltHAndAltXEndTheSession) {
  for (uint8_t scan : {kAltH, kAltX}) {
    SCOPED_TRACE(scan);
    s.drop.FlagS = 1;
    s.StartSession();
    // 182 ticks are 10 seconds, so 3600 - 10 = 3590 must be in the record.
    s.Script({Ticks(182), Extended(scan)});
    PollInput();
    EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
    DropRecord written = s.WrittenDrop();
    EXPECT_EQ(written.TimeLeft, 3590);
    EXPECT_EQ(written.FlagS, 1);
    EXPECT_FALSE(FlagOn(written.CarrierLost));
  }
}

TEST_F(PollTest, CarrierLostEndsTheSessionAndIsWrittenBack) {
  s.StartSession();
  s.Script({HangUp()});
  EXPECT_EQ(s.Halts(PollTwice), 0);
  EXPECT_TRUE(FlagOn(s.WrittenDrop().CarrierLost));
}

TEST_F(PollTest, LocalSessionNeverLooksAtThePort) {
  s.drop.LocalMode = 1;
  s.StartSession();
  EXPECT_EQ(Session.Port, nullptr);
  s.Script({Remote("r")});
  // Pushed straight into the keyboard, because script steps run when the line is looked at, which
  // a local session does not do.
  testing::PushKeys("q");
  EXPECT_EQ(PollInput(), 'q');
  EXPECT_EQ(s.StepsLeft(), 1u);  // the line was never looked at
}

TEST_F(PollTest, SysopMacros) {
  s.config.SysopMacros[0].Put("first");
  s.config.SysopMacros[9].Put("tenth");
  s.config.SysopMacros[10].Put("ctrl one");
  s.config.SysopMacros[19].Put("@X0Elast");
  // The macro is picked by scan code minus 0x54: 0x5D gives 9, 0x5E gives 10 and 0x67 gives 19.
  // 0x55 picks one that was not set, which sends nothing and still sets SysopActed.
  const struct {
    uint8_t scan;
    std::string sent;
  } cases[] = {
      {kShiftF1, "first"}, {0x5D, "tenth"}, {0x5E, "ctrl one"}, {0x55, ""},  // an empty macro
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan);
    s.StartSession();
    s.Script({Extended(c.scan)});
    EXPECT_EQ(PollInput(), 0);
    EXPECT_TRUE(Input.SysopActed);
    EXPECT_EQ(s.TakeSent(), c.sent);
    EXPECT_EQ(Trimmed(ScreenRow(1)), c.sent);
  }

  s.StartSession();
  s.Script({Extended(0x67)});  // Ctrl-F10: its codes act on both sides
  PollInput();
  EXPECT_EQ(Trimmed(ScreenRow(1)), "last");
  EXPECT_EQ(testing::CellAttr(1, 1), 0x0E);
  EXPECT_TRUE(EndsWith(s.TakeSent(), "\x1b[1;33mlast"));
}

TEST_F(PollTest, AltQOpensAndClosesTheCaptureFile) {
  s.drop.StatusLineOn = 1;
  s.StartSession();
  const std::string file = "NODE1/TNCAP1.CAP";
  s.Script({Extended(kAltQ)});
  PollInput();
  EXPECT_TRUE(FlagOn(Session.Drop.CaptureOn));
  EXPECT_EQ(ScreenRow(1).substr(60, 14), "Flags:[AscQf-]");
  EXPECT_EQ(s.board().ReadBytes(file), "");
  SendRemote("abc");

  s.Script({Extended(kAltQ)});
  PollInput();
  EXPECT_FALSE(FlagOn(Session.Drop.CaptureOn));
  EXPECT_EQ(ScreenRow(1).substr(60, 14), "Flags:[Ascqf-]");
  EXPECT_EQ(s.board().ReadBytes(file), "abc");
  SendRemote("lost");

  // Opening again appends: abc stays, and what was sent while the capture was off is missing.
  s.Script({Extended(kAltQ)});
  PollInput();
  SendRemote("def");
  s.Script({Extended(kAltQ)});
  PollInput();
  EXPECT_EQ(s.board().ReadBytes(file), "abcdef");
}

TEST_F(PollTest, F10TwiceLeavesWindowAndCursorAsTheyWere) {
  s.drop.StatusLineOn = 1;
  s.StartSession();
  GotoXY(10, 5);  // screen row 7
  const std::string row1 = ScreenRow(1), row2 = ScreenRow(2);

  s.Script({Extended(kF10)});
  PollInput();
  EXPECT_FALSE(FlagOn(Session.Drop.StatusLineOn));
  // F10 keeps the cursor's place on the screen. Beside the two status rows, window row 5 is screen
  // row 7; with them hidden the window is the whole screen, and the same place counts as 7.
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 7);
  for (int row : {1, 2}) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(testing::CellChar(row, col), ' ');
      ASSERT_EQ(testing::CellAttr(row, col), 0);
    }
  }

  s.Script({Extended(kF10)});
  PollInput();
  EXPECT_TRUE(FlagOn(Session.Drop.StatusLineOn));
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 5);
  EXPECT_EQ(ScreenRow(1), row1);
  EXPECT_EQ(ScreenRow(2), row2);
  GotoXY(1, 1);
  WriteChar('Z');  // the window starts below the rows again
  EXPECT_EQ(testing::CellChar(3, 1), 'Z');
  EXPECT_EQ(ScreenRow(1), row1);
}

TEST_F(PollTest, F10HidingGivesTheWholeScreenToTheWindow) {
  s.drop.StatusLineOn = 1;
  s.StartSession();
  s.Script({Extended(kF10)});
  PollInput();
  GotoXY(1, 1);
  WriteChar('Z');
  EXPECT_EQ(testing::CellChar(1, 1), 'Z');
}

TEST_F(PollTest, F10ShowingMovesACursorOnTheTopRowsDown) {
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    s.StartSession();
    // The status line takes rows 1 and 2, so the cursor cannot stay where it was and keeps its
    // number within the window instead: row 1 becomes screen row 3.
    GotoXY(4, row);
    s.Script({Extended(kF10)});
    PollInput();
    EXPECT_EQ(WhereX(), 4);
    EXPECT_EQ(WhereY(), row);  // window row, two screen rows lower
    EXPECT_EQ(Trimmed(ScreenRow(1)).substr(0, 10), "John Smith");
  }
}

TEST_F(PollTest, RestoreWindowKeepsTheWindowRelativeCursor) {
  s.StartSession();
  GotoXY(5, 6);
  // Set by hand, without the key. Unlike F10, RestoreWindow keeps the window row, so the cursor
  // goes from screen row 6 to screen row 8.
  Session.Drop.StatusLineOn = 1;
  RestoreWindow();
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 6);
  WriteChar('R');
  EXPECT_EQ(testing::CellChar(8, 5), 'R');
}

TEST_F(PollTest, EraseCharsRubsOutOnBothSidesAndIntoTheCapture) {
  s.drop.CaptureOn = 1;
  s.StartSession();
  WriteCodes("abcde");
  s.TakeSent();
  EraseChars(0);
  EXPECT_EQ(s.TakeSent(), "");
  EraseChars(3);
  EXPECT_EQ(s.TakeSent(), Repeat(kRubOut, 3));
  EXPECT_EQ(Trimmed(ScreenRow(1)), "ab");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(Writer.TrackedColumn, 3);
  // Alt-Q closes the capture file before it is read. The file holds each rub-out as plain BS SP
  // BS, where the caller gets 7 characters.
  s.Script({Extended(kAltQ)});
  PollInput();
  EXPECT_EQ(s.board().ReadBytes("NODE1/TNCAP1.CAP"), "abcde" + Repeat("\b \b", 3));
}

class PausePromptTest : public PollTest {
 protected:
  // PausePrompt loops until a key ends it; the hang-up after the last step stops a test whose key
  // did not.
  PausePromptTest() { s.HangUpAfterScript(true); }

  // The keys that must not end the pause, then the one that does, then one
  // more that must stay unread.
  void Pause(PollStep ender) {
    s.Script({Remote("a"), Remote("A"), Remote("\x1b[A"), Local("x"), Local("\x1b"), Extended(kUp),
              ender, Remote("z")});
    PausePrompt();
    // The one step left is the z, so the pause ended exactly at ender, no earlier and no later.
    EXPECT_EQ(s.StepsLeft(), 1u);
  }
};

TEST_F(PausePromptTest, EndsOnEnterOrSpaceFromEitherSide) {
  const struct {
    const char* name;
    PollStep ender;
  } cases[] = {{"caller's Enter", Remote("\r")},
               {"caller's space", Remote(" ")},
               {"sysop's Enter", Local("\r")},
               {"sysop's space", Local(" ")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    Pause(c.ender);
    std::string sent = s.TakeSent();
    // The prompt shows 26 characters and a space, and its colour codes do not count, so 27 are
    // rubbed out. None of the earlier keys was echoed, or it would stand between the prompt and
    // the rub-outs.
    EXPECT_TRUE(EndsWith(sent, ":\x1b[37m " + Repeat(kRubOut, 27))) << sent;
    EXPECT_EQ(Trimmed(ScreenRow(1)), "");
    testing::CallerScreen caller;
    caller.Feed(sent);
    EXPECT_EQ(caller.RowText(1), "");
  }
}

TEST_F(PausePromptTest, TheCallersEnterBesideASysopsKeyEndsItAtTheNextPoll) {
  s.StartSession();
  // The x wins the first poll and does not end the pause; the empty step gives the waiting Enter a
  // poll of its own.
  s.Script({Both("\r", "x"), [] {}, Remote("z")});
  PausePrompt();
  EXPECT_EQ(s.StepsLeft(), 1u);  // no second Enter was needed
}

TEST_F(PausePromptTest, ShowsThePromptInItsColours) {
  s.StartSession();
  // The checks are a script step because the prompt is already rubbed out when PausePrompt
  // returns.
  s.Script({[] {
              EXPECT_EQ(Trimmed(ScreenRow(1)), "(Pause)...Space to Resume:");
              EXPECT_EQ(testing::CellAttr(1, 1), 0x02);
              EXPECT_EQ(testing::CellAttr(1, 2), 0x06);
              EXPECT_EQ(testing::CellAttr(1, 8), 0x01);
              EXPECT_EQ(testing::CellAttr(1, 11), 0x02);
              EXPECT_EQ(testing::CellAttr(1, 26), 0x06);
              EXPECT_EQ(Writer.LastVisibleCount, 27);
            },
            Remote("\r")});
  PausePrompt();
}

TEST_F(PausePromptTest, AMacroEndsItAndOnlyTheMacroIsRubbedOut) {
  s.config.SysopMacros[0].Put("Hello");
  s.StartSession();
  // The rub-out covers what was written last, here Hello, so the prompt itself stays on the
  // screen.
  Pause(Extended(kShiftF1));
  std::string sent = s.TakeSent();
  EXPECT_TRUE(EndsWith(sent, "Hello" + Repeat(kRubOut, 5))) << sent;
  EXPECT_EQ(Trimmed(ScreenRow(1)), "(Pause)...Space to Resume:");
}

TEST_F(PausePromptTest, AnEmptyMacroStillEndsIt) {
  s.StartSession();
  // With an empty macro there is nothing to rub out, so the prompt is the last thing sent.
  Pause(Extended(kShiftF1));
  EXPECT_TRUE(EndsWith(s.TakeSent(), ":\x1b[37m "));
}

TEST_F(PausePromptTest, AChatEndsItAndItsEndLineIsRubbedOut) {
  s.StartSession();
  s.Script({Extended(kF1), Local("h"), Local("i"), Extended(kF1), Remote("z")});
  PausePrompt();
  EXPECT_EQ(s.StepsLeft(), 1u);
  EXPECT_FALSE(Input.ChatActive);
  // The count takes in line ends as well: 5 control characters and the 12 of the words.
  std::string sent = s.TakeSent();
  // "\r\n\nEnding Chat.\r\n" shows 17 characters.
  EXPECT_TRUE(EndsWith(sent, "\r\n\nEnding Chat.\r\n" + Repeat(kRubOut, 17))) << sent;
}

TEST_F(PausePromptTest, CarrierLostAtThePromptEndsTheSession) {
  s.StartSession();
  s.Script({Remote("a"), HangUp()});
  EXPECT_EQ(s.Halts([] { PausePrompt(); }), 0);
  EXPECT_TRUE(FlagOn(s.WrittenDrop().CarrierLost));
}

TEST_F(PausePromptTest, IdleCallerIsDisconnectedAtThePrompt) {
  s.StartSession();
  // The a restarts the idle count although it does not end the pause, and the limit falls 5460
  // ticks later. The program ends the session itself, so CarrierLost stays clear.
  s.Script({Remote("a"), Ticks(5460)});
  EXPECT_EQ(s.Halts([] { PausePrompt(); }), 0);
  EXPECT_FALSE(FlagOn(s.WrittenDrop().CarrierLost));
}

}  // namespace
}  // namespace owls
