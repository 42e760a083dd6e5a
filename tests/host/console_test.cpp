// The console's socket as the door's service points look at it: greetings
// are read as their bytes come and never waited for, silent clients are let
// go when their time is up, and a place is made for a newcomer; and whom
// either end of it trusts.
#include "platform/host/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/terminal.h"

namespace owls::host {
namespace {

char g_dir[] = "/tmp/owls-console-test-XXXXXX";

// One socket for the whole program, as a door has.
const std::string& SocketPath() {
  static const std::string path = [] {
    EXPECT_NE(mkdtemp(g_dir), nullptr);
    std::string made = std::string(g_dir) + "/node1.sock";
    std::string error;
    EXPECT_TRUE(OpenConsoleSocket(made, error)) << error;
    std::atexit([] {
      RemoveConsoleSocket();
      rmdir(g_dir);
    });
    return made;
  }();
  return path;
}

int Connect() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, SocketPath().c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Whether the node has closed the client's connection (after what it said).
bool LetGo(int fd) {
  char buffer[256];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
  }
  return n == 0;
}

// A knock comes as a signal: the look it asks for is at once.
bool Knocked() {
  for (int i = 0; i < 200; ++i) {
    if (console_look_at.load() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ConsoleGreetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketPath();
    ServeConsole(now_);  // nothing left from an earlier case
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
    now_ += 1;
    ServeConsole(now_);  // lets every held greeting go
    ServeConsole(now_);  // and reads the attached console's end
    EXPECT_FALSE(TerminalOpen());
  }
  int Client() { return clients_.emplace_back(Connect()); }

  double now_ = 100;
  std::vector<int> clients_;
};

TEST_F(ConsoleGreetingTest, AGreetingInPiecesIsReadAsEachPieceKnocks) {
  const int client = Client();
  ASSERT_TRUE(Knocked());
  EXPECT_FALSE(ServeConsole(now_).attached);
  EXPECT_EQ(console_look_at.load(), now_ + 0.2) << "looked at again when its time is up";
  ASSERT_NO_FATAL_FAILURE(Send(client, std::string("A\0", 2)));
  ASSERT_TRUE(Knocked());
  EXPECT_FALSE(ServeConsole(now_ + 0.1).attached);
  ASSERT_NO_FATAL_FAILURE(Send(client, std::string("\x19\0\x50", 3)));
  ASSERT_TRUE(Knocked());
  EXPECT_TRUE(ServeConsole(now_ + 0.15).attached);
  EXPECT_TRUE(TerminalIsConsole());
  char answer = 0;
  EXPECT_EQ(recv(client, &answer, 1, 0), 1);
  EXPECT_EQ(answer, '+');
}

TEST_F(ConsoleGreetingTest, ASilentClientIsLetGoWhenItsTimeIsUp) {
  const int client = Client();
  ASSERT_TRUE(Knocked());
  ServeConsole(now_);
  ServeConsole(now_ + 0.19);
  EXPECT_FALSE(LetGo(client));
  ServeConsole(now_ + 0.2);
  EXPECT_TRUE(LetGo(client));
  EXPECT_EQ(console_look_at.load(), std::numeric_limits<double>::infinity());
}

TEST_F(ConsoleGreetingTest, TheOldestSilentClientMakesRoomForANewcomer) {
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) {
    silent.push_back(Client());
    ServeConsole(now_ + i * 0.01);
  }
  // Four places: the first two were let go for the last two.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(LetGo(silent[i]), i < 2) << i;

  // More at once than there are places: the rest wait for the next look.
  for (int i = 0; i < 5; ++i) silent.push_back(Client());
  ServeConsole(now_ + 0.06);
  EXPECT_EQ(console_look_at.load(), now_ + 0.06);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(LetGo(silent[i])) << i;
  // However many silent ones are held, a client that speaks attaches.
  const int sysop = Client();
  ASSERT_NO_FATAL_FAILURE(Send(sysop, std::string("A\0\x19\0\x50", 5)));
  EXPECT_TRUE(ServeConsole(now_ + 0.07).attached);
  EXPECT_FALSE(LetGo(sysop));
}

TEST_F(ConsoleGreetingTest, TheListLineIsAnsweredWhenItsByteComes) {
  const int client = Client();
  ASSERT_TRUE(Knocked());
  ServeConsole(now_);
  ASSERT_NO_FATAL_FAILURE(Send(client, "L"));
  ASSERT_TRUE(Knocked());
  ServeConsole(now_ + 0.1);
  char line[64] = {};
  EXPECT_GT(recv(client, line, sizeof line - 1, 0), 0);
  EXPECT_EQ(std::string(line), "+?\t-\t-\tfree\t0 watching\n");
  EXPECT_TRUE(LetGo(client));
}

// The door its clients and owls-sysop its server: a root sysop's client
// trusts no node of another user, whose server could draw on its terminal.
TEST(ConsolePeer, OnlyTheSameUserOrRootIsTrusted) {
  const struct {
    uid_t peer, self;
    bool trusted;
  } cases[] = {
      {1000, 1000, true}, {0, 1000, true}, {65534, 1000, false}, {0, 0, true}, {1000, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConsolePeerTrusted(c.peer, c.self), c.trusted) << c.peer << " by " << c.self;
  }
}

}  // namespace
}  // namespace owls::host
