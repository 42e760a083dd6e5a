// This run's lines in OWLS_LOG: a log that does not take the start line is
// a bad setting; one that stops taking lines later is noted for the sysop,
// once.
#include "platform/host/sysop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/settings.h"
#include "platform/host/sysop_note.h"

namespace owls::host {
namespace {

const LineSetting kNoLines[8];

TEST(SysopLog, AFullDeviceRefusesTheStartLineAndNotesNothing) {
  const std::string held = HeldSysopNotes();
  std::string error;
  ASSERT_TRUE(OpenSysopLog("/dev/full", kNoLines, error)) << error;  // it opens
  std::string why;
  EXPECT_FALSE(LogStartLine("start: HowMany 10", why));
  EXPECT_EQ(why, "No space left on device");
  LogForSysop("a line before any start is written");
  EXPECT_EQ(HeldSysopNotes(), held) << "the start line is the setting's error, no note";
}

// A FIFO takes the start line while it is read, and no line once its reader
// is gone.
TEST(SysopLog, ALineLostLaterIsNotedOnce) {
  signal(SIGPIPE, SIG_IGN);
  const std::string held = HeldSysopNotes();
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("owls_sysop_log_" + std::to_string(getpid())))
          .string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string error;
  ASSERT_TRUE(OpenSysopLog(fifo, kNoLines, error)) << error;
  std::string why;
  ASSERT_TRUE(LogStartLine("start: HowMany 10", why)) << why;
  char got[256];
  const ssize_t n = read(reader, got, sizeof got);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(got, n).ends_with(" node 0: start: HowMany 10\n")) << std::string(got, n);
  EXPECT_TRUE(SysopLogKeeps());

  close(reader);
  LogForSysop("first lost");
  LogForSysop("second lost");
  EXPECT_FALSE(SysopLogKeeps()) << "messages go where they go without a log";
  EXPECT_EQ(HeldSysopNotes(), held + "OWLS_LOG: " + fifo +
                                  ": a line could not be written (Broken pipe); lines of this "
                                  "run may be missing\r\n");
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace owls::host
