/*
 * Checks how the OWLS_* environment variables become a Settings value: what an empty environment
 * gives, which values are taken, and which are refused with one printable line. The fixture puts
 * the caller's own OWLS_* variables aside and makes a temporary directory. The table tests then
 * run each case as Set, LoadSettings into a new Settings, and Clear, because a variable left
 * behind would count in the next case. The environment belongs to the whole process, so cases
 * cannot run in parallel threads. The last test covers the process-wide current settings.
 */
#include "platform/host/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/log.h"

// POSIX leaves this declaration to the program. The array is needed because getenv can only look
// up a name that is already known.
extern char** environ;

namespace owls::host {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Each case starts from an environment without any OWLS_* variable.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names are gathered first and removed in a second loop, since unsetenv shifts the entries of
    // environ and a walk that removed as it went would skip some.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (entry.starts_with("OWLS_")) saved_.emplace_back(entry.substr(0, entry.find('=')), "");
    }
    for (auto& [name, value] : saved_) {
      // The value is copied into the string before unsetenv, after which getenv's pointer may no
      // longer be used.
      value = getenv(name.c_str());
      unsetenv(name.c_str());
    }
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("owls_settings_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "drive");
  }
  void TearDown() override {
    // Comes before the restore: a test stopped by an ASSERT leaves its variables set, and clearing
    // them later would also remove restored ones of the same name.
    Clear();
    for (auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void Clear() {
    for (const auto& [name, value] : set_) unsetenv(name.c_str());
    set_.clear();
  }
  // Only a leading @ is replaced, so @drive becomes the drive directory made in SetUp. Values such
  // as socket: paths, where the path is not at the front, are built in full by the tables.
  void Set(const Env& env) {
    for (const auto& [name, value] : env) {
      std::string v = value;
      if (v.starts_with("@")) v = (dir_ / v.substr(1)).string();  // inside the test directory
      setenv(name.c_str(), v.c_str(), 1);
      set_.emplace_back(name, v);
    }
  }

  // saved_ holds what the caller had, to be put back at the end; set_ holds what the current case
  // added, to be removed by Clear.
  Env saved_, set_;
  std::filesystem::path dir_;
};

TEST_F(SettingsTest, NothingSetGivesTheDefaults) {
  Settings s;
  std::string error;
  ASSERT_TRUE(LoadSettings(s, error)) << error;
  for (const LineSetting& link : s.com) EXPECT_EQ(link.kind, LineSetting::Kind::kNone);
  EXPECT_EQ(s.screen, Settings::Screen::kAuto);
  EXPECT_EQ(s.video, Video::kVga);
  EXPECT_EQ(s.rows, 25);
  EXPECT_FALSE(s.clock_start_set);
  EXPECT_EQ(s.clock_rate, 1.0);
  EXPECT_TRUE(s.keys.empty());
  EXPECT_TRUE(s.idle_sleep);
}

struct GoodCase {
  Env env;
  std::function<bool(const Settings&)> holds;
};

TEST_F(SettingsTest, GoodValuesAreTaken) {
  const std::string drive = (dir_ / "drive").string();
  // Letters and port numbers turn into 0-based indexes: COM8 is com[7], drive Z is drive[25].
  // 23:59:50 is 23*3600 + 59*60 + 50 = 86390 seconds. The key strings hold a backslash and a
  // letter, which the loader has to decode; where zero bytes are expected, the string is built
  // with an explicit length, as it would otherwise end at the first zero.
  const std::vector<GoodCase> cases = {
      {{{"OWLS_COM1", "stdio"}},
       [](auto& s) { return s.com[0].kind == LineSetting::Kind::kStdio; }},
      {{{"OWLS_COM8", "connect:127.0.0.1:2323,telnet"}},
       [](auto& s) { return s.com[7].kind == LineSetting::Kind::kConnect && s.com[7].telnet; }},
      {{{"OWLS_COM1", ""}}, [](auto& s) { return s.com[0].kind == LineSetting::Kind::kNone; }},
      {{{"OWLS_SCREEN", "tty"}}, [](auto& s) { return s.screen == Settings::Screen::kTty; }},
      {{{"OWLS_SCREEN", "none"}}, [](auto& s) { return s.screen == Settings::Screen::kNone; }},
      {{{"OWLS_SCREEN", "socket:" + (dir_ / "node1.sock").string()}},
       [&](auto& s) {
         return s.screen == Settings::Screen::kSocket &&
                s.screen_socket == (dir_ / "node1.sock").string();
       }},
      {{{"OWLS_LOG", "@owls.log"}}, [&](auto& s) { return s.log == (dir_ / "owls.log").string(); }},
      {{{"OWLS_SCREEN_DUMP", "@screen.txt"}},
       [&](auto& s) { return s.screen_dump == (dir_ / "screen.txt").string(); }},
      {{{"OWLS_DRIVE_C", "@drive"}}, [&](auto& s) { return s.drive[2] == drive; }},
      {{{"OWLS_DRIVE_Z", "@drive"}}, [&](auto& s) { return s.drive[25] == drive; }},
      {{{"OWLS_VIDEO", "ega-mono"}}, [](auto& s) { return s.video == Video::kEgaMono; }},
      {{{"OWLS_VIDEO", "mono"}}, [](auto& s) { return s.video == Video::kMono; }},
      {{{"OWLS_VIDEO", "mcga"}}, [](auto& s) { return s.video == Video::kMcga; }},
      {{{"OWLS_VIDEO", "cga"}, {"OWLS_ROWS", "25"}},
       [](auto& s) { return s.video == Video::kCga && s.rows == 25; }},
      {{{"OWLS_ROWS", "50"}}, [](auto& s) { return s.rows == 50; }},
      {{{"OWLS_VIDEO", "ega"}, {"OWLS_ROWS", "43"}}, [](auto& s) { return s.rows == 43; }},
      {{{"OWLS_VIDEO", "ega-mono"}, {"OWLS_ROWS", "43"}}, [](auto& s) { return s.rows == 43; }},
      {{{"OWLS_VIDEO", "vga"}, {"OWLS_ROWS", "43"}}, [](auto& s) { return s.rows == 43; }},
      {{{"OWLS_CLOCK", "start=23:59:50"}},
       [](auto& s) { return s.clock_start_set && s.clock_start_seconds == 86390; }},
      {{{"OWLS_CLOCK", "rate=2.5"}},
       [](auto& s) { return !s.clock_start_set && s.clock_rate == 2.5; }},
      {{{"OWLS_CLOCK", "rate=100,start=00:00:01"}},
       [](auto& s) { return s.clock_start_seconds == 1 && s.clock_rate == 100; }},
      {{{"OWLS_KEYS", "ab\\r"}}, [](auto& s) { return s.keys == "ab\r"; }},
      {{{"OWLS_KEYS", "\\n\\t\\e\\b\\\\"}}, [](auto& s) { return s.keys == "\n\t\x1b\b\\"; }},
      {{{"OWLS_KEYS", "\\x00\\x3b\\x41\\xfF"}},
       [](auto& s) { return s.keys == std::string("\0\x3b\x41\xff", 4); }},
      {{{"OWLS_KEYS", "\\x00\\x00"}}, [](auto& s) { return s.keys == std::string(2, '\0'); }},
      {{{"OWLS_IDLE", "spin"}}, [](auto& s) { return !s.idle_sleep; }},
      {{{"OWLS_IDLE", "sleep"}}, [](auto& s) { return s.idle_sleep; }},
  };
  for (const GoodCase& c : cases) {
    Set(c.env);
    Settings s;
    std::string error;
    EXPECT_TRUE(LoadSettings(s, error))
        << c.env[0].first << "=" << c.env[0].second << ": " << error;
    EXPECT_TRUE(c.holds(s)) << c.env[0].first << "=" << c.env[0].second;
    // Without this the cga of one row would still be in force when the next asks for 50 rows.
    Clear();
  }
}

struct BadCase {
  Env env;
  std::string starts;  // the error line starts so: the setting and its value
};

TEST_F(SettingsTest, BadValuesStopWithOneLineNamingTheSetting) {
  const std::string missing = (dir_ / "missing").string();
  // Each line reads setting, value, reason. Where starts ends in a colon and a space, the wording
  // of the reason is left open. The path of 125 characters is longer than a Unix socket address
  // can hold on Linux, 108 bytes. Names count as well as values: OWLS_COM9 and the misspelt
  // OWLS_SCREN are refused as unknown, not ignored.
  const std::vector<BadCase> cases = {
      {{{"OWLS_COM1", "tcp:1"}}, "OWLS_COM1: tcp:1: "},
      {{{"OWLS_COM3", "stdio,bogus"}}, "OWLS_COM3: stdio,bogus: "},
      {{{"OWLS_COM9", "stdio"}}, "OWLS_COM9: stdio: unknown setting"},
      {{{"OWLS_SCREEN", "TTY"}}, "OWLS_SCREEN: TTY: "},
      {{{"OWLS_SCREEN", "socket:"}}, "OWLS_SCREEN: socket:: wants the socket's path"},
      {{{"OWLS_SCREEN", "socket:" + missing + "/n.sock"}},
       "OWLS_SCREEN: socket:" + missing + "/n.sock: no directory " + missing},
      {{{"OWLS_SCREEN", "socket:/tmp/" + std::string(120, 'n')}}, "OWLS_SCREEN: socket:/tmp/nnn"},
      {{{"OWLS_LOG", "@drive"}}, "OWLS_LOG: " + (dir_ / "drive").string() + ": names a directory"},
      {{{"OWLS_SCREEN_DUMP", "@missing/screen.txt"}},
       "OWLS_SCREEN_DUMP: " + missing + "/screen.txt: "},
      {{{"OWLS_SCREEN_DUMP", "@drive"}}, "OWLS_SCREEN_DUMP: " + (dir_ / "drive").string() + ": "},
      {{{"OWLS_DRIVE_D", "@missing"}}, "OWLS_DRIVE_D: " + missing + ": "},
      {{{"OWLS_DRIVE_A", "@drive"}}, "OWLS_DRIVE_A: "},
      {{{"OWLS_VIDEO", "herc"}}, "OWLS_VIDEO: herc: "},
      {{{"OWLS_ROWS", "24"}}, "OWLS_ROWS: 24: "},
      {{{"OWLS_VIDEO", "ega"}, {"OWLS_ROWS", "50"}}, "OWLS_ROWS: 50: 50 rows need a VGA"},
      {{{"OWLS_VIDEO", "cga"}, {"OWLS_ROWS", "43"}}, "OWLS_ROWS: 43: 43 rows need an EGA or VGA"},
      {{{"OWLS_VIDEO", "mono"}, {"OWLS_ROWS", "43"}}, "OWLS_ROWS: 43: "},
      {{{"OWLS_VIDEO", "mcga"}, {"OWLS_ROWS", "50"}}, "OWLS_ROWS: 50: "},
      {{{"OWLS_CLOCK", "start=24:00:00"}}, "OWLS_CLOCK: start=24:00:00: "},
      {{{"OWLS_CLOCK", "start=-2:00:00"}}, "OWLS_CLOCK: start=-2:00:00: "},
      {{{"OWLS_CLOCK", "start=0:-5:00"}}, "OWLS_CLOCK: start=0:-5:00: "},
      {{{"OWLS_CLOCK", "start=0:0:-1"}}, "OWLS_CLOCK: start=0:0:-1: "},
      {{{"OWLS_CLOCK", "start=+1:00:00"}}, "OWLS_CLOCK: start=+1:00:00: "},
      {{{"OWLS_CLOCK", "start=12:60:00"}}, "OWLS_CLOCK: start=12:60:00: "},
      {{{"OWLS_CLOCK", "start=12:00"}}, "OWLS_CLOCK: start=12:00: "},
      {{{"OWLS_CLOCK", "start=1:2:3:4"}}, "OWLS_CLOCK: start=1:2:3:4: "},
      {{{"OWLS_CLOCK", "rate=0"}}, "OWLS_CLOCK: rate=0: "},
      {{{"OWLS_CLOCK", "rate=-2"}}, "OWLS_CLOCK: rate=-2: "},
      {{{"OWLS_CLOCK", "rate=fast"}}, "OWLS_CLOCK: rate=fast: "},
      {{{"OWLS_CLOCK", "rate=inf"}}, "OWLS_CLOCK: rate=inf: "},
      {{{"OWLS_CLOCK", "rate=2,rate=3"}}, "OWLS_CLOCK: rate=2,rate=3: "},
      {{{"OWLS_CLOCK", "rate=2,"}}, "OWLS_CLOCK: rate=2,: "},
      {{{"OWLS_CLOCK", "speed=2"}}, "OWLS_CLOCK: speed=2: "},
      {{{"OWLS_KEYS", "a\\q"}}, "OWLS_KEYS: a\\q: unknown escape \\q"},
      {{{"OWLS_KEYS", "a\\"}}, "OWLS_KEYS: a\\: "},
      {{{"OWLS_KEYS", "\\x4"}}, "OWLS_KEYS: \\x4: "},
      {{{"OWLS_KEYS", "\\xg0"}}, "OWLS_KEYS: \\xg0: "},
      {{{"OWLS_KEYS", "a\\x00"}}, "OWLS_KEYS: a\\x00: "},
      {{{"OWLS_IDLE", "busy"}}, "OWLS_IDLE: busy: "},
      {{{"OWLS_SCREN", "tty"}}, "OWLS_SCREN: tty: unknown setting"},
      // A control character in a value does not break the line.
      {{{"OWLS_VIDEO", "vga\nx"}}, "OWLS_VIDEO: vga\\x0Ax: "},
      // Nor in a reason that quotes the value.
      {{{"OWLS_SCREEN_DUMP", "/no\nsuch/x"}},
       "OWLS_SCREEN_DUMP: /no\\x0Asuch/x: no directory /no\\x0Asuch"},
      {{{"OWLS_COM1", "stdio,\x1B[2J"}}, "OWLS_COM1: stdio,\\x1B[2J: "},
  };
  for (const BadCase& c : cases) {
    Set(c.env);
    Settings s;
    // Unlike the default of 25, so that even a reset to the defaults by a refused load would be
    // noticed below.
    s.rows = 99;
    std::string error;
    EXPECT_FALSE(LoadSettings(s, error)) << c.starts;
    EXPECT_TRUE(error.starts_with(c.starts)) << error << " / " << c.starts;
    // The prefix check alone would also pass for a line that stops right after the value.
    EXPECT_FALSE(error.ends_with(": ")) << "no reason given: " << error;
    // The parameter is unsigned because a signed char would make bytes from 80h up negative, and
    // they would then count as controls below 20h.
    EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](unsigned char c) {
      return c < 0x20 || c == 0x7F;
    })) << OneLine(error);
    EXPECT_EQ(s.rows, 99) << "a refused load leaves the settings alone";
    Clear();
  }
}

// The rate is held to what the tick count can keep up with: NaN, an
// infinity, a rate whose ticks overflow or a rate too slow for a wait all
// stop at start.
TEST_F(SettingsTest, ClockRatesOnlyWhatTheCountCanKeep) {
  const std::string refused = "rate must be a number between 0.05 and 988";
  // Both limits are themselves taken, and their near neighbours 0.0499 and 988.001 are not. 1e999
  // is too large for a double and 1e-400 too small. The rows with spaces and with 5x require the
  // whole text to be a number, where strtod alone would skip the leading space and stop at the x.
  const struct {
    const char* rate;
    double taken;  // 0: refused
  } cases[] = {
      {"0.05", 0.05}, {"5e-2", 0.05}, {"1", 1},   {"988", 988},   {"988.0", 988}, {"0.0499", 0},
      {"0", 0},       {"-0", 0},      {"-2", 0},  {"988.001", 0}, {"989", 0},     {"1e308", 0},
      {"1e999", 0},   {"1e-400", 0},  {"nan", 0}, {"-nan", 0},    {"inf", 0},     {"-inf", 0},
      {"fast", 0},    {"", 0},        {" 5", 0},  {"5 ", 0},      {"5x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string value = std::string("rate=") + c.rate;
    Set({{"OWLS_CLOCK", value}});
    Settings s;
    std::string error;
    EXPECT_EQ(LoadSettings(s, error), c.taken != 0);
    if (c.taken != 0) {
      // Exact comparison holds, since the same decimal value, written 0.05 or 5e-2, converts to
      // the same nearest double.
      EXPECT_EQ(s.clock_rate, c.taken);
    } else {
      EXPECT_EQ(error, "OWLS_CLOCK: " + value + ": " + refused);
    }
    Clear();
  }
}

struct ConsoleDirectoryCase {
  // Octal modes; the leading 1 in 01777 is the sticky bit, which lets only an entry's owner, the
  // directory's owner or root rename or remove that entry.
  mode_t parent, dir;
  std::string fault;  // "" when taken; PARENT and DIR stand for their paths
  bool parent_to_nobody = false;
};

// Nobody but the user running OWLS or root may be able to replace the
// socket: not in its directory, not by renaming a directory above it.
TEST_F(SettingsTest, AConsoleDirectoryThatOthersCouldReplaceIsRefused) {
  // The sticky bit is enough for the parent but not for the directory itself: it stops others from
  // renaming an entry, not from creating one under the socket's name.
  const std::vector<ConsoleDirectoryCase> cases = {
      {0700, 0700, ""},
      {0700, 0750, ""},  // readable by its group: only writing matters
      {0755, 0755, ""},
      {0700, 0770, "DIR is writable by its group"},
      {0700, 0702, "DIR is writable by others"},
      {0700, 0777, "DIR is writable by others"},
      {0700, 01777, "DIR is writable by others"},  // a stranger's socket may stand there first
      {0777, 0700, "PARENT is writable by others"},
      {0770, 0700, "PARENT is writable by its group"},
      {01777, 0700, ""},  // like /tmp: nobody may rename what is not theirs
      {01770, 0700, ""},
      {01777, 0700, "PARENT belongs to another user", true},  // its owner may rename anything
  };
  // A loose umask could leave the test directory writable by its group, and that would then be the
  // fault found in every row.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  // The temporary path may itself lead through a symbolic link. Directories above the socket's are
  // reported by their real path, so the expected text has to be built from that.
  const std::string top = std::filesystem::canonical(dir_).string();
  for (size_t i = 0; i < cases.size(); ++i) {
    const ConsoleDirectoryCase& c = cases[i];
    if (c.parent_to_nobody && geteuid() != 0) continue;  // only root can give it away
    const std::string parent = top + "/case" + std::to_string(i), dir = parent + "/run";
    std::filesystem::create_directories(dir);
    // chmod sets exactly the bits of the row, whereas a mode given at creation would be cut down
    // by the umask.
    ASSERT_EQ(chmod(dir.c_str(), c.dir), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parent), 0);
    if (c.parent_to_nobody) {
      ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
    }
    // By its own name, and through a link that hides where it is: the
    // directory is named as given, one above it as it really is.
    const std::string link = top + "/link" + std::to_string(i);
    std::filesystem::create_directory_symlink(dir, link);
    for (const std::string& given : {dir, link}) {
      const std::string path = given + "/node1.sock";
      Set({{"OWLS_SCREEN", "socket:" + path}});
      Settings s;
      std::string error;
      const bool taken = LoadSettings(s, error);
      EXPECT_EQ(taken, c.fault.empty()) << path << ": " << error;
      if (!taken) {
        // In row 7 both rounds expect the fault to name case7, the real parent. In row 3 the name
        // follows the path given, case3/run first and link3 second.
        std::string fault = std::regex_replace(c.fault, std::regex("PARENT"), parent);
        fault = std::regex_replace(fault, std::regex("DIR"), given);
        EXPECT_EQ(error, "OWLS_SCREEN: socket:" + path + ": " + fault);
      }
      Clear();
    }
  }
}

TEST_F(SettingsTest, CurrentSettingsAreWhatWasSet) {
  Settings s;
  s.rows = 50;
  s.keys = "x";
  SetCurrentSettings(s);
  EXPECT_EQ(CurrentSettings().rows, 50);
  EXPECT_EQ(CurrentSettings().keys, "x");
  // The current settings outlive the test, so the defaults are put back for whatever runs next in
  // this process.
  SetCurrentSettings(Settings{});
  EXPECT_EQ(CurrentSettings().rows, 25);
}

}  // namespace
}  // namespace owls::host
