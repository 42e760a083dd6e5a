// The console's socket as the door's service points look at it: greetings
// are read as their bytes come and never waited for, silent clients are let
// go when their time is up, and a place is made for a newcomer; one client
// holds the keyboard and others watch, each drawn its own screen, none that
// stops reading holding the door up; and whom either end of it trusts.
#include "platform/host/console.h"

#include <gtest/gtest.h>
#include <pwd.h>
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

#include "platform/host/console_views.h"
#include "platform/host/events.h"
#include "platform/host/host_clock.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal.h"
#include "tests/support/caller_screen.h"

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

// The door's screen: blanks, then what a case puts there.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 80 * 2);
  ScreenImage image;
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    image.cells = cells.data();
  }
  void Put(int row, int col, const std::string& text, uint8_t attr) {
    for (const char c : text) {
      cells[(row * 80 + col) * 2] = static_cast<uint8_t>(c);
      cells[(row * 80 + col++) * 2 + 1] = attr;
    }
  }
};

std::string Greeting(char kind, const std::string& name = "", int rows = 25, int cols = 80) {
  std::string out;
  if (!name.empty()) out += "N" + std::string(1, char(name.size())) + name;
  return out + kind + char(rows >> 8) + char(rows) + char(cols >> 8) + char(cols);
}

std::string Drain(int fd) {
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.append(buffer, n);
  return out;
}

// Where a client's view differs from the screen, as "row,col"; empty when
// nowhere.
std::string Differs(const ::owls::testing::CallerScreen& view, const Screen& screen, int rows = 25,
                    int cols = 80) {
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const uint8_t* cell = &screen.cells[(row * 80 + col) * 2];
      const ::owls::testing::CallerCell shown = view.Cell(row + 1, col + 1);
      if (shown.ch != ::owls::testing::Cp437CodePoint(cell[0]) || shown.attr != cell[1]) {
        return std::to_string(row) + "," + std::to_string(col);
      }
    }
  }
  return "";
}

class ConsoleClientsTest : public ConsoleGreetingTest {
 protected:
  // A client that asked: its answer's first line ("+" when it got in).
  int Ask(const std::string& greeting, std::string* answer = nullptr) {
    const int fd = Client();
    Send(fd, greeting);
    ServeConsole(now_);
    std::string got;
    for (char c; recv(fd, &c, 1, MSG_DONTWAIT) == 1 && c != '+';) got += c;
    if (answer != nullptr) *answer = got.empty() ? "+" : got;
    return fd;
  }
  int Attach(const std::string& greeting) {
    std::string answer;
    const int fd = Ask(greeting, &answer);
    EXPECT_EQ(answer, "+") << "for " << greeting;
    return fd;
  }
  std::string ListLine() {
    const int fd = Ask("L");
    return Drain(fd);
  }
  void Hangup(int fd) {
    close(fd);
    std::erase(clients_, fd);
  }
};

TEST_F(ConsoleClientsTest, TheHolderAndTwoWatchersSeeTheSameScreen) {
  const int holder = Attach(Greeting('A', "sysop"));
  const int watcher = Attach(Greeting('W'));
  const int larger = Attach(Greeting('W', "web:karin", 30, 100));  // drawn for its own size
  ::owls::testing::CallerScreen holder_view, watcher_view, larger_view(30, 100);
  Screen screen;
  screen.Put(0, 0, "Karin Lindqvist", 0x1F);
  DrawScreen(screen.image);
  const std::string watcher_first = Drain(watcher);
  holder_view.FeedUtf8(Drain(holder));
  watcher_view.FeedUtf8(watcher_first);
  larger_view.FeedUtf8(Drain(larger));

  // A change: each is sent what changed for it, and all show the same.
  screen.Put(5, 10, "\x01 Bergen, Norway \xDB", 0x8E);
  screen.image.cursor_row = 5;
  screen.image.cursor_col = 30;
  DrawScreen(screen.image);
  holder_view.FeedUtf8(Drain(holder));
  watcher_view.FeedUtf8(Drain(watcher));
  larger_view.FeedUtf8(Drain(larger));
  EXPECT_EQ(Differs(holder_view, screen), "");
  EXPECT_EQ(Differs(watcher_view, screen), "");
  EXPECT_EQ(Differs(larger_view, screen), "");

  // The watchers are told who holds the keyboard; the holder is not.
  EXPECT_NE(watcher_first.find("\x1b]2;the keyboard is held by sysop\a"), std::string::npos);
  EXPECT_EQ(Drain(holder).find("\x1b]"), std::string::npos);
  EXPECT_EQ(ListLine(), "?\t-\t-\theld by sysop\t2 watching\n");
  Hangup(holder);
  ServeConsole(now_);
  DrawScreen(screen.image);
  EXPECT_EQ(Drain(watcher), "\x1b]2;nobody holds the keyboard\a");
  EXPECT_EQ(ListLine(), "?\t-\t-\tfree\t2 watching\n");
}

TEST_F(ConsoleClientsTest, OnlyTheHoldersKeysReachTheDoor) {
  // Frames sent with the greeting are not taken for part of it.
  const int watcher = Attach(Greeting('W', "web:karin") + "K\x01w");
  const int holder = Attach(Greeting('A', "sysop") + "K\x01h");
  Send(watcher, "K\x02ww");
  Send(holder, "K\x01H");
  ServeConsole(now_);
  std::vector<uint16_t> keys;
  ReadTerminalKeys(keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{AsciiKey('h'), AsciiKey('H')}));

  // A watcher's new size is its own: it alone is drawn again, for that size.
  Screen screen;
  screen.Put(0, 0, "Karin Lindqvist", 0x1F);
  DrawScreen(screen.image);
  Drain(holder);
  Drain(watcher);
  Send(watcher, "W" + std::string("\0\x0a\0\x28", 4));
  ServeConsole(now_);
  DrawScreen(screen.image);
  EXPECT_EQ(Drain(holder), "");
  ::owls::testing::CallerScreen small(10, 40);
  small.FeedUtf8(Drain(watcher));
  EXPECT_EQ(Differs(small, screen, 10, 40), "");
  EXPECT_FALSE(LetGo(watcher));

  // What a holder typed as it went goes with it: no later client's keys.
  Send(holder, "K\x01g");
  Hangup(holder);
  ServeConsole(now_);
  keys.clear();
  ReadTerminalKeys(keys);
  EXPECT_EQ(keys, std::vector<uint16_t>{});
}

TEST_F(ConsoleClientsTest, OneKeyboardAndSixteenWatchersAtMost) {
  Attach(Greeting('A'));
  const std::string user = getpwuid(getuid())->pw_name;
  // Its name when it gives none is its user's; a name is shown as the
  // screen would show it, no byte a terminal acts on.
  const struct {
    std::string name, shown;
  } cases[] = {{"", user}, {"web:karin", "web:karin"}, {"a\tb\x1b]c\n", "a?b?]c?"}};
  for (const auto& c : cases) {
    std::string answer;
    const int fd = Ask(Greeting('A', c.name), &answer);
    EXPECT_EQ(answer, "-the keyboard is held by " + user + "\n") << c.name;
    EXPECT_TRUE(LetGo(fd));
  }
  Hangup(clients_[0]);
  ServeConsole(now_);
  for (const auto& c : cases) {
    const int fd = Attach(Greeting('A', c.name));
    std::string answer;
    Ask(Greeting('A'), &answer);
    EXPECT_EQ(answer, "-the keyboard is held by " + c.shown + "\n");
    EXPECT_EQ(ListLine(), "?\t-\t-\theld by " + c.shown + "\t0 watching\n");
    Hangup(fd);
    ServeConsole(now_);
  }

  for (size_t i = 0; i < kMostWatchers; ++i) Attach(Greeting('W'));
  std::string answer;
  const int refused = Ask(Greeting('W'), &answer);
  EXPECT_EQ(answer, "-16 are watching already\n");
  EXPECT_TRUE(LetGo(refused));
  EXPECT_EQ(ListLine(), "?\t-\t-\tfree\t16 watching\n");
}

// A watcher that stops reading: the door's draws never wait for it, the
// holder is drawn all along, and once it reads again it is drawn whole,
// still attached.
TEST_F(ConsoleClientsTest, AWatcherThatStopsReadingIsDrawnWholeOnceItReadsAgain) {
  const int holder = Attach(Greeting('A'));
  const int watcher = Attach(Greeting('W'));
  ::owls::testing::CallerScreen holder_view, watcher_view;
  Screen screen;
  size_t to_holder = 0;
  std::string to_watcher;
  for (int frame = 0; frame < 400; ++frame) {
    for (int row = 0; row < 25; ++row) {
      screen.Put(row, 0, std::string(80, char('A' + (frame + row) % 26)), uint8_t(frame % 128));
    }
    DrawScreen(screen.image);
    const std::string got = Drain(holder);
    to_holder += got.size();
    holder_view.FeedUtf8(got);
  }
  EXPECT_EQ(Differs(holder_view, screen), "");
  // Told that it has room again, the watcher is drawn whole at the next draw.
  to_watcher = Drain(watcher);
  WaitForEvent(0);
  DrawScreen(screen.image);
  for (std::string more; !(more = Drain(watcher)).empty();) {
    to_watcher += more;
    WaitForEvent(0);
  }
  watcher_view.FeedUtf8(to_watcher);
  EXPECT_EQ(Differs(watcher_view, screen), "");
  EXPECT_LT(to_watcher.size(), to_holder) << "what it could not take was dropped";
  EXPECT_FALSE(LetGo(watcher));
}

// Clients attached cost a door nothing while none of them sends: no look
// is ever due then, waiting or not; a client's bytes, or its end, make the
// next look due at once.
TEST_F(ConsoleClientsTest, ALookIsDueOnlyWhenAClientSendsOrGoes) {
  const int holder = Attach(Greeting('A'));
  const int watcher = Attach(Greeting('W'));
  DrawScreen(Screen().image);
  WaitForEvent(0);
  EXPECT_EQ(console_look_at.load(), std::numeric_limits<double>::infinity());
  Send(holder, "K\x01x");
  EXPECT_TRUE(Knocked()) << "the holder's key";
  ServeConsole(now_);
  EXPECT_EQ(console_look_at.load(), std::numeric_limits<double>::infinity());
  Send(watcher, "W" + std::string("\0\x0a\0\x28", 4));
  EXPECT_TRUE(Knocked()) << "the watcher's size";
  ServeConsole(now_);
  Hangup(watcher);
  EXPECT_TRUE(Knocked()) << "the watcher's end";
  ServeConsole(now_);
  EXPECT_EQ(ListLine(),
            "?\t-\t-\theld by " + std::string(getpwuid(getuid())->pw_name) + "\t0 watching\n");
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
