// The real program in tmux, the sysop's terminal, with a remote caller: the
// status line and the sysop keys as the sysop sees them, chat typed from both
// sides, and what each way of ending the session writes back to the board.
//
// The caller's line: tmux's server starts the pane's command itself and
// closes every descriptor it did not open, so a socket pair cannot be handed
// through it as fd:N. The test opens a listener on an ephemeral port of
// 127.0.0.1 before tmux starts, and the program connects to it
// (OWLS_COM1=connect:127.0.0.1:PORT); the accepted socket is the caller's end
// of a connected stream socket, as fd:N would give, behind the same
// descriptor link. A wrapper script in the pane runs the program, then notes
// its exit code and the terminal's modes, and the pane stays after it ends
// (remain-on-exit) so the restored screen can be read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWaitSeconds = 10;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Polls until done() holds or the bound passes; between tries the caller's
// line is read so the program never stalls on a full socket.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& between,
               double seconds = kWaitSeconds) {
  Clock::time_point start = Clock::now();
  for (;;) {
    between();
    if (done()) return true;
    if (SecondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The caller's end: a listener on 127.0.0.1, then the one connection.
class CallerLine {
 public:
  CallerLine() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~CallerLine() {
    Hang();
    if (listener_ >= 0) close(listener_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  int Port() const { return port_; }

  bool Accept(double seconds) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return fd_ >= 0;
  }

  // Takes what has arrived; false once the program has closed its end.
  bool Pump() {
    if (fd_ < 0) return false;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, n);
        screen_.Feed(std::string_view(buffer, n));
        continue;
      }
      return !(n == 0 || (errno != EAGAIN && errno != EINTR));
    }
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The caller hangs up.
  void Hang() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  const std::string& Received() const { return received_; }
  const CallerScreen& Screen() const { return screen_; }

 private:
  int listener_ = -1, fd_ = -1, port_ = 0;
  std::string received_;
  CallerScreen screen_;
};

class SysopTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    drop_ = board_.ReadDrop();
    drop_.LocalMode = 0;
    // Minutes left stay 60 for the first half minute of the session.
    drop_.TimeLeft = 3630;
  }
  void TearDown() override { pane_.reset(); }

  // Writes drop_ and runs the program in the pane until the pause prompt.
  void Start(const std::map<std::string, std::string>& settings = {}) {
    board_.WriteDrop(drop_);
    std::map<std::string, std::string> env = board_.Environment();
    env["OWLS_COM1"] = "connect:127.0.0.1:" + std::to_string(caller_.Port());
    env["OWLS_SCREEN_DUMP"] = board_.Path("screen.txt");
    for (const auto& [name, value] : settings) env[name] = value;
    std::string line = "exec env -i TERM=\"$TERM\"";
    for (const auto& [name, value] : env) line += " " + ShellQuote(name + "=" + value);
    line += " " + ShellQuote(OWLS_BINARY) + " 1 10 2>../owls.err";
    std::ofstream script(board_.Path("run.sh"));
    script << "cd " << ShellQuote(board_.Root()) << " || exit 1\n"
           << "stty -g >modes.before\n"
           << "(cd NODE1 && " << line << ")\n"
           << "code=$?\n"
           << "stty -g >modes.after\n"
           << "echo $code >exit.new && mv exit.new exit.code\n";
    script.close();
    started_ = Clock::now();
    pane_ = std::make_unique<TmuxPane>("sh " + ShellQuote(board_.Path("run.sh")));
    ASSERT_TRUE(pane_->Started());
    ASSERT_TRUE(caller_.Accept(kWaitSeconds)) << ProgramErrors();
    ASSERT_NO_FATAL_FAILURE(WaitForPane("Space to Resume"));
  }

  void Pump() { caller_.Pump(); }

  void WaitForPane(const std::string& text) {
    ASSERT_TRUE(
        WaitUntil([&] { return pane_->Text().find(text) != std::string::npos; }, [&] { Pump(); }))
        << "the sysop's screen never showed \"" << text << "\":\n"
        << pane_->Text() << ProgramErrors();
  }
  void WaitForCaller(const std::string& bytes, size_t from = 0) {
    ASSERT_TRUE(WaitUntil([&] { return caller_.Received().find(bytes, from) != std::string::npos; },
                          [&] { Pump(); }))
        << "the caller never got \"" << bytes << "\"";
  }
  // Waits for a status row to read as expected.
  void WaitForRow(int row, const std::string& text) {
    ASSERT_TRUE(WaitUntil([&] { return pane_->Rows()[row - 1] == text; }, [&] { Pump(); }))
        << "row " << row << " is\n"
        << pane_->Rows()[row - 1] << "\nnot\n"
        << text;
  }

  // Waits for the program's end; the terminal must be as it was before.
  int Finish(double seconds = kWaitSeconds) {
    fs::path code = board_.Path("exit.code");
    bool ended = WaitUntil([&] { return fs::exists(code); }, [&] { Pump(); }, seconds);
    elapsed_ = SecondsSince(started_);
    EXPECT_TRUE(ended) << "the program did not end:\n" << pane_->Text() << ProgramErrors();
    if (!ended) return -1;
    WaitUntil([&] { return !caller_.Pump(); }, [] {});
    EXPECT_EQ(board_.ReadBytes("modes.after"), board_.ReadBytes("modes.before"));
    EXPECT_TRUE(WaitUntil([&] { return pane_->Format("#{pane_dead}") == "1"; }, [] {}));
    EXPECT_EQ(pane_->Format("#{alternate_on}#{wrap_flag}"), "01");
    // Back on the shell's own screen, where the final screen stays as text.
    std::string final_rows = FinalScreen();
    while (final_rows.ends_with("\n\n")) final_rows.pop_back();
    EXPECT_NE(pane_->History().find(final_rows), std::string::npos) << pane_->History();
    return std::stoi(ReadFile(code.string()));
  }

  // The sysop's screen as the program left it, one line a row.
  std::string FinalScreen() const { return board_.ReadBytes("screen.txt"); }

  std::string ProgramErrors() const {
    std::string err = board_.ReadBytes("owls.err");
    return err.empty() ? "" : "\nstandard error:\n" + err;
  }

  // The drop file as the board tool reads it: every whole-number field.
  std::map<std::string, long> DropFields() const {
    ProgramRun run;
    run.args = {OWLS_BOARD_TOOL, "to-json", board_.DropPath()};
    run.env = CleanEnvironment();
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, long> fields;
    static const std::regex kField("\"(\\w+)\": (-?[0-9]+)[,\n]");
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), kField), end; m != end; ++m) {
      fields[(*m)[1]] = std::stol((*m)[2]);
    }
    return fields;
  }

  // The time written back: what the drop file gave plus the sysop's changes,
  // less the seconds the session ran, which the test's clock bounds.
  void ExpectTimeLeft(long written, long given) const {
    EXPECT_LE(written, given);
    EXPECT_GE(written, given - static_cast<long>(elapsed_) - 1);
  }

  TempBoard board_;
  DropRecord drop_{};
  CallerLine caller_;
  std::unique_ptr<TmuxPane> pane_;
  Clock::time_point started_;
  double elapsed_ = 0;
};

constexpr char kRow1[] =
    "Karin Lindqvist              SecLvl:[50 ] Left: 60          Flags:[Ascqf-]";
constexpr char kRow2[] =
    "Bergen, Norway               CnfAxs:[1-5] UL:1536(12)        DL:20480(34)";

TEST_F(SysopTerminal, StatusLineFollowsTheSysopKeys) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<std::string> rows = pane_->Rows();
  // Free memory stands right-justified in the last five columns.
  EXPECT_EQ(rows[0].substr(0, 75), std::string(kRow1) + " ");
  EXPECT_TRUE(std::regex_match(rows[0].substr(75), std::regex("[ 0-9]{3}kb"))) << rows[0];
  EXPECT_EQ(rows[1], kRow2);
  EXPECT_NE(rows[2].find("NIGHTOWLS v1.5"), std::string::npos);
  auto cells = pane_->Cells();
  for (int col : {0, 29, 79}) {
    EXPECT_EQ(cells[0][col].fg, 15) << col;  // bright white on blue
    EXPECT_EQ(cells[0][col].bg, 4) << col;
    EXPECT_FALSE(cells[0][col].blink);
  }

  const struct {
    std::string key, flags;
  } kFlagKeys[] = {
      {"M-a", "ascqf"}, {"M-s", "aScqf"}, {"M-c", "aSCqf"}, {"M-q", "aSCQf"},
      {"M-f", "aSCQF"}, {"M-a", "ASCQF"}, {"M-c", "AScQF"},
  };
  for (const auto& k : kFlagKeys) {
    pane_->Keys({k.key});
    std::string row = kRow1;
    row.replace(row.find("Ascqf"), 5, k.flags);
    ASSERT_TRUE(WaitUntil([&] { return pane_->Rows()[0].rfind(row, 0) == 0; }, [&] { Pump(); }))
        << k.key << ":\n"
        << pane_->Rows()[0];
  }
  EXPECT_TRUE(fs::exists(board_.Path("NODE1/TNCAP1.CAP")));  // Alt-Q opened the capture file

  const struct {
    std::string key, left;
  } kTimeKeys[] = {{"PgUp", "65"}, {"PgUp", "70"}, {"PgDn", "65"}};
  for (const auto& k : kTimeKeys) {
    pane_->Keys({k.key});
    ASSERT_TRUE(WaitUntil(
        [&] {
          return pane_->Rows()[0].substr(42, 17) ==
                 "Left: " + k.left + std::string(11 - k.left.size(), ' ');
        },
        [&] { Pump(); }))
        << k.key << ":\n"
        << pane_->Rows()[0];
  }

  // F10 hides the rows and leaves the bulletin where it stands; F10 again
  // draws them afresh.
  pane_->Keys({"F10"});
  ASSERT_NO_FATAL_FAILURE(WaitForRow(1, ""));
  EXPECT_EQ(pane_->Rows()[1], "");
  EXPECT_NE(pane_->Rows()[2].find("NIGHTOWLS v1.5"), std::string::npos);
  auto hidden = pane_->Cells();
  for (const PaneCell& cell : hidden[0]) {
    EXPECT_EQ(cell.fg * 16 + cell.bg, 0) << "hidden rows are black on black";
  }
  pane_->Keys({"F10"});
  ASSERT_NO_FATAL_FAILURE(WaitForRow(2, kRow2));
  EXPECT_EQ(pane_->Rows()[0].substr(0, 74),
            "Karin Lindqvist              SecLvl:[50 ] Left: 65          Flags:[AScQF-]");
  EXPECT_NE(pane_->Rows()[2].find("NIGHTOWLS v1.5"), std::string::npos);

  // The caller saw none of it.
  EXPECT_EQ(caller_.Received().find("SecLvl:"), std::string::npos);

  pane_->Keys({"M-x"});
  EXPECT_EQ(Finish(), 0);
  std::map<std::string, long> drop = DropFields();
  EXPECT_EQ(drop["FlagS"], 1);
  EXPECT_EQ(drop["FlagC"], 0);
  EXPECT_EQ(drop["FlagF"], 1);
  EXPECT_EQ(drop["CaptureOn"], 1);
  EXPECT_EQ(drop["StatusLineOn"], 1);
  EXPECT_EQ(drop["CarrierLost"], 0);
  ExpectTimeLeft(drop["TimeLeft"], 3630 + 300);
}

// What rubbing out count characters sends: the door's "\b \b" for each,
// every backspace of which goes to the line as backspace, space, backspace.
std::string RubOut(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "\b \b \b \b";
  return out;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The caller's screen row that holds a text, 0 when none does.
int CallerRowOf(const CallerScreen& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

TEST_F(SysopTerminal, OnlyEnterOrSpaceFromTheCallerEndsThePause) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string drop = ReadFile(board_.DropPath());
  caller_.Send("x\x1b[Aq\x1b[B");
  // The sysop's next key shows the door still at the prompt.
  pane_->Keys({"PgUp"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane("Left: 65"));
  EXPECT_EQ(pane_->Format("#{pane_dead}"), "0");
  caller_.Send("\r");
  EXPECT_EQ(Finish(), 0);
  // The prompt's 27 characters rubbed out, nothing after; the board's drop
  // file is left as it was.
  EXPECT_TRUE(EndsWith(caller_.Received(), RubOut(27)))
      << ::testing::PrintToString(caller_.Received().substr(caller_.Received().size() - 120));
  EXPECT_FALSE(EndsWith(caller_.Received(), RubOut(28)));
  EXPECT_EQ(CallerRowOf(caller_.Screen(), "Space to Resume"), 0);
  EXPECT_EQ(ReadFile(board_.DropPath()), drop);
}

struct MacroCase {
  const char* key;
  const char* text;  // what the macro shows
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.key; }

class SysopMacro : public SysopTerminal, public ::testing::WithParamInterface<MacroCase> {};

// A macro reaches the caller and ends the pause; then what it showed, not
// the prompt, is rubbed out.
TEST_P(SysopMacro, ReachesTheCallerAndEndsThePause) {
  ASSERT_NO_FATAL_FAILURE(Start());
  size_t before = caller_.Received().size();
  pane_->Keys({GetParam().key});
  EXPECT_EQ(Finish(), 0);
  std::string sent = caller_.Received().substr(before);
  std::string text = GetParam().text;
  EXPECT_NE(sent.find(text), std::string::npos) << ::testing::PrintToString(sent);
  EXPECT_TRUE(EndsWith(sent, RubOut(text.size()))) << ::testing::PrintToString(sent);
  EXPECT_FALSE(EndsWith(sent, RubOut(text.size() + 1))) << ::testing::PrintToString(sent);
  // The macro is rubbed out, the prompt before it stays.
  EXPECT_NE(CallerRowOf(caller_.Screen(), "Space to Resume"), 0);
  if (!text.empty()) {
    EXPECT_EQ(CallerRowOf(caller_.Screen(), text), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SysopMacro,
                         ::testing::Values(MacroCase{"S-F1", "Hello from your SysOp!"},
                                           MacroCase{"S-F10", "Goodbye, and call again soon!"},
                                           MacroCase{"C-F1", "Yes."},
                                           MacroCase{"C-F5",
                                                     " Node going down for maintenance in 5 "
                                                     "minutes "},
                                           MacroCase{"C-F10", ""}));

enum class ChatEnd { kCallerExit, kSharedExit, kF1, kEscape, kAltX };

class SysopChat : public SysopTerminal, public ::testing::WithParamInterface<ChatEnd> {};

// Both sides type into the chat; each sees both, the sysop in green and the
// caller in magenta, until one of the ways out.
TEST_P(SysopChat, BothSidesTypeUntilItEnds) {
  drop_.ChatRequested = 1;
  ASSERT_NO_FATAL_FAILURE(Start());
  // A chat request blinks the caller's name in the chat-request colour.
  PaneCell name = pane_->Cells()[0][0];
  EXPECT_TRUE(name.blink);
  EXPECT_EQ(name.fg, 11);

  pane_->Keys({"F1"});
  ASSERT_NO_FATAL_FAILURE(WaitForPane("This is Sysop, How can I help you?"));
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("This is Sysop, How can I help you?"));
  EXPECT_TRUE(WaitUntil([&] { return !pane_->Cells()[0][0].blink; }, [&] { Pump(); }));

  pane_->Type("Hello caller");
  pane_->Keys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("Hello caller\r\n"));
  caller_.Send("hi sysop\r");
  ASSERT_NO_FATAL_FAILURE(WaitForCaller("hi sysop\r\n"));
  ASSERT_NO_FATAL_FAILURE(WaitForPane("hi sysop"));
  std::vector<std::string> rows = pane_->Rows();
  auto cells = pane_->Cells();
  for (const auto& [text, colour] :
       {std::pair<std::string, int>{"Hello caller", 2}, {"hi sysop", 5}}) {
    int row = 0;
    while (row < 25 && rows[row] != text) ++row;
    ASSERT_LT(row, 25) << text << " on the sysop's screen:\n" << pane_->Text();
    EXPECT_EQ(cells[row][0].fg, colour) << text;
    int caller_row = CallerRowOf(caller_.Screen(), text);
    ASSERT_NE(caller_row, 0) << text;
    EXPECT_EQ(caller_.Screen().Cell(caller_row, 1).attr, colour) << text;
  }

  size_t before = caller_.Received().size();
  switch (GetParam()) {
    case ChatEnd::kCallerExit:
      caller_.Send("exit\r");
      break;
    case ChatEnd::kSharedExit:
      pane_->Type("EX");
      ASSERT_NO_FATAL_FAILURE(WaitForCaller("EX", before));
      caller_.Send("IT\r");
      break;
    case ChatEnd::kF1:
      pane_->Keys({"F1"});
      break;
    case ChatEnd::kEscape:
      pane_->Keys({"Escape"});
      break;
    case ChatEnd::kAltX:
      pane_->Keys({"M-x"});
      break;
  }
  EXPECT_EQ(Finish(), 0);
  std::string sent = caller_.Received().substr(before);
  std::map<std::string, long> drop = DropFields();
  switch (GetParam()) {
    case ChatEnd::kCallerExit:
    case ChatEnd::kSharedExit:
      // The EXIT line's end line sets light grey first.
      EXPECT_EQ(sent.find("\r\n\nEnding Chat."), std::string::npos) << sent;
      EXPECT_NE(sent.find("Ending Chat.\r\n"), std::string::npos) << sent;
      break;
    case ChatEnd::kF1:
    case ChatEnd::kEscape:
      EXPECT_NE(sent.find("\r\n\nEnding Chat.\r\n"), std::string::npos) << sent;
      break;
    case ChatEnd::kAltX:
      // The session ends inside the chat: no end line, and the board learns
      // of the chat.
      EXPECT_EQ(sent.find("Ending Chat."), std::string::npos) << sent;
      EXPECT_EQ(drop["SysopChatted"], 1);
      EXPECT_EQ(drop["ChatRequested"], 0);
      return;
  }
  // The chat ended the pause: a normal end, the drop file not written back.
  EXPECT_NE(FinalScreen().find("Ending Chat."), std::string::npos) << FinalScreen();
  EXPECT_NE(CallerRowOf(caller_.Screen(), "Ending Chat."), 0);
  EXPECT_EQ(drop["SysopChatted"], 0);
  EXPECT_EQ(drop["ChatRequested"], 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, SysopChat,
                         ::testing::Values(ChatEnd::kCallerExit, ChatEnd::kSharedExit, ChatEnd::kF1,
                                           ChatEnd::kEscape, ChatEnd::kAltX));

struct EndCase {
  std::vector<std::string> keys;  // the sysop's; none: the caller hangs up
  long added;                     // seconds the keys add to the time
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << (c.keys.empty() ? "hang-up" : ::testing::PrintToString(c.keys));
}

class SessionEnd : public SysopTerminal, public ::testing::WithParamInterface<EndCase> {};

// The sysop's exit keys and a lost carrier end the session from the prompt:
// the drop file is written back with the time left.
TEST_P(SessionEnd, WritesTheTimeLeftBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  if (GetParam().keys.empty()) {
    caller_.Hang();
  } else {
    pane_->Keys(GetParam().keys);
  }
  EXPECT_EQ(Finish(), 0);
  std::map<std::string, long> drop = DropFields();
  EXPECT_EQ(drop["CarrierLost"], GetParam().keys.empty() ? 1 : 0);
  ExpectTimeLeft(drop["TimeLeft"], 3630 + GetParam().added);
  EXPECT_EQ(drop["SecurityLevel"], 50);
  EXPECT_EQ(drop["LocalMode"], 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEnd,
                         ::testing::Values(EndCase{{"M-x"}, 0},
                                           EndCase{{"PgUp", "PgUp", "M-x"}, 600},
                                           EndCase{{"PgDn", "M-h"}, -300}, EndCase{{}, 0}));

struct ClockCase {
  const char* clock;  // OWLS_CLOCK
  int32_t time_left;  // from the drop file
  bool warned;
  long most_left;  // written back at most
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.clock; }

class Watchdog : public SysopTerminal, public ::testing::WithParamInterface<ClockCase> {};

// With the clock run fast: a caller who types nothing is sent off after five
// minutes, across midnight too; one whose time runs out is warned first.
TEST_P(Watchdog, EndsTheSessionOnItsOwn) {
  drop_.TimeLeft = GetParam().time_left;
  ASSERT_NO_FATAL_FAILURE(Start({{"OWLS_CLOCK", GetParam().clock}}));
  // At 30 times the speed the warning stands four seconds before the end.
  if (GetParam().warned) {
    ASSERT_NO_FATAL_FAILURE(WaitForPane("Warning only 2 minutes left!!!"));
  }
  EXPECT_EQ(Finish(30), 0);
  const std::string warning = "\r\nWarning only 2 minutes left!!!\r\n\n";
  EXPECT_EQ(caller_.Received().find(warning) != std::string::npos, GetParam().warned);
  EXPECT_EQ(FinalScreen().find("Warning only 2 minutes left!!!") != std::string::npos,
            GetParam().warned);
  std::map<std::string, long> drop = DropFields();
  EXPECT_EQ(drop["CarrierLost"], 0);
  EXPECT_LE(drop["TimeLeft"], GetParam().most_left);
  // The idle limit ends a session that still has time.
  EXPECT_EQ(drop["TimeLeft"] > 0, !GetParam().warned);
}

INSTANTIATE_TEST_SUITE_P(Clocks, Watchdog,
                         ::testing::Values(ClockCase{"rate=100", 3630, false, 3330},
                                           ClockCase{"start=23:59:58,rate=100", 3630, false, 3330},
                                           ClockCase{"rate=30", 150, true, 0}));

}  // namespace
}  // namespace owls::testing
