// The package's systemd units. The socket-activated telnet door as its units
// run it: the command lines of owls-telnet@.service, with the node limit set
// as a drop-in sets it, under systemd-socket-activate --accept on a loopback
// port, its runtime directory as systemd makes it, and the system's telnet
// client calling in. Two callers at once get nodes of their own, each with a
// console that owls-sysop lists; a third, beyond the limit, is told so and
// let go, and the unit counts that door's end a success; the two calls are
// recorded when they end. And owls-web.service's command line, as the same
// user on the same board and consoles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/http_client.h"
#include "tests/support/run_program.h"
#include "tests/support/telnet_client.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// A unit file's settings, every value of a key in order.
std::multimap<std::string, std::string> UnitSettings(const std::string& path) {
  std::multimap<std::string, std::string> settings;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    settings.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return settings;
}

// A command line split as systemd splits it: at blanks, outside quotes.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
}

// Whether a file of this name, in any case, is somewhere under dir.
bool FoundUnder(const std::string& dir, std::string name) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  name = upper(name);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (upper(entry.path().filename()) == name) return true;
  }
  return false;
}

// What the door sent a telnet client, between its own lines.
std::string DoorsPart(const std::string& shown) {
  const std::string banner = "Escape character is '^]'.\r\n";
  const size_t from = shown.find(banner);
  if (from == std::string::npos) return "";
  return shown.substr(from + banner.size(),
                      shown.rfind("Connection closed") - from - banner.size());
}

class TelnetService : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string door = std::string(OWLS_RUN_DIR) + "/owls-door";
    if (access(door.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "owls-door is not built yet (tools/owls_door): the service runs it";
    }
    activate_ = FindProgram("systemd-socket-activate");
    ASSERT_EQ(access(activate_.c_str(), X_OK), 0) << "systemd-socket-activate is not on PATH";
    board_dir_ = board_.Path("owls");
    fs::create_directories(board_dir_);  // the state directory, empty as systemd makes it
    unit_ = UnitSettings(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/owls-telnet@.service");
    // The runtime directory, as systemd makes it: the user's, of the unit's mode.
    consoles_dir_ = board_.Path("run");
    ASSERT_EQ(unit_.count("RuntimeDirectoryMode"), 1u);
    ASSERT_EQ(mkdir(consoles_dir_.c_str(), 0700), 0);
    ASSERT_EQ(
        chmod(consoles_dir_.c_str(), static_cast<mode_t>(std::stoi(
                                         unit_.find("RuntimeDirectoryMode")->second, nullptr, 8))),
        0);
  }

  // A command of the unit as it would run here: the unit's environment with
  // the drop-in's, the programs from the build, the board in the test's
  // directory.
  std::vector<std::string> Command(const std::string& line,
                                   const std::map<std::string, std::string>& env) {
    std::vector<std::string> words = Words(line);
    for (std::string& word : words) {
      for (const auto& [name, value] : env) ReplaceAll(word, "${" + name + "}", value);
      ReplaceAll(word, "$$", "$");
      ReplaceAll(word, "/usr/bin/", std::string(OWLS_RUN_DIR) + "/");
      ReplaceAll(word, "/var/lib/owls", board_dir_);
      ReplaceAll(word, "/run/owls", consoles_dir_);
    }
    return words;
  }

  // The consoles owls-sysop lists in the runtime directory: node number and
  // caller of each that answers.
  std::multiset<std::string> ListedConsoles() {
    ProgramRun list;
    list.args = {OWLS_SYSOP_TOOL, "--list", consoles_dir_};
    list.env = CleanEnvironment();
    const ProgramResult r = RunProgram(list);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::multiset<std::string> consoles;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
      // Node, caller, time left, the keyboard, the watchers, the path.
      EXPECT_EQ(fields.size(), 6u) << line;
      if (fields.size() == 6) consoles.insert(fields[0] + " " + fields[1]);
    }
    return consoles;
  }

  std::string activate_;
  TempBoard board_;
  std::string board_dir_, consoles_dir_;
  std::multimap<std::string, std::string> unit_;
};

TEST_F(TelnetService, TwoCallersGetNodesAndConsolesOfTheirOwnAndAThirdIsToldTheBoardIsFull) {
  const auto& unit = unit_;
  const auto socket =
      UnitSettings(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/owls-telnet.socket");
  ASSERT_EQ(socket.find("Accept")->second, "yes");
  std::map<std::string, std::string> env;
  for (auto [it, end] = unit.equal_range("Environment"); it != end; ++it) {
    for (const std::string& assignment : Words(it->second)) {
      env[assignment.substr(0, assignment.find('='))] = assignment.substr(assignment.find('=') + 1);
    }
  }
  ASSERT_TRUE(env.count("NODES") && env.count("HOWMANY"));
  env["NODES"] = "2";  // as a drop-in sets it

  for (auto [it, end] = unit.equal_range("ExecStartPre"); it != end; ++it) {
    ProgramRun pre;
    pre.args = Command(it->second, env);
    pre.env = CleanEnvironment();
    ProgramResult r = RunProgram(pre);
    ASSERT_EQ(r.exit_code, 0) << it->second << "\n" << r.err;
  }
  ASSERT_FALSE(fs::is_empty(board_dir_)) << "ExecStartPre lays out the board";

  ProgramRun service;
  service.env = CleanEnvironment();
  std::unique_ptr<StartedProgram> listener;
  std::unique_ptr<TelnetClient> first;
  // Port 0 cannot be given to it: a port free a moment ago, again when
  // someone takes it first (it then cannot listen and ends).
  uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && !first; ++attempt) {
    port = FreeLocalPort();
    service.args = {activate_, "--accept", "--listen=127.0.0.1:" + std::to_string(port)};
    for (const auto& [name, value] : service.env) service.args.push_back("--setenv=" + name);
    for (const std::string& word : Command(unit.find("ExecStart")->second, env)) {
      service.args.push_back(word);
    }
    listener = std::make_unique<StartedProgram>(service);
    first = TelnetWhenListening(port, *listener);
  }
  ASSERT_TRUE(first) << listener->Wait(1).err;
  ASSERT_TRUE(first->terminal().ReadUntil("Space to Resume")) << first->terminal().received();

  TelnetClient second(port);
  ASSERT_TRUE(second.terminal().ReadUntil("Space to Resume")) << second.terminal().received();
  EXPECT_NE(second.terminal().received().find("NIGHTOWLS v1.5"), std::string::npos);
  // Each caller's drop file in a node of its own.
  EXPECT_TRUE(FoundUnder(board_dir_, "TNDOOR.1"));
  EXPECT_TRUE(FoundUnder(board_dir_, "TNDOOR.2"));
  // Each node's console in the runtime directory, as the sysop lists them.
  EXPECT_EQ(ListedConsoles(), (std::multiset<std::string>{"node 1 Guest", "node 2 Guest"}));

  TelnetClient third(port);
  ASSERT_TRUE(third.WaitExit()) << "the third caller is let go: " << third.terminal().received();
  const std::string told = DoorsPart(third.terminal().received());
  EXPECT_NE(told.find_first_not_of("\r\n "), std::string::npos)
      << "told why: " << third.terminal().received();
  EXPECT_EQ(told.find("NIGHTOWLS"), std::string::npos) << told;
  EXPECT_FALSE(FoundUnder(board_dir_, "TNDOOR.3"));

  // That door's end, with its caller's connection on fd 3 as systemd hands
  // it over, is one the unit counts a success.
  {
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun busy;
    busy.args = {FindProgram("sh"), "-c", "exec \"$0\" \"$@\" 3<&0"};
    for (const std::string& word : Command(unit.find("ExecStart")->second, env)) {
      busy.args.push_back(word);
    }
    busy.env = CleanEnvironment();
    busy.stdin_fd = fds[1];
    const ProgramResult r = RunProgram(busy);
    close(fds[1]);
    CallerEnd caller(fds[0]);
    EXPECT_TRUE(caller.ReadUntil("busy", 5)) << r.err;
    std::set<std::string> successes;
    for (auto [it, end] = unit.equal_range("SuccessExitStatus"); it != end; ++it) {
      for (const std::string& code : Words(it->second)) successes.insert(code);
    }
    EXPECT_NE(r.exit_code, 0) << "a door that never ran";
    EXPECT_TRUE(successes.count(std::to_string(r.exit_code))) << r.exit_code << " " << r.err;
  }

  for (TelnetClient* caller : {first.get(), &second}) {
    caller->terminal().Type("\r");
    EXPECT_TRUE(caller->WaitExit()) << caller->terminal().received();
  }
  EXPECT_TRUE(listener->Running()) << "the socket stays open for the next caller";

  // The two calls, in the callers file the bulletin shows.
  const std::string callers = ReadFile(board_dir_ + "/DATA/LASTCALL.DAT");
  ASSERT_EQ(callers.size(), 2 * sizeof(CallerRecord));
  std::multiset<int> nodes;
  for (size_t at = 0; at < callers.size(); at += sizeof(CallerRecord)) {
    CallerRecord r;
    std::memcpy(&r, callers.data() + at, sizeof r);
    EXPECT_EQ(r.UserName.Get().Str(), "Guest");
    nodes.insert(r.Node);
  }
  EXPECT_EQ(nodes, (std::multiset<int>{1, 2}));
}

// The units as systemd reads them, the programs those of the build.
TEST_F(TelnetService, TheUnitsPassSystemdsVerify) {
  const std::string dir = board_.Path("units");
  fs::create_directories(dir);
  for (const char* name : {"owls-telnet.socket", "owls-telnet@.service", "owls-web.service"}) {
    std::string text = ReadFile(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/" + name);
    ReplaceAll(text, "/usr/bin/", std::string(OWLS_RUN_DIR) + "/");
    board_.WriteBytes(std::string("units/") + name, text);
  }
  ProgramRun verify;
  verify.args = {FindProgram("systemd-analyze"),
                 "verify",
                 "--man=no",
                 dir + "/owls-telnet.socket",
                 dir + "/owls-telnet@.service",
                 dir + "/owls-web.service"};
  verify.env = CleanEnvironment();
  verify.timeout_seconds = 60;
  ProgramResult r = RunProgram(verify);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// owls-web's unit: the telnet door's user and board, its command line run
// as systemd would (the password a credential, the consoles in /run/owls),
// the board laid out first and its bulletin served.
TEST_F(TelnetService, TheWebServerRunsAsTheDoorsUserOnItsBoard) {
  const auto telnet =
      UnitSettings(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/owls-telnet@.service");
  const auto web =
      UnitSettings(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/owls-web.service");
  for (const char* key : {"User", "StateDirectory", "RuntimeDirectory", "RuntimeDirectoryMode"}) {
    ASSERT_TRUE(web.count(key) && telnet.count(key)) << key;
    EXPECT_EQ(web.find(key)->second, telnet.find(key)->second) << key;
  }
  EXPECT_EQ(web.count("DynamicUser"), telnet.count("DynamicUser"));
  std::map<std::string, std::string> env;
  for (const std::string& assignment : Words(web.find("Environment")->second)) {
    env[assignment.substr(0, assignment.find('='))] = assignment.substr(assignment.find('=') + 1);
  }
  ASSERT_TRUE(env.count("LISTEN") && env.count("HOWMANY"));
  EXPECT_EQ(env["LISTEN"], "127.0.0.1:8023") << "this host only, by default";
  env["LISTEN"] = "127.0.0.1:0";
  // The credential systemd hands over, as `owls-web passwd` wrote it.
  const std::string credentials = board_.Path("credentials");
  fs::create_directories(credentials);
  ProgramRun passwd;
  passwd.args = {std::string(OWLS_RUN_DIR) + "/owls-web", "passwd", credentials + "/passwd"};
  passwd.env = CleanEnvironment();
  passwd.stdin_data = "a sysop's password\n";
  ASSERT_EQ(RunProgram(passwd).exit_code, 0);
  env["CREDENTIALS_DIRECTORY"] = credentials;
  const std::string consoles = board_.Path("run-owls");
  fs::create_directories(consoles);

  for (auto [it, end] = web.equal_range("ExecStartPre"); it != end; ++it) {
    ProgramRun pre;
    pre.args = Command(it->second, env);
    pre.env = CleanEnvironment();
    ASSERT_EQ(RunProgram(pre).exit_code, 0) << it->second;
  }
  ProgramRun service;
  service.args = Command(web.find("ExecStart")->second, env);
  for (std::string& word : service.args) ReplaceAll(word, "/run/owls", consoles);
  service.env = CleanEnvironment();
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = SpawnProgram(service, null, null, err[1]);
  close(null);
  close(err[1]);
  std::string said;
  for (char c; said.find("serving") == std::string::npos || said.back() != '\n';) {
    if (read(err[0], &c, 1) != 1) break;
    said += c;
  }
  close(err[0]);
  const size_t colon = said.rfind(':');
  ASSERT_NE(said.find("serving the board " + board_dir_), std::string::npos) << said;
  EXPECT_EQ(said.find("no sysop pages"), std::string::npos) << said;
  const int port = std::atoi(said.c_str() + colon + 1);
  // The bulletin's screen, one glyph a cell.
  EXPECT_NE(HttpRequest(port, "GET", "/").body.find("<i>N</i><i>I</i><i>G</i><i>H</i><i>T</i>"),
            std::string::npos);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace owls::testing
