// The real program waiting for a TCP caller with the telnet protocol on the
// line, and the system's telnet client calling in, as a board behind a
// telnet server is called: the bulletin shown byte for byte as captured,
// Enter at the prompt, a clean end; on a UTF-8 line, the client's terminal
// an xterm-like one that shows what an ANSI-BBS terminal shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"
#include "tests/support/telnet_client.h"

namespace owls::testing {
namespace {

class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A remote session, captured, so that what the caller sees can be checked.
    DropRecord drop = board_.ReadDrop();
    drop.LocalMode = 0;
    drop.CaptureOn = 1;
    board_.WriteDrop(drop);
  }

  // The program on a TCP line with these options, the telnet client
  // calling; nullptr when it never got through.
  std::unique_ptr<TelnetClient> Call(const std::string& options,
                                     std::unique_ptr<StartedProgram>& program) {
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    run.env = board_.Environment();
    run.cwd = board_.NodeDir();
    std::unique_ptr<TelnetClient> client;
    // Someone may take the free port first: the program then cannot listen.
    for (int attempt = 0; attempt < 3 && !client; ++attempt) {
      const uint16_t port = FreeLocalPort();
      run.env["OWLS_COM1"] = "listen:127.0.0.1:" + std::to_string(port) + options;
      program = std::make_unique<StartedProgram>(run);
      client = TelnetWhenListening(port, *program);
    }
    return client;
  }

  TempBoard board_;
};

TEST_F(TelnetCaller, SeesTheBulletinPressesEnterAndTheDoorEnds) {
  std::unique_ptr<StartedProgram> program;
  std::unique_ptr<TelnetClient> client = Call(",telnet", program);
  ASSERT_TRUE(client) << program->Wait(1).err;

  CallerEnd& terminal = client->terminal();
  ASSERT_TRUE(terminal.ReadUntil("Space to Resume")) << terminal.received();
  EXPECT_NE(terminal.received().find("NIGHTOWLS v1.5"), std::string::npos);
  terminal.Type("\r");
  const ProgramResult result = program->Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(client->WaitExit());

  // Between the client's own lines, exactly what the door sent.
  const std::string shown = terminal.received();
  const std::string banner = "Escape character is '^]'.\r\n";
  const size_t from = shown.find(banner) + banner.size();
  const size_t to = shown.rfind("Connection closed by foreign host.");
  ASSERT_NE(to, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(from, to - from), WidenBackspaces(board_.ReadBytes("NODE1/TNCAP1.CAP")));
}

// The client's banner is on its screen when the bulletin clears it; an
// xterm-like terminal leaves the cursor there, unless the line homes it.
TEST_F(TelnetCaller, OnAUtf8LineAnXtermShowsTheBulletinAsABbsTerminalDoes) {
  std::unique_ptr<StartedProgram> program;
  std::unique_ptr<TelnetClient> client = Call(",telnet,utf8", program);
  ASSERT_TRUE(client) << program->Wait(1).err;
  CallerEnd& terminal = client->terminal();
  ASSERT_TRUE(terminal.ReadUntil("Space to Resume")) << terminal.received();
  terminal.Type("\r");
  EXPECT_EQ(program->Wait().exit_code, 0);
  EXPECT_TRUE(client->WaitExit());

  const std::string shown = terminal.received();
  const size_t closed = shown.rfind("Connection closed by foreign host.");
  ASSERT_NE(closed, std::string::npos) << shown;
  ASSERT_NE(shown.find("Escape character is"), std::string::npos) << shown;
  CallerScreen xterm(25, 80, TerminalKind::kXterm), bbs;
  xterm.Feed(shown.substr(0, closed));
  bbs.Feed(WidenBackspaces(board_.ReadBytes("NODE1/TNCAP1.CAP")));
  ASSERT_NE(bbs.RowText(1), "");
  auto colours = [](const CallerScreen& screen, int row) {
    std::string attrs;
    for (int col = 1; col <= 80; ++col) attrs += static_cast<char>(screen.Cell(row, col).attr);
    return attrs;
  };
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(xterm.RowText(row), bbs.RowText(row)) << "row " << row;
    EXPECT_EQ(colours(xterm, row), colours(bbs, row)) << "row " << row;
  }
}

}  // namespace
}  // namespace owls::testing
