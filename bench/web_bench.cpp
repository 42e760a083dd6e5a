// owls-web with the real program, its pages played by WebSocket clients as
// the page's script is (a browser adds its own drawing on top):
//   - a key from the page to the caller's byte, in a chat the sysop opened
//     (aim: median 10 ms or less);
//   - a door's write to the page: a byte the caller types in the chat,
//     echoed on the door's screen, until the page's socket has the row with
//     it (aim: median 20 ms or less);
//   - a logged call until the public page's socket has the new screen;
//   - 100 nodes waiting at the prompt, 5 pages of /nodes open (each its list
//     and every node's picture): owls-web's share of one core while nothing
//     changes (aim: 1 % or less), and its resident memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"
#include "tests/support/http_client.h"
#include "tools/owls_door/node_files.h"

namespace {

using namespace owls::bench;
using owls::testing::HttpHeaders;
using owls::testing::HttpRequest;
using owls::testing::SetCookieValue;
using owls::testing::WebSocketClient;

constexpr int kSettleMs = 20;

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

void Report(const char* what, const std::vector<double>& v) {
  std::printf("  %-34s median %.3f ms   p10 %.3f ms   p90 %.3f ms   max %.3f ms\n", what,
              Percentile(v, 0.5), Percentile(v, 0.1), Percentile(v, 0.9), Percentile(v, 1.0));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// owls-web on the board, its port from its start-up line.
struct Web {
  pid_t pid = -1;
  int port = 0;
};

// Ended with the bench, however the bench ends.
pid_t g_web = -1;
void StopWeb() {
  if (g_web > 0) kill(g_web, SIGTERM);
}

Web StartWeb(const fs::path& board, const fs::path& consoles, const fs::path& auth) {
  const fs::path log = board / "web.log";
  Web web;
  web.pid = fork();
  if (web.pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 2);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(OWLS_WEB_TOOL, OWLS_WEB_TOOL, "--board", board.c_str(), "--consoles", consoles.c_str(),
          "--listen", "127.0.0.1:0", "--auth", auth.c_str(), "--howmany", "10", nullptr);
    _exit(127);
  }
  g_web = web.pid;
  std::atexit(StopWeb);
  const std::regex serving(R"(serving .* on http://127\.0\.0\.1:(\d+))");
  for (int i = 0; i < 2000 && web.port == 0; ++i) {
    std::smatch m;
    const std::string said = ReadText(log);
    if (std::regex_search(said, m, serving)) web.port = std::stoi(m[1]);
    usleep(5000);
  }
  if (web.port == 0) Fail("owls-web did not start: " + ReadText(log));
  return web;
}

fs::path WritePassword(const fs::path& board) {
  const fs::path file = board / "passwd";
  const std::string command = std::string("echo bench-password | ") + OWLS_WEB_TOOL + " passwd " +
                              file.string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) Fail("owls-web passwd");
  return file;
}

std::string LogIn(int port) {
  const auto form = HttpRequest(port, "GET", "/login");
  const std::string login = SetCookieValue(form, "owls_login");
  const auto in = HttpRequest(
      port, "POST", "/login",
      {{"Cookie", "owls_login=" + login}, {"Content-Type", "application/x-www-form-urlencoded"}},
      "csrf=" + login + "&password=bench-password");
  const std::string session = SetCookieValue(in, "owls_session");
  if (session.empty()) Fail("login");
  return session;
}

HttpHeaders PageHeaders(int port, const std::string& session) {
  return {{"Origin", "http://127.0.0.1:" + std::to_string(port)},
          {"Cookie", "owls_session=" + session}};
}

// Node n of the board, laid from node 1's files, as a remote session.
void LayNode(const fs::path& board, int n) {
  std::ifstream in(board / "CONFIG.1", std::ios::binary);
  owls::NodeConfig config;
  in.read(reinterpret_cast<char*>(&config), sizeof config);
  config = owls::door_tool::NodeConfigFor(config, n);
  std::ofstream(board / ("CONFIG." + std::to_string(n)), std::ios::binary)
      .write(reinterpret_cast<const char*>(&config), sizeof config);
  fs::create_directories(board / ("NODE" + std::to_string(n)));
  fs::copy_file(board / "NODE1/TNDOOR.1",
                board / ("NODE" + std::to_string(n)) / ("TNDOOR." + std::to_string(n)),
                fs::copy_options::overwrite_existing);
}

Program NodeProgram(const fs::path& board, const fs::path& consoles, int n) {
  Program p = OwlsOn(board, "10");
  p.args[1] = std::to_string(n);
  p.cwd = (board / ("NODE" + std::to_string(n))).string();
  p.env.push_back("OWLS_COM1=fd:3");
  for (std::string& e : p.env) {
    if (e.starts_with("OWLS_SCREEN=")) {
      e = "OWLS_SCREEN=socket:" + (consoles / ("node" + std::to_string(n) + ".sock")).string();
    }
  }
  return p;
}

void Stop(const Child& c) {
  kill(c.pid, SIGTERM);
  std::string rest;
  while (ReadSome(c.caller, rest, 10000) > 0) rest.clear();
  close(c.caller);
  Wait(c);
}

void WaitForSocket(const fs::path& path) {
  for (int i = 0; i < 5000 && !fs::exists(path); ++i) usleep(1000);
}

// A message as a page reads it: its rows' glyphs without their markup.
std::string Shown(const std::string& message) {
  std::string text;
  bool in_tag = false;
  for (char c : message) {
    if (c == '<' || c == '>') {
      in_tag = c == '<';
    } else if (!in_tag) {
      text += c;
    }
  }
  return text;
}

// Messages until one shows `text`.
void ReceiveUntil(WebSocketClient& ws, const std::string& text) {
  for (;;) {
    const std::string m = ws.Receive(10);
    if (m.empty()) Fail("the page's socket went quiet before \"" + text + "\"");
    if (m.find(text) != std::string::npos || Shown(m).find(text) != std::string::npos) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 100;
  setvbuf(stdout, nullptr, _IONBF, 0);
  const fs::path board = LayOutDemoBoard("web-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  const fs::path consoles = board / "run";
  fs::create_directory(consoles);
  fs::permissions(consoles, fs::perms::owner_all);
  const Web web = StartWeb(board, consoles, WritePassword(board));
  const std::string session = LogIn(web.port);

  // A chat on node 1, watched and typed into from one page.
  {
    Program p = NodeProgram(board, consoles, 1);
    p.env.push_back("OWLS_KEYS=\\x00\\x3b");  // F1: the sysop's chat
    const Child node = Start(p, true);
    std::string line;
    ReadUntil(node.caller, line, "How can I help you?", 0);
    WaitForSocket(consoles / "node1.sock");
    WebSocketClient page(web.port, "/ws/node/1", PageHeaders(web.port, session));
    if (page.Status() != 101) Fail("the node's socket was refused");
    ReceiveUntil(page, "How can I help you?");
    page.Send("take");
    ReceiveUntil(page, "\"mine\":true");
    std::vector<double> to_caller, to_page;
    for (int i = 0; i < keys; ++i) {
      while (ReadSome(node.caller, line, kSettleMs) > 0) {
      }
      while (!page.Receive(kSettleMs / 1000.0 + 0.01).empty()) {
      }
      // The page's key, until the caller has it.
      const char key = static_cast<char>('a' + i % 26);
      const size_t from = line.size();
      Clock::time_point sent = Clock::now();
      page.Send(std::string("t ") + key);
      ReadUntil(node.caller, line, std::string(1, key), from);
      to_caller.push_back(Ms(sent));
      while (!page.Receive(kSettleMs / 1000.0 + 0.01).empty()) {
      }
      // The caller's key, echoed on the door's screen, until the page has it.
      const char typed = static_cast<char>('A' + i % 26);
      const std::string mark = std::string("Z") + typed;
      sent = Clock::now();
      if (write(node.caller, mark.data(), mark.size()) != 2) Fail("write");
      ReceiveUntil(page, mark);
      to_page.push_back(Ms(sent));
    }
    std::printf("A node in chat, one page holding its keyboard, %d keys each way\n", keys);
    Report("the page's key at the caller", to_caller);
    Report("the caller's key in the page", to_page);
    Stop(node);
  }

  // A logged call, until the public page has it.
  {
    WebSocketClient page(web.port, "/ws/callers", {});
    if (page.Status() != 101 || page.Receive(10).empty()) Fail("the public page's socket");
    std::vector<double> shown;
    for (int i = 0; i < 20; ++i) {
      owls::CallerRecord r{};
      const std::string name = "Bench Caller " + std::to_string(i);
      r.UserName.Put(owls::Text(std::string_view(name)));
      const Clock::time_point written = Clock::now();
      std::ofstream(board / "DATA/LASTCALL.DAT", std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(&r), sizeof r);
      ReceiveUntil(page, name);
      shown.push_back(Ms(written));
      usleep(50000);
    }
    std::printf("A logged call, 20 calls (aim: within 1 s)\n");
    Report("on the public page", shown);
  }

  // 100 nodes waiting, 5 pages of /nodes.
  constexpr int kNodes = 100, kPages = 5, kIdleSeconds = 30;
  std::vector<Child> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    if (n > 1) LayNode(board, n);
    nodes.push_back(Start(NodeProgram(board, consoles, n), true));
  }
  for (Child& c : nodes) {
    std::string line;
    ReadUntil(c.caller, line, "Space to Resume", 0);
  }
  for (int n = 1; n <= kNodes; ++n)
    WaitForSocket(consoles / ("node" + std::to_string(n) + ".sock"));
  std::vector<std::unique_ptr<WebSocketClient>> pages;
  for (int p = 0; p < kPages; ++p) {
    pages.push_back(
        std::make_unique<WebSocketClient>(web.port, "/ws/nodes", PageHeaders(web.port, session)));
    for (int n = 1; n <= kNodes; ++n) {
      pages.push_back(std::make_unique<WebSocketClient>(web.port, "/ws/node/" + std::to_string(n),
                                                        PageHeaders(web.port, session)));
    }
  }
  // Every picture drawn once, then quiet.
  for (auto& page : pages) {
    if (page->Status() != 101) Fail("a page's socket was refused");
    page->Receive(10);
  }
  ::sleep(2);
  const double before = CpuSeconds(web.pid);
  ::sleep(kIdleSeconds);
  const double share = 100 * (CpuSeconds(web.pid) - before) / kIdleSeconds;
  std::printf("%d nodes at the prompt, %d pages of /nodes open (%zu sockets), %d s\n", kNodes,
              kPages, pages.size(), kIdleSeconds);
  std::printf("  owls-web's share of one core    %.3f %% (aim: 1 %% or less)\n", share);
  std::printf("  owls-web's resident memory      %ld KB (peak %ld KB)\n",
              StatusField(web.pid, "VmRSS:"), StatusField(web.pid, "VmHWM:"));
  pages.clear();
  for (const Child& c : nodes) Stop(c);
  kill(web.pid, SIGTERM);
  waitpid(web.pid, nullptr, 0);
  g_web = -1;
  fs::remove_all(board);
  return 0;
}
