// The real program waiting for a TCP caller with the telnet protocol on the
// line, and the system's telnet client calling in, as a board behind a
// telnet server is called: the bulletin shown byte for byte as captured,
// Enter at the prompt, a clean end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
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

  TempBoard board_;
};

TEST_F(TelnetCaller, SeesTheBulletinPressesEnterAndTheDoorEnds) {
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = board_.Environment();
  run.cwd = board_.NodeDir();
  std::unique_ptr<StartedProgram> program;
  std::unique_ptr<TelnetClient> client;
  // Someone may take the free port first: the program then cannot listen.
  for (int attempt = 0; attempt < 3 && !client; ++attempt) {
    const uint16_t port = FreeLocalPort();
    run.env["OWLS_COM1"] = "listen:127.0.0.1:" + std::to_string(port) + ",telnet";
    program = std::make_unique<StartedProgram>(run);
    client = TelnetWhenListening(port, *program);
  }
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

}  // namespace
}  // namespace owls::testing
