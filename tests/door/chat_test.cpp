// The sysop chat, opened by F1 in a poll and driven from both sides one key
// per poll; what the caller receives is read back through a terminal.
#include "door/chat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/records.h"
#include "door/session.h"
#include "door/status.h"
#include "tests/support/caller_screen.h"
#include "tests/support/input_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CellAttr;
using testing::Extended;
using testing::HangUp;
using testing::InputSession;
using testing::Local;
using testing::PollStep;
using testing::Remote;
using testing::ScreenRow;
using testing::Ticks;

constexpr uint8_t kF1 = 0x3B, kUp = 0x48, kPgUp = 0x49, kAltH = 0x23, kShiftF1 = 0x54;

const std::string kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
const std::string kFirstSysopColour = "\x1b[0m\x1b[32m";
const std::string kSysopColour = "\x1b[32m";
const std::string kCallerColour = "\x1b[35m";
const std::string kEndByKey = "\r\n\nEnding Chat.\r\n";
// An exit line puts colour 37 before the words and a closing key does not, so the tail of what was
// sent tells which way the chat ended.
const std::string kEndByExit = "\r\n\n\x1b[37mEnding Chat.\r\n";
// Both backspaces go out as BS SP BS and the space between them stays as it is: 3 + 1 + 3 = 7
// characters.
const std::string kRubOut = "\b \b \b \b";  // one "\b \b" as the caller receives it

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One step per character, all from one side.
std::vector<PollStep> Typed(PollStep (*side)(std::string_view), const std::string& text) {
  // "exit\r" becomes five steps, hence five polls. The string given to side dies at the end of its
  // statement while the step runs later, so side has to keep a copy.
  std::vector<PollStep> steps;
  for (char c : text) steps.push_back(side(std::string(1, c)));
  return steps;
}

// Gives the topmost matching row counted from 1, which leaves 0 free to mean that no row holds the
// text.
int RowHolding(const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (ScreenRow(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

class ChatTest : public ::testing::Test {
 protected:
  // The whole chat runs inside one PollInput, so a script that fails to close it would leave that
  // call waiting; the hang-up after the last step ends it instead.
  ChatTest() { s.HangUpAfterScript(true); }

  // F1 in a poll opens the chat; the steps follow, one per poll, and must
  // close it. Returns what the caller received.
  std::string Chat(const std::vector<PollStep>& steps) {
    s.Script({Extended(kF1)});
    for (const PollStep& step : steps) s.Script({step});
    // This one call uses up F1 and the steps after it. It returns 0 because the closing key
    // belongs to the chat, and SysopActed is left as the sign that the sysop did something.
    EXPECT_EQ(PollInput(), 0);
    EXPECT_TRUE(Input.SysopActed);
    EXPECT_FALSE(Input.ChatActive);
    return s.TakeSent();
  }

  static std::vector<PollStep> Join(std::initializer_list<std::vector<PollStep>> parts) {
    std::vector<PollStep> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  InputSession s;
};

TEST_F(ChatTest, OpensAndClosesFromTheKeyboard) {
  for (PollStep closer : {Local("\x1b"), Extended(kF1)}) {
    // The request is raised anew for each closer, since opening the chat clears it.
    s.drop.ChatRequested = 1;
    s.StartSession();
    EXPECT_EQ(Chat({closer}), kGreeting + kFirstSysopColour + kEndByKey);
    EXPECT_TRUE(FlagOn(Session.Drop.SysopChatted));
    EXPECT_FALSE(FlagOn(Session.Drop.ChatRequested));
  }
}

// A colour code is sent only when the typing side changes, so i and j share one.
TEST_F(ChatTest, ColoursFollowTheSideThatTypes) {
  s.StartSession();
  std::string sent = Chat({Local("h"), Remote("i"), Remote("j"), Local("k"), Local("\x1b")});
  EXPECT_EQ(sent, kGreeting + kFirstSysopColour + "h" + kCallerColour + "ij" + kSysopColour + "k" +
                      kEndByKey);
  int row = RowHolding("hijk");
  ASSERT_NE(row, 0);
  // find counts from 0 and CellAttr from 1.
  int col = static_cast<int>(ScreenRow(row).find("hijk")) + 1;
  EXPECT_EQ(CellAttr(row, col), 0x02);
  EXPECT_EQ(CellAttr(row, col + 1), 0x05);
  EXPECT_EQ(CellAttr(row, col + 2), 0x05);
  EXPECT_EQ(CellAttr(row, col + 3), 0x02);
}

TEST_F(ChatTest, NoColourCodesInAsciiEmulation) {
  s.drop.Emulation.Put("ASC");
  s.StartSession();
  std::string sent = Chat({Local("h"), Remote("i"), Local("k"), Local("\x1b")});
  EXPECT_EQ(sent, kGreeting + "hik" + kEndByKey);
}

// The line is compared whole and without regard to case when Enter arrives, whoever typed its
// letters; a space before or after the word is enough to keep the chat open.
TEST_F(ChatTest, AnExitLineFromEitherSideEndsIt) {
  // The rubbed-out text is split after \x18 because a hex escape takes in every hex digit that
  // follows, and the e of exit is one.
  const struct {
    const char* name;
    std::vector<PollStep> steps;
    bool ends;
  } cases[] = {
      {"caller's exit", Typed(Remote, "exit\r"), true},
      {"sysop's EXIT", Typed(Local, "EXIT\r"), true},
      {"shared line", Join({Typed(Local, "EX"), Typed(Remote, "IT"), Typed(Local, "\r")}), true},
      {"trailing space", Typed(Remote, "exit \r"), false},
      {"leading space", Typed(Remote, " exit\r"), false},
      {"too short", Typed(Remote, "exi\r"), false},
      {"backspaced", Typed(Remote, "exitx\b\r"), true},
      {"rubbed out",
       Typed(Remote,
             "abc\x18"
             "exit\r"),
       true},
      {"backspace on empty", Typed(Remote, "\b\bexit\r"), true},
      {"on the second line", Typed(Remote, "hello\rexit\r"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    std::vector<PollStep> steps = c.steps;
    // A line that does not end the chat needs Escape after it, or the script would run out with
    // the chat still open.
    if (!c.ends) steps.push_back(Local("\x1b"));
    std::string sent = Chat(steps);
    // A key closes the chat inside a poll; the sysop's colour follows.
    EXPECT_TRUE(EndsWith(sent, c.ends ? "\r\n" + kEndByExit : kEndByKey + kSysopColour)) << sent;
  }
}

// Backspace sends a rub-out even on an empty line, while Ctrl-X sends one per character held, so
// none for an empty line. The caller's colour goes out even for a key that prints nothing.
TEST_F(ChatTest, RubOutKeys) {
  const struct {
    const char* name;
    std::string typed;
    std::string sent;  // after the caller's colour
  } cases[] = {
      {"backspace on empty", "\b", kRubOut},
      {"backspace", "ab\b", "ab" + kRubOut},
      {"Ctrl-X", "abc\x18", "abc" + Repeat(kRubOut, 3)},
      {"Ctrl-X on empty", "\x18", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    std::string sent = Chat(Join({Typed(Remote, c.typed), {Local("\x1b")}}));
    EXPECT_EQ(sent,
              kGreeting + kFirstSysopColour + kCallerColour + c.sent + kEndByKey + kSysopColour);
  }
}

TEST_F(ChatTest, TabsGoToTheNextMultipleOfEight) {
  // The spaces are 8 - before % 8: 13 gives 8 - 5 = 3, and 78 gives 8 - 6 = 2, which fills the
  // line to 80. From 79 that would give 1, but nothing is sent.
  const struct {
    int before;
    int spaces;
  } cases[] = {{0, 8}, {13, 3}, {16, 8}, {78, 2}, {79, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    s.StartSession();
    const std::string typed(c.before, 'a');
    std::string sent = Chat(Join({Typed(Local, typed + "\t"), {Local("\x1b")}}));
    EXPECT_EQ(sent, kGreeting + kFirstSysopColour + typed + std::string(c.spaces, ' ') + kEndByKey);
  }
}

TEST_F(ChatTest, TheUnfinishedWordWrapsToTheNextLine) {
  s.StartSession();
  // 70 + 1 + 8 = 79 characters are echoed. The c is the 80th and starts the wrap before it is
  // shown, so 8 letters and the space are rubbed out and the c first appears on the next row.
  const std::string first = std::string(70, 'a') + " ";
  std::string sent =
      Chat(Join({Typed(Remote, first + "bbbbbbbb" + "c"), Typed(Remote, "d"), {Local("\x1b")}}));
  testing::CallerScreen caller;
  caller.Feed(sent);
  int row = 0;
  for (int r = 1; r <= 25; ++r) {
    if (caller.RowText(r) == std::string(70, 'a')) row = r;
  }
  ASSERT_NE(row, 0) << sent;
  EXPECT_EQ(caller.RowText(row + 1), "bbbbbbbbcd");
  // The word and the space before it are rubbed out from the right.
  EXPECT_TRUE(Contains(sent, first + "bbbbbbbb" + Repeat(kRubOut, 9) + "\r\nbbbbbbbbc" + "d"));
  int local = RowHolding(std::string(70, 'a'));
  ASSERT_NE(local, 0);
  EXPECT_EQ(ScreenRow(local).substr(70), std::string(10, ' '));
  EXPECT_EQ(ScreenRow(local + 1).substr(0, 11), "bbbbbbbbcd ");
}

TEST_F(ChatTest, AfterAWrapTheLineHoldsOnlyTheWord) {
  s.StartSession();
  std::string sent =
      Chat(Join({Typed(Remote, std::string(75, 'a') + " exi"), Typed(Remote, "t\r")}));
  EXPECT_TRUE(EndsWith(sent, kEndByExit));
}

// Both lines have 80 characters. In the second the last space follows the final word, and the
// earlier space at column 41 is not used as a break.
TEST_F(ChatTest, AFullLineWithoutAPlaceToBreakStartsAfresh) {
  const struct {
    const char* name;
    std::string line;
  } cases[] = {{"no space", std::string(80, 'a')},
               {"space last", std::string(40, 'a') + " " + std::string(38, 'b') + " "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    std::string sent = Chat(Typed(Remote, c.line + "exit\r"));
    // The 80th character is echoed like any other, and EXIT is the new line.
    EXPECT_TRUE(Contains(sent, c.line + "exit\r\n")) << sent;
    EXPECT_TRUE(EndsWith(sent, kEndByExit));
  }
}

TEST(WrapChatLineTest, CarriesTheLastWordOrEmptiesTheLine) {
  const struct {
    const char* name;
    std::string line;
    // False stands both for a line still below 80 and for one that was emptied; the text left in
    // it tells them apart.
    bool wraps;
    std::string after;
    // As many as the carried word has letters: its last letter was not echoed yet, and the space
    // before the word makes up for it. For a word of one letter just the space goes.
    int rub_outs;
  } cases[] = {
      {"79 characters", std::string(78, 'a') + " ", false, std::string(78, 'a') + " ", 0},
      {"no space", std::string(80, 'a'), false, "", 0},
      {"space last", "a " + std::string(77, 'b') + " ", false, "", 0},
      {"word", std::string(70, 'a') + " " + std::string(9, 'b'), true, std::string(9, 'b'), 9},
      {"one letter", std::string(78, 'a') + " c", true, "c", 1},
      {"after a tab", std::string(72, 'a') + std::string(8, ' ') + "c", true, "c", 1},
  };
  InputSession s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    Text line(c.line);
    EXPECT_EQ(WrapChatLine(line), c.wraps);
    EXPECT_EQ(line.Str(), c.after);
    EXPECT_EQ(s.TakeSent(), Repeat(kRubOut, c.rub_outs));
  }
}

// The caller's Up arrives as 27 with a flag, yet it does not close the chat as the sysop's Escape
// does. Cursor keys write nothing but still switch the colour to the side that pressed them.
TEST_F(ChatTest, CursorKeysDoNothingInTheChat) {
  s.StartSession();
  std::string sent = Chat({Remote("\x1b[A"), Extended(kUp), Remote("x"), Local("\x1b")});
  EXPECT_EQ(sent, kGreeting + kFirstSysopColour + kCallerColour + kSysopColour + kCallerColour +
                      "x" + kEndByKey + kSysopColour);
}

// Chat does not fit here, since PollInput never returns. The flags changed at the opening must be
// in the record although the chat was not closed.
TEST_F(ChatTest, CarrierLostInChatIsWrittenBack) {
  s.drop.ChatRequested = 1;
  s.StartSession();
  s.Script({Extended(kF1), Remote("a"), HangUp()});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  DropRecord written = s.WrittenDrop();
  EXPECT_TRUE(FlagOn(written.CarrierLost));
  EXPECT_TRUE(FlagOn(written.SysopChatted));
  EXPECT_FALSE(FlagOn(written.ChatRequested));
}

TEST_F(ChatTest, TheTimeKeepsRunningInChat) {
  s.drop.TimeLeft = 121;
  s.StartSession();
  // At 18.2 ticks a second, 19 ticks make 1 second and leave 120 for the warning; 19 + 2184 = 2203
  // ticks make 121, and the time is gone.
  s.Script({Extended(kF1), Remote("a"), Ticks(19), Remote("b"), Ticks(2184)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  std::string sent = s.TakeSent();
  EXPECT_TRUE(Contains(sent, "a\r\nWarning only 2 minutes left!!!\r\n\nb")) << sent;
  EXPECT_FALSE(Contains(sent, "Ending Chat"));
  EXPECT_EQ(s.WrittenDrop().TimeLeft, 0);
}

// 9000 ticks pass without a key, while outside the chat 5460 end the session; nullopt means that
// nothing halted.
TEST_F(ChatTest, TheIdleLimitDoesNotApply) {
  s.StartSession();
  EXPECT_EQ(s.Halts([&] {
    Chat({Ticks(3000), Ticks(3000), Ticks(3000), Local("\x1b")});
  }),
            std::nullopt);
}

TEST_F(ChatTest, SysopKeysWorkInChat) {
  s.config.SysopMacros[0].Put("exit");
  s.StartSession();
  // The macro is written but does not enter the chat line.
  std::string sent = Chat({Extended(kShiftF1), Local("\r"), Extended(kPgUp), Local("\x1b")});
  // Had the macro's text entered the line, the Enter after it would have ended the chat there.
  EXPECT_EQ(sent, kGreeting + kFirstSysopColour + "exit" + "\r\n" + kEndByKey);
  EXPECT_EQ(Session.Drop.TimeLeft, 3900);

  s.StartSession();
  s.Script({Extended(kF1), Remote("a"), Extended(kAltH)});
  EXPECT_EQ(s.Halts([] { PollInput(); }), 0);
  EXPECT_FALSE(FlagOn(s.WrittenDrop().CarrierLost));
}

TEST_F(ChatTest, OpeningStopsTheNameBlinking) {
  const struct {
    const char* name;
    // 0x9E is blinking yellow on blue, 0x1F steady white on blue. With an empty name the first
    // cell is not redrawn and goes on blinking.
    uint8_t attr_after;
  } cases[] = {{"John Smith", 0x1F}, {"", 0x9E}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.drop.StatusLineOn = 1;
    s.drop.ChatRequested = 1;
    s.drop.UserName.Put(c.name);
    s.StartSession();
    ASSERT_EQ(CellAttr(1, 1), 0x9E);
    Chat({Local("\x1b")});
    EXPECT_EQ(CellAttr(1, 1), c.attr_after);
  }
}

TEST_F(ChatTest, WithChatInactiveOnlyTheEndLineIsWritten) {
  s.StartSession();
  // Without F1 ChatActive is false, so no keys are awaited and the call goes straight to the end
  // line. SysopChatted stays clear on this path.
  SysopChat();
  EXPECT_EQ(s.TakeSent(), kEndByKey);
  EXPECT_FALSE(FlagOn(Session.Drop.SysopChatted));
}

}  // namespace
}  // namespace owls
