// owls-web with the real program, in a real browser (Debian's headless
// Chromium over its DevTools protocol): the public page against a local
// session's own screen, live as calls are logged; /callers.json against
// owls-board; the sysop's login and what is refused without it; a node's
// console watched and steered from a page; many nodes on /nodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "platform/host/cp437.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/headless_browser.h"
#include "tests/support/http_client.h"
#include "tests/support/run_program.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tmux_pane.h"
#include "tools/owls_door/node_files.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Upper bound for waits throughout these tests. WaitUntil polls and returns as soon as its
// condition holds, so there a generous limit costs time only in a test that is failing.
constexpr double kWaitSeconds = 20;
// SessionCookie and LoginsThatFailAreLimited also spell this out by hand in form encoding, with a
// plus for each space, so a change here must be made there too.
constexpr char kPassword[] = "correct horse battery staple";
constexpr char kPrompt[] = "Space to Resume";

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// 0. It may be called many times, and callers such as StartWeb rely on what its last call left in
// captured variables.
bool WaitUntil(const std::function<bool()>& done, double seconds = kWaitSeconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A line counts only when a newline ends it: "a\n\nb\n" gives "a", "" and "b", while the "b" of
// "a\nb" is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(text.substr(from, nl - from));
  }
  return lines;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A page's text: its markup left out.
std::string TextOf(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    // Neither bracket is kept, so "<b>[NIGHTOWLS</b> v1.5]" becomes "[NIGHTOWLS v1.5]". Entities
    // stay encoded, and text between script tags counts as text.
    if (c == '<' || c == '>') {
      in_tag = c == '<';
    } else if (!in_tag) {
      text += c;
    }
  }
  return text;
}

// Splits a text-mode attribute byte: the low four bits are the foreground, the next three the
// background, the top bit blink. 0x1F gives "f15 b1" and 0x8E gives "f14 b0 k". The result is
// compared with a whole className, so the order and the single spaces matter.
std::string ExpectedClasses(uint8_t attr) {
  return "f" + std::to_string(attr & 15) + " b" + std::to_string((attr >> 4) & 7) +
         ((attr & 0x80) ? " k" : "");
}

// The rows of a node page's screen: each cell's glyph and classes.
constexpr char kNodeGrid[] = R"JS(
  [...document.querySelectorAll('#screen pre.screen > span')].map(row =>
    [...row.children].flatMap(run => [...run.children].map(i => [i.textContent, run.className])))
)JS";

// The browser's pages by name: each call says which page it acts on.
class Browser {
 public:
  Browser(const std::string& dir, const std::vector<std::string>& extra)
      : browser_(FindProgram("chromium"), dir, extra) {}
  // A new page at url, loaded; its name, empty when it did not open.
  std::string Open(const std::string& url) {
    if (!browser_.Open(url, 1280, 1000)) {
      // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with an
      // empty page name.
      ADD_FAILURE() << browser_.error();
      return "";
    }
    return browser_.page();
  }
  Json Eval(const std::string& page, const std::string& expression) {
    // The wrapped browser acts on one current page at a time. Each call here switches first, so a
    // test can alternate between tabs without caring which one was used last.
    browser_.Switch(page);
    return browser_.Evaluate(expression);
  }
  bool WaitFor(const std::string& page, const std::string& expression) {
    browser_.Switch(page);
    return browser_.WaitFor(expression, kWaitSeconds);
  }
  void Press(const std::string& page, const std::string& key) {
    browser_.Switch(page);
    browser_.Press(key);
  }
  void Close(const std::string& page) {
    browser_.Switch(page);
    browser_.Close();
  }
  Json Cookies(const std::string& page, const std::string& url) {
    browser_.Switch(page);
    return browser_.Cookies(url);
  }

 private:
  HeadlessBrowser browser_;
};

// One node of the board with a caller on a socket pair, its console served
// in the consoles directory.
struct Node {
  int number = 0;
  // Members are destroyed in reverse order, so the caller's end of the line goes before the
  // program that talks to it.
  std::unique_ptr<StartedProgram> program;
  std::unique_ptr<CallerEnd> caller;
};

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this fails, the test body is skipped but TearDown still runs, with web_ at -1 and
    // nothing to stop.
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::create_directory(Consoles());
    // Sets the mode to exactly 0700 whatever the umask is, which create_directory alone would not
    // do. The nodes' console sockets are made in here.
    fs::permissions(Consoles(), fs::perms::owner_all);
    // The public page is a caller's view: no sysop's status line.
    DropRecord drop = board_.ReadDrop();
    drop.StatusLineOn = 0;
    board_.WriteDrop(drop);
  }

  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "owls-web said:\n" << ReadFile(WebLog());
    // Nodes and browser go while the server still runs, so it sees its clients leave before it is
    // told to stop.
    nodes_.clear();
    browser_.reset();
    // web_ is -1 when a test never got as far as StartWeb, and kill with -1 would signal every
    // process this user may signal.
    if (web_ > 0) {
      kill(web_, SIGTERM);
      int status = 0;
      waitpid(web_, &status, 0);
      // A server that never said it serves was already reported by StartWeb. One that did must
      // handle SIGTERM and exit with 0; dying of the signal fails WIFEXITED.
      if (port_ > 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "owls-web ended badly";
      }
    }
  }

  std::string Consoles() const { return board_.Path("run"); }
  std::string WebLog() const { return board_.Path("web.log"); }

  // owls-web on a port of its own choosing; false when it did not say it
  // serves.
  bool StartWeb(std::vector<std::string> extra = {}) {
    ProgramRun run;
    // Port 0 lets the kernel pick a free one, so tests can run side by side; the number is then
    // read from the log. The count of 10 is what the tests expect in the callers table and in the
    // JSON list.
    run.args = {OWLS_WEB_TOOL, "--board",     board_.Root(), "--consoles", Consoles(),
                "--listen",    "127.0.0.1:0", "--howmany",   "10"};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.env = CleanEnvironment();
    const int null = open("/dev/null", O_RDWR);
    // Emptied on opening, so the search for the port cannot match a line left by an earlier start.
    const int log = open(WebLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    web_ = SpawnProgram(run, null, null, log);
    close(null);
    close(log);
    const std::regex serving(R"(serving .* on https?://127\.0\.0\.1:(\d+))");
    std::smatch m;
    std::string said;
    if (WaitUntil([&] {
          // said is declared outside the lambda because m keeps iterators into it; a string local
          // to the lambda would be gone by the time m[1] is read.
          said = ReadFile(WebLog());
          return std::regex_search(said, m, serving);
        })) {
      port_ = std::stoi(m[1]);
      return true;
    }
    ADD_FAILURE() << "owls-web did not start: " << said;
    return false;
  }

  // The scheme follows tls_, so a test sets that before it asks for a URL. HttpRequest is handed
  // port_ directly and does not go through here.
  std::string Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  Browser& TheBrowser() {
    // Started on first use, so tests that open no page never launch Chromium, and tls_ must be
    // settled before the first call. All tabs of a test share this one browser, which is why a
    // login in one tab serves the others.
    if (!browser_) {
      // The test's own certificate is nobody's the browser knows.
      std::vector<std::string> extra;
      if (tls_) extra.push_back("--ignore-certificate-errors");
      browser_ =
          std::make_unique<Browser>(board_.Path("browser-" + std::to_string(profiles_++)), extra);
    }
    return *browser_;
  }

  // The password's hash in a file, as a sysop writes it (standard input
  // not a terminal).
  std::string AuthFile() {
    const std::string file = board_.Path("passwd");
    ProgramRun run;
    run.args = {OWLS_WEB_TOOL, "passwd", file};
    run.env = CleanEnvironment();
    run.stdin_data = std::string(kPassword) + "\n";
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Searches the file for the plain password, so a tool that stored it beside the hash would
    // fail here.
    EXPECT_EQ(ReadFile(file).find(kPassword), std::string::npos) << "only the hash is kept";
    // Compared for equality under the mask: exactly 0600, with no bit for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    return file;
  }

  // A tab logged in as the sysop, on /nodes.
  std::string LogIn() {
    Browser& b = TheBrowser();
    const std::string tab = b.Open(Url("/login"));
    // dump() turns the password into a quoted, escaped JavaScript string literal, so it can be
    // pasted into the expression as it is.
    b.Eval(tab, "document.getElementById('password').value = " + Json(kPassword).dump() +
                    "; document.getElementById('login').submit()");
    // submit() only starts the navigation. Waiting for both the path and the load state keeps
    // later calls from running in the login page or in a half-loaded one.
    EXPECT_TRUE(
        b.WaitFor(tab, "location.pathname === '/nodes' && document.readyState === 'complete'"));
    return tab;
  }

  // The sysop's session cookie, logged in over plain HTTP.
  std::string SessionCookie() {
    // The login form comes with an owls_login cookie whose value must return twice, as the cookie
    // and as the csrf field. Only then is the password looked at; success is a 303 that sets
    // owls_session. This session is separate from the one the browser gets in LogIn.
    HttpAnswer form = HttpRequest(port_, "GET", "/login");
    const std::string login = SetCookieValue(form, "owls_login");
    HttpAnswer in = HttpRequest(
        port_, "POST", "/login",
        {{"Cookie", "owls_login=" + login}, {"Content-Type", "application/x-www-form-urlencoded"}},
        "csrf=" + login + "&password=correct+horse+battery+staple");
    EXPECT_EQ(in.status, 303) << in.body;
    return SetCookieValue(in, "owls_session");
  }

  // Node n of the board, laid from node 1's files, its caller on a socket
  // pair, waiting at the prompt with its console served.
  Node& StartNode(int n) {
    // Node 1 already has its files from the demo board; any other node gets a directory, a config
    // adapted by NodeConfigFor and a copy of node 1's drop file. That is why every node started
    // here shows the same caller's name.
    if (n != 1) {
      std::string dir, error;
      EXPECT_TRUE(door_tool::MakeNodeDir(board_.Root(), n, dir, error)) << error;
      NodeConfig config;
      const std::string bytes = board_.ReadBytes("CONFIG.1");
      // The record is copied out of the raw file bytes, so CONFIG.1 must hold at least sizeof
      // config of them. The drop file below is handled the same way.
      std::memcpy(&config, bytes.data(), sizeof config);
      config = door_tool::NodeConfigFor(config, n);
      board_.WriteBytes("CONFIG." + std::to_string(n),
                        std::string(reinterpret_cast<const char*>(&config), sizeof config));
      board_.WriteBytes("NODE" + std::to_string(n) + "/TNDOOR." + std::to_string(n),
                        board_.ReadBytes("NODE1/TNDOOR.1"));
    }
    const std::string drop_path = "NODE" + std::to_string(n) + "/TNDOOR." + std::to_string(n);
    std::string drop_bytes = board_.ReadBytes(drop_path);
    DropRecord drop;
    std::memcpy(&drop, drop_bytes.data(), sizeof drop);
    // This node has a caller at the far end of a socket, so it does not run as a local session.
    // The status line that SetUp turned off is turned on again for the console.
    drop.LocalMode = 0;
    drop.StatusLineOn = 1;
    board_.WriteBytes(drop_path, std::string(reinterpret_cast<const char*>(&drop), sizeof drop));
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun run;
    run.args = {OWLS_BINARY, std::to_string(n), "10"};
    run.env = board_.Environment();
    // The socket lies in the directory owls-web was given with --consoles and that List reads,
    // under the name nodeN.sock that the wait below looks for.
    run.env["OWLS_SCREEN"] = "socket:" + Consoles() + "/node" + std::to_string(n) + ".sock";
    run.env["OWLS_COM1"] = "stdio";
    run.env["OWLS_SCREEN_DUMP"] = board_.Path("node" + std::to_string(n) + ".bin");
    run.cwd = board_.Path("NODE" + std::to_string(n));
    run.stdin_fd = fds[1];
    run.stdout_fd = -2;
    // The vector holds pointers, so the Node returned to the caller stays where it is when later
    // nodes make the vector grow.
    auto& node = nodes_.emplace_back(std::make_unique<Node>());
    node->number = n;
    node->program = std::make_unique<StartedProgram>(run);
    // The program has its own copy. Kept open here, this one would hold the connection up after
    // the program ends, and the caller's end would never see it close.
    close(fds[1]);
    node->caller = std::make_unique<CallerEnd>(fds[0]);
    // Two separate signs of readiness: the prompt has reached the caller, and the console's socket
    // exists. Tests can then open the node's page at once.
    EXPECT_TRUE(node->caller->ReadUntil(kPrompt, kWaitSeconds)) << node->caller->received();
    EXPECT_TRUE(
        WaitUntil([&] { return fs::exists(Consoles() + "/node" + std::to_string(n) + ".sock"); }));
    return *node;
  }

  // A tab on node n's page, its screen drawn.
  std::string OpenNode(int n) {
    // Needs LogIn first: without a session the server answers /node/N with a redirect to the login
    // page, and the wait below would run out.
    Browser& b = TheBrowser();
    const std::string tab = b.Open(Url("/node/" + std::to_string(n)));
    EXPECT_TRUE(
        b.WaitFor(tab, "document.querySelector('#screen').textContent.includes('NIGHTOWLS')"))
        << b.Eval(tab, "document.body.innerText");
    return tab;
  }

  // What owls-sysop --list says of the consoles.
  std::string List() {
    // The fields are separated by tabs, and callers search with the tabs included, so "\t1
    // watching\t" cannot match within "11 watching".
    ProgramRun run;
    run.args = {OWLS_SYSOP_TOOL, "--list", Consoles()};
    run.env = CleanEnvironment();
    return RunProgram(run).out;
  }

  void AppendCall(const CallerFields& fields) {
    const CallerRecord record = MakeCaller(fields);
    // Reads the whole file and writes it back one fixed-size record longer, leaving the earlier
    // records as they were.
    board_.WriteBytes("DATA/LASTCALL.DAT",
                      board_.ReadBytes("DATA/LASTCALL.DAT") +
                          std::string(reinterpret_cast<const char*>(&record), sizeof record));
  }

  // Declared first and so destroyed last: the browser's profile, the log and the console sockets
  // all lie inside the board's directory.
  TempBoard board_;
  pid_t web_ = -1;
  int port_ = 0;
  bool tls_ = false;
  int profiles_ = 0;
  std::unique_ptr<Browser> browser_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

TEST_F(WebServer, ThePublicPageIsTheCallersScreenAndFollowsEveryLoggedCall) {
  ASSERT_TRUE(StartWeb());
  // What a local session of the same node shows, as text.
  auto local_text = [&] {
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    run.env = board_.Environment();
    // The value is two characters, a backslash and an r, not a carriage return byte. It stands for
    // the Enter that answers the prompt and lets the session end by itself.
    run.env["OWLS_KEYS"] = "\\r";
    run.env["OWLS_SCREEN"] = "none";
    run.env["OWLS_SCREEN_DUMP"] = board_.Path("local.txt");
    run.cwd = board_.NodeDir();
    EXPECT_EQ(RunProgram(run).exit_code, 0);
    return Lines(ReadFile(board_.Path("local.txt")));
  };
  Browser& b = TheBrowser();
  const std::string tab = b.Open(Url("/"));
  auto page_rows = [&] {
    std::vector<std::string> rows;
    for (const Json& row : b.Eval(tab,
                                  "document.querySelector('#bulletin pre.screen')"
                                  ".textContent.split('\\n')")) {
      // The page's rows may be padded with blanks, so they are trimmed here; the dump's lines are
      // compared just as they were written.
      rows.push_back(TrimRight(row.get<std::string>()));
    }
    return rows;
  };
  std::vector<std::string> expected = local_text();
  // Also keeps the comparison below from passing because both the dump and the page came out
  // empty.
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(page_rows(), expected);
  EXPECT_EQ(b.Eval(tab, "document.querySelectorAll('#callers tbody tr').length"), Json(10));

  // A logged call and an import (the file replaced whole) each appear
  // without a reload, on the screen and in the table.
  b.Eval(tab, "window.notReloaded = true");
  CallerFields fields;
  fields.name = "Zed Newcomer";
  fields.location = "Tromso";
  AppendCall(fields);
  ASSERT_TRUE(
      b.WaitFor(tab, "document.querySelector('#bulletin').textContent.includes('Zed Newcomer')"));
  // querySelector takes the first match in the document, so this is the name in the top row: the
  // newest call must come first.
  ASSERT_TRUE(b.WaitFor(
      tab, "document.querySelector('#callers td:nth-child(2)').textContent === 'Zed Newcomer'"));
  // Taken again from a fresh local session, since the board now holds one more call than the first
  // dump showed.
  expected = local_text();
  EXPECT_EQ(page_rows(), expected);
  // A reload would have made a new window without this property, so still reading true proves the
  // page was updated in place.
  EXPECT_EQ(b.Eval(tab, "window.notReloaded"), Json(true));

  const std::string whole = board_.ReadBytes("DATA/LASTCALL.DAT");
  const CallerRecord imported = MakeCaller({.name = "Ida Imported"});
  board_.WriteBytes("DATA/LASTCALL.DAT.new",
                    whole + std::string(reinterpret_cast<const char*>(&imported), sizeof imported));
  // The rename puts a different file under the old name in one step. A server that kept watching
  // or reading the file it first opened would miss this, though it would see a plain append.
  fs::rename(board_.Path("DATA/LASTCALL.DAT.new"), board_.Path("DATA/LASTCALL.DAT"));
  ASSERT_TRUE(
      b.WaitFor(tab, "document.querySelector('#bulletin').textContent.includes('Ida Imported')"));
  EXPECT_EQ(b.Eval(tab, "window.notReloaded"), Json(true));

  // The fragment holds the same screen and table, and no script.
  const HttpAnswer fragment = HttpRequest(port_, "GET", "/fragment");
  EXPECT_EQ(fragment.status, 200);
  EXPECT_NE(fragment.body.find("Ida Imported"), std::string::npos);
  EXPECT_EQ(fragment.body.find("<script"), std::string::npos);
  // Nothing of the sysop's status line or the drop file's caller.
  const HttpAnswer page = HttpRequest(port_, "GET", "/");
  // Searched as text because a phrase on the screen can be split among several elements. In the
  // raw HTML this search could miss it, and the one below could pass for the wrong reason.
  EXPECT_NE(TextOf(page.body).find("[NIGHTOWLS v1.5]"), std::string::npos);
  EXPECT_EQ(TextOf(page.body).find("Left:"), std::string::npos);
}

TEST_F(WebServer, CallersJsonIsTheBoardToolsListWithCachingAndTheSitesCors) {
  ASSERT_TRUE(StartWeb({"--allow-origin", "https://bbs.example.org"}));
  // The board tool's output for the same file and the same count of 10 is the reference, and the
  // body must equal it byte for byte.
  const ProgramResult tool =
      RunBoardTool({"callers", board_.Path("DATA/LASTCALL.DAT"), "10", "--json"}, board_.Root());
  ASSERT_EQ(tool.exit_code, 0);
  const HttpAnswer answer =
      HttpRequest(port_, "GET", "/callers.json", {{"Origin", "https://bbs.example.org"}});
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, tool.out);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "https://bbs.example.org");
  EXPECT_FALSE(answer.Header("Last-Modified").empty());
  const std::string etag = answer.Header("ETag");
  ASSERT_FALSE(etag.empty());

  // An ETag that still matches gets 304; a stale one gets the full list. A foreign origin still
  // gets 200 but no allow header, as it is the browser that then keeps the body from that site's
  // script. An absent header compares as an empty string.
  struct Case {
    const char* what;
    HttpHeaders headers;
    int status;
    const char* cors;
  } cases[] = {
      {"unchanged since", {{"If-None-Match", etag}}, 304, ""},
      {"another site", {{"Origin", "https://elsewhere.example"}}, 200, ""},
      {"an old copy", {{"If-None-Match", "\"0\""}}, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpAnswer a = HttpRequest(port_, "GET", "/callers.json", c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.Header("Access-Control-Allow-Origin"), c.cors);
  }
  // A new call is a new list.
  AppendCall({.name = "New Caller"});
  // Asks again with the old ETag: the answer stays 304 until the server has taken up the appended
  // record, and the first 200 means the tag has changed.
  ASSERT_TRUE(WaitUntil([&] {
    return HttpRequest(port_, "GET", "/callers.json", {{"If-None-Match", etag}}).status == 200;
  }));
}

TEST_F(WebServer, TheSysopsPagesNeedTheirPasswordAndTheirOwnOrigin) {
  ASSERT_TRUE(StartWeb({"--auth", AuthFile()}));
  Browser& b = TheBrowser();
  // Without a session: to the login page.
  const std::string tab = b.Open(Url("/nodes"));
  EXPECT_EQ(b.Eval(tab, "location.pathname"), Json("/login"));
  b.Eval(tab,
         "document.getElementById('password').value = 'wrong';"
         "document.getElementById('login').submit()");
  // The note has to be waited for, as submit() returns before the answer to the wrong password has
  // loaded.
  ASSERT_TRUE(b.WaitFor(tab, "document.getElementById('note')"));
  EXPECT_EQ(b.Eval(tab, "document.getElementById('note').textContent"), Json("Wrong password."));
  b.Eval(tab, "document.getElementById('password').value = " + Json(kPassword).dump() +
                  "; document.getElementById('login').submit()");
  ASSERT_TRUE(b.WaitFor(tab, "location.pathname === '/nodes'"));
  // Read through the DevTools protocol, which shows HttpOnly cookies too; document.cookie below
  // must not.
  const Json cookies = b.Cookies(tab, Url("/"));
  bool found = false;
  for (const Json& c : cookies) {
    if (c["name"] != "owls_session") continue;
    found = true;
    EXPECT_TRUE(c["httpOnly"].get<bool>());
    EXPECT_EQ(c["sameSite"], "Strict");
  }
  EXPECT_TRUE(found) << cookies;
  EXPECT_EQ(b.Eval(tab, "document.cookie"), Json("")) << "no script sees the session";

  // A second session, got over plain HTTP, so that its value can be put into hand-made requests
  // and searched for in page bodies.
  const std::string session = SessionCookie();
  ASSERT_FALSE(session.empty());
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  // A handshake with a missing or unknown session gets 401. A valid session does not make up for a
  // foreign or absent Origin, which gets 403. 101 means the upgrade was accepted; the public feed
  // needs no session but still checks the Origin.
  struct Case {
    const char* what;
    const char* target;
    HttpHeaders headers;
    int status;
  } cases[] = {
      {"the nodes without a session", "/ws/nodes", {{"Origin", own}}, 401},
      {"a node without a session", "/ws/node/1", {{"Origin", own}}, 401},
      {"a made-up session", "/ws/nodes", {{"Origin", own}, {"Cookie", "owls_session=00"}}, 401},
      {"another site's page",
       "/ws/node/1",
       {{"Origin", "http://evil.example"}, {"Cookie", "owls_session=" + session}},
       403},
      {"no Origin at all", "/ws/nodes", {{"Cookie", "owls_session=" + session}}, 403},
      {"the sysop's own page",
       "/ws/nodes",
       {{"Origin", own}, {"Cookie", "owls_session=" + session}},
       101},
      {"the public feed from anywhere it may", "/ws/callers", {{"Origin", own}}, 101},
      {"the public feed from another site",
       "/ws/callers",
       {{"Origin", "http://evil.example"}},
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebSocketClient ws(port_, c.target, c.headers);
    EXPECT_EQ(ws.Status(), c.status);
  }
  // Pages and forms without the session, or without its CSRF token.
  EXPECT_EQ(HttpRequest(port_, "GET", "/nodes").status, 303);
  EXPECT_EQ(HttpRequest(port_, "GET", "/node/1").status, 303);
  const HttpAnswer nodes =
      HttpRequest(port_, "GET", "/nodes", {{"Cookie", "owls_session=" + session}});
  EXPECT_EQ(nodes.status, 200);
  EXPECT_EQ(nodes.body.find(session), std::string::npos) << "no page shows the session";
  const HttpHeaders form = {{"Cookie", "owls_session=" + session},
                            {"Content-Type", "application/x-www-form-urlencoded"}};
  // Refused without ending the session, which the logout with the right token below still depends
  // on.
  EXPECT_EQ(HttpRequest(port_, "POST", "/logout", form, "csrf=0").status, 403);
  EXPECT_EQ(HttpRequest(port_, "POST", "/login",
                        {{"Content-Type", "application/x-www-form-urlencoded"}}, "password=x")
                .status,
            403)
      << "a login without its form's token";
  // The session still stands; logged out with its token, it is gone.
  const std::smatch csrf = [&] {
    // The match keeps iterators into nodes.body, which outlives the copy returned from this
    // lambda.
    std::smatch m;
    static const std::regex field("name=\"csrf\" value=\"([0-9a-f]+)\"");
    std::regex_search(nodes.body, m, field);
    return m;
  }();
  // A search that found nothing leaves size 0; a match gives 2, the whole text and the one group
  // holding the token.
  ASSERT_EQ(csrf.size(), 2u);
  EXPECT_EQ(HttpRequest(port_, "POST", "/logout", form, "csrf=" + csrf[1].str()).status, 303);
  // Sends the very cookie that got 200 before. A redirect now shows that the server has forgotten
  // the session, not merely told the browser to drop its cookie.
  EXPECT_EQ(HttpRequest(port_, "GET", "/nodes", {{"Cookie", "owls_session=" + session}}).status,
            303);
}

TEST_F(WebServer, OverTlsThePagesStayLiveAndTheSessionCookieIsSecure) {
  const std::string cert = board_.Path("cert.pem"), key = board_.Path("key.pem");
  ASSERT_TRUE(WriteTestCertificate(cert, key));
  // Set before the first Url and TheBrowser calls, which choose https and the certificate flag by
  // it.
  tls_ = true;
  ASSERT_TRUE(StartWeb({"--auth", AuthFile(), "--cert", cert, "--key", key}));
  // Status 0 stands for no HTTP answer at all, as against an error page.
  EXPECT_EQ(HttpRequest(port_, "GET", "/").status, 0) << "no plain HTTP beside TLS";
  Browser& b = TheBrowser();
  const std::string tab = b.Open(Url("/"));
  ASSERT_TRUE(
      b.WaitFor(tab, "document.querySelector('#bulletin').textContent.includes('NIGHTOWLS')"));
  AppendCall({.name = "Tess Secure"});
  ASSERT_TRUE(
      b.WaitFor(tab, "document.querySelector('#bulletin').textContent.includes('Tess Secure')"))
      << "pushed over wss";
  LogIn();
  const Json cookies = b.Cookies(tab, Url("/"));
  // Stays false when there is no owls_session cookie at all, so a login that failed cannot pass
  // here.
  bool secure = false;
  for (const Json& c : cookies) {
    if (c["name"] == "owls_session") secure = c["secure"].get<bool>();
  }
  EXPECT_TRUE(secure) << cookies;
}

TEST_F(WebServer, LoginsThatFailAreLimited) {
  ASSERT_TRUE(StartWeb({"--auth", AuthFile()}));
  auto attempt = [&](const std::string& password) {
    // Each try fetches a form of its own, so a refusal comes from the password or the limit and
    // not from a stale token.
    HttpAnswer form = HttpRequest(port_, "GET", "/login");
    const std::string login = SetCookieValue(form, "owls_login");
    return HttpRequest(port_, "POST", "/login",
                       {{"Cookie", "owls_login=" + login},
                        {"Content-Type", "application/x-www-form-urlencoded"}},
                       "csrf=" + login + "&password=" + password)
        .status;
  };
  // Tries 0 to 4 are judged on their password and get 401; the sixth gets 429 before that. The
  // count is exact, so no other failed login may come earlier in this test.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("guess" + std::to_string(i)), 401) << i;
  EXPECT_EQ(attempt("guess"), 429);
  EXPECT_EQ(attempt("correct+horse+battery+staple"), 429) << "not even the right one, for now";
}

TEST_F(WebServer, TheSysopWatchesAndSteersANodeFromThePage) {
  ASSERT_TRUE(StartWeb({"--auth", AuthFile()}));
  Node& node = StartNode(1);
  LogIn();
  Browser& b = TheBrowser();
  const std::string tab = OpenNode(1);
  // An open page counts as one watcher and holds no keyboard until it asks. OpenNode has already
  // seen the screen drawn, so the console is attached by now.
  EXPECT_NE(List().find("\tfree\t1 watching\t"), std::string::npos) << List();

  // The keyboard taken; F1 from the page starts a chat with the caller.
  b.Eval(tab, "document.getElementById('take').click()");
  ASSERT_TRUE(b.WaitFor(
      tab, "document.getElementById('keyboard').textContent === 'You hold the keyboard.'"));
  // Taking the keyboard changes the holder but not the count: the page is still listed as the one
  // watcher.
  EXPECT_NE(List().find("\theld by web:127.0.0.1\t1 watching\t"), std::string::npos) << List();
  b.Press(tab, "F1");
  ASSERT_TRUE(node.caller->ReadUntil("This is Sysop, How can I help you?", kWaitSeconds))
      << node.caller->received();
  // Each character goes as a key press of its own, through the page's key handling and the console
  // to the door, and comes out on the caller's line.
  for (char c : std::string("Hello caller")) b.Press(tab, std::string(1, c));
  b.Press(tab, "Enter");
  ASSERT_TRUE(node.caller->ReadUntil("Hello caller\r\n", kWaitSeconds)) << node.caller->received();
  node.caller->Type("hi sysop\r");
  ASSERT_TRUE(b.WaitFor(tab, "document.querySelector('#screen').textContent.includes('hi sysop')"));
  // A button for a key the browser keeps: Esc closes the chat.
  b.Eval(tab, "document.querySelector('[data-key=esc]').click()");

  // The caller hangs up: the page says how the node ended, and its cells
  // are the node's own dump.
  node.caller->Close();
  ASSERT_TRUE(
      b.WaitFor(tab, "document.getElementById('status').textContent.includes('carrier lost')"))
      << b.Eval(tab, "document.getElementById('status').textContent");
  // The program has to be over before its dump is read, so that the file is complete.
  EXPECT_EQ(node.program->Wait(kWaitSeconds).exit_code, 0);
  const std::string dump = board_.ReadBytes("node1.bin");
  // 25 rows of 80 cells, each a character byte followed by its attribute byte: 4000 bytes.
  ASSERT_EQ(dump.size(), 25u * 160);
  const Json grid = b.Eval(tab, kNodeGrid);
  ASSERT_EQ(grid.size(), 25u) << grid;
  for (size_t row = 0; row < 25; ++row) {
    ASSERT_EQ(grid[row].size(), 80u) << "row " << row;
    for (size_t col = 0; col < 80; ++col) {
      // Row 1, column 2 is cell 82, so its character is at byte 164 and its attribute at 165. The
      // grid from the page is indexed by row and column, with the glyph first and the classes
      // second.
      const uint8_t ch = dump[(row * 80 + col) * 2], attr = dump[(row * 80 + col) * 2 + 1];
      EXPECT_EQ(grid[row][col][0], host::Cp437Glyph(ch)) << row << "," << col;
      EXPECT_EQ(grid[row][col][1], ExpectedClasses(attr)) << row << "," << col;
    }
  }
}

TEST_F(WebServer, LeavingTheNodesPageDetachesAndTheSessionGoesOn) {
  ASSERT_TRUE(StartWeb({"--auth", AuthFile()}));
  Node& node = StartNode(1);
  const std::string home = LogIn();
  Browser& b = TheBrowser();
  const std::string tab = OpenNode(1);
  b.Eval(tab, "document.getElementById('take').click()");
  // The click only asks for the keyboard; the give button showing up means it was granted, which
  // the second page's text below relies on.
  ASSERT_TRUE(b.WaitFor(tab, "!document.getElementById('give').hidden"));
  // A second page of the same node, and owls-sysop --watch, see the same
  // screen and who holds the keys; neither may take them meanwhile.
  const std::string second = OpenNode(1);
  ASSERT_TRUE(b.WaitFor(second,
                        "document.getElementById('keyboard').textContent === "
                        "'The keyboard is held by web:127.0.0.1.'"))
      << b.Eval(second, "document.getElementById('keyboard').textContent");
  EXPECT_EQ(b.Eval(second, "document.getElementById('take').hidden"), Json(true));
  EXPECT_EQ(b.Eval(second, "document.querySelector('#screen').textContent"),
            b.Eval(tab, "document.querySelector('#screen').textContent"));
  TmuxPane watcher(
      ShellQuote(OWLS_SYSOP_TOOL) + " --watch " + ShellQuote(Consoles() + "/node1.sock"), 26);
  ASSERT_TRUE(watcher.Started());
  ASSERT_TRUE(WaitUntil([&] {
    return watcher.Text().find("held by web:127.0.0.1") != std::string::npos;
  })) << watcher.Text();
  const std::vector<std::string> pane = watcher.Rows();
  const Json rows =
      b.Eval(second, "document.querySelector('#screen pre').textContent.split('\\n')");
  // Both sides are trimmed, as a terminal's rows and the page's may differ in the blanks that end
  // them.
  for (size_t row = 0; row < 25; ++row) {
    EXPECT_EQ(TrimRight(pane[row]), TrimRight(rows[row].get<std::string>())) << "row " << row;
  }
  // The holder gives the keyboard back: the others may take it.
  b.Eval(tab, "document.getElementById('give').click()");
  ASSERT_TRUE(b.WaitFor(second, "!document.getElementById('take').hidden"));
  ASSERT_TRUE(WaitUntil([&] {
    return watcher.Text().find("nobody holds the keyboard") != std::string::npos;
  })) << watcher.Text();
  // Makes owls-sysop leave. The count of 0 watching below needs it gone as well as both node
  // pages.
  watcher.Keys({"C-]"});

  b.Close(home);
  b.Close(tab);
  b.Close(second);
  // Polled, because the server and the node notice closed tabs in their own time.
  ASSERT_TRUE(WaitUntil([&] { return List().find("\tfree\t0 watching\t") != std::string::npos; }))
      << List();
  // With the last watcher gone the door must still be running, and the caller's Enter must still
  // end the session normally with exit code 0.
  EXPECT_TRUE(node.program->Running());
  node.caller->Type("\r");
  EXPECT_EQ(node.program->Wait(kWaitSeconds).exit_code, 0);
}

TEST_F(WebServer, TenNodesAtOnceAndOneThatEndsGoesFromThePage) {
  ASSERT_TRUE(StartWeb({"--auth", AuthFile()}));
  for (int n = 1; n <= 10; ++n) StartNode(n);
  const std::string tab = LogIn();
  Browser& b = TheBrowser();
  ASSERT_TRUE(b.WaitFor(tab, "document.querySelectorAll('#nodes li').length === 10"))
      << b.Eval(tab, "document.body.innerText");
  // every() is true for an empty list, so this check means something only after the wait above has
  // seen ten entries.
  ASSERT_TRUE(b.WaitFor(tab,
                        "[...document.querySelectorAll('#nodes li .mini')]"
                        ".every(m => m.textContent.includes('NIGHTOWLS'))"))
      << b.Eval(tab, "document.body.innerText");
  for (int n = 1; n <= 10; ++n) {
    const Json facts = b.Eval(tab, "document.querySelector('#nodes li[data-node=\"" +
                                       std::to_string(n) + "\"] .facts').textContent");
    // The separator after the number keeps "Node 1" from matching the entry of node 10.
    EXPECT_NE(facts.get<std::string>().find("Node " + std::to_string(n) + " · Karin Lindqvist"),
              std::string::npos)
        << facts;
  }
  // Nodes were started in order from 1, so index 2 is node 3.
  nodes_[2]->caller->Close();
  // Both halves are needed: nine entries left, and the one that went is node 3.
  ASSERT_TRUE(b.WaitFor(tab,
                        "document.querySelectorAll('#nodes li').length === 9 && "
                        "!document.querySelector('#nodes li[data-node=\"3\"]')"));
}

}  // namespace
}  // namespace owls::testing
