// The Debian package as `make deb` builds it (make test builds it first), for
// the machine this test is built for (in a cross tree, that machine's
// package, its programs run through the emulator): what it holds, what
// lintian says of it, and the demo board run from its unpacked binaries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// Takes the built .deb apart and checks it with the Debian tools, without installing it. The suite
// works out the package's path once; before each test the fixture unpacks that file into the
// test's own temporary board, so the tests share nothing but the path. Tests then ask dpkg-deb for
// control fields, walk the unpacked tree, or run its binaries. Tool starts the helper programs in
// a clean environment and hands back output and exit code, which the caller has to check. The
// package must exist beforehand, or SetUp stops the test.
ProgramResult Tool(std::vector<std::string> args, double timeout_seconds = 60) {
  ProgramRun run;
  args[0] = FindProgram(args[0]);
  run.args = args;
  run.env = CleanEnvironment();
  run.timeout_seconds = timeout_seconds;
  return RunProgram(run);
}

// Takes newlines and blanks off the end alone: "amd64\n" becomes "amd64", which can then stand
// inside a file name.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    deb_ =
        std::string(OWLS_SOURCE_DIR) + "/build/owls_" + OWLS_VERSION + "_" + OWLS_DEB_ARCH + ".deb";
  }

  // A failed ASSERT here keeps the test body from running, so no test meets a half-unpacked tree.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(deb_)) << deb_ << " is missing: build it with make deb";
    root_ = board_.Path("unpacked");
    ProgramResult r = Tool({"dpkg-deb", "-x", deb_, root_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  std::vector<std::string> Packaged(const std::string& program) const {
    return ForTarget(root_ + "/usr/bin/" + program);
  }

  // Asked for one field, dpkg-deb prints the bare value without its name. A field the package
  // lacks comes back as an empty string.
  std::string Field(const std::string& name) {
    return Trimmed(Tool({"dpkg-deb", "-f", deb_, name}).out);
  }

  static std::string deb_;
  TempBoard board_;
  std::string root_;
};

std::string Package::deb_;

TEST_F(Package, HoldsEveryToolWithItsManPageTheDocsAndTheUnits) {
  EXPECT_EQ(Field("Package"), "owls");
  EXPECT_EQ(Field("Version"), OWLS_VERSION);
  EXPECT_EQ(Field("Architecture"), OWLS_DEB_ARCH);
  // From dpkg-shlibdeps: at least the C library, with a version.
  EXPECT_NE(Field("Depends").find("libc6 (>= "), std::string::npos) << Field("Depends");

  std::set<std::string> programs, pages;
  for (const auto& entry : fs::directory_iterator(root_ + "/usr/bin")) {
    programs.insert(entry.path().filename());
    EXPECT_EQ(access(entry.path().c_str(), X_OK), 0) << entry.path();
  }
  for (const auto& entry : fs::directory_iterator(root_ + "/usr/share/man/man1")) {
    std::string name = entry.path().filename();
    ASSERT_TRUE(name.ends_with(".1.gz")) << name;
    pages.insert(name.substr(0, name.size() - 5));
  }
  EXPECT_EQ(programs, pages) << "one man page for each program";
  EXPECT_TRUE(programs.count("owls") && programs.count("owls-board"));
  // Built for the package's machine: the ELF identity (word size, byte
  // order) and machine of the programs this test tree was built with.
  auto machine = [](const std::string& path) {
    const std::string head = ReadFile(path).substr(0, 20);
    return head.substr(4, 2) + head.substr(18, 2);
  };
  for (const std::string& program : programs) {
    EXPECT_EQ(machine(root_ + "/usr/bin/" + program),
              machine(std::string(OWLS_TOOLS_DIR) + "/owls"))
        << program;
  }
  // Every tool the build makes beside owls is in the package.
  for (const auto& entry : fs::directory_iterator(OWLS_TOOLS_DIR)) {
    const std::string name = entry.path().filename();
    if ((name == "owls" || name.starts_with("owls-")) && entry.is_regular_file() &&
        access(entry.path().c_str(), X_OK) == 0) {
      EXPECT_TRUE(programs.count(name)) << name << " is built but not packaged";
    }
  }

  for (const char* path :
       {"usr/share/doc/owls/copyright", "usr/share/doc/owls/changelog.gz",
        "usr/share/doc/owls/README.md.gz", "usr/share/doc/owls/examples/owls-stdio-door",
        "usr/share/doc/owls/examples/owls-demo-board", "usr/lib/systemd/system/owls-telnet.socket",
        "usr/lib/systemd/system/owls-telnet@.service", "usr/lib/sysusers.d/owls.conf",
        "usr/lib/systemd/system/owls-web.service"}) {
    EXPECT_TRUE(fs::is_regular_file(root_ + "/" + path)) << path;
  }
  ProgramResult changelog = Tool({"zcat", root_ + "/usr/share/doc/owls/changelog.gz"});
  EXPECT_TRUE(changelog.out.starts_with(std::string("owls (") + OWLS_VERSION + ")"))
      << changelog.out;
}

TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
  // --fail-on puts warnings into the exit code too; by default lintian fails on errors alone.
  ProgramResult r = Tool({"lintian", "--fail-on", "error,warning", "--info", deb_}, 300);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The maintainer scripts run as dpkg runs them, with the system's helpers
// replaced by stubs that say how they were called: installing makes the
// door's user and enables the socket, starting it (restarting it on an
// upgrade) where systemd runs; removing stops it there and masks it; a
// purge forgets it. Where systemd does not run, nothing is started or
// stopped.
TEST_F(Package, MaintainerScriptsEnableTheSocketOnInstallAndStopAndMaskItOnRemoval) {
  const std::string control = board_.Path("control");
  ProgramResult extracted = Tool({"dpkg-deb", "-e", deb_, control});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  const std::string stubs = board_.Path("stubs");
  fs::create_directories(stubs);
  const std::string calls = board_.Path("calls");
  for (const char* helper :
       {"deb-systemd-helper", "deb-systemd-invoke", "systemctl", "systemd-sysusers"}) {
    board_.WriteBytes(std::string("stubs/") + helper,
                      "#!/bin/sh\necho \"${0##*/} $*\" >>'" + calls + "'\n");
    fs::permissions(stubs + "/" + helper, fs::perms::owner_all);
  }
  const bool systemd = fs::is_directory("/run/systemd/system");
  auto on_systemd = [systemd](std::vector<std::string> lines) {
    return systemd ? lines : std::vector<std::string>{};
  };
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::string all;
    for (const auto& part : parts) {
      for (const std::string& line : part) all += line + "\n";
    }
    return all;
  };
  const std::vector<std::string> enable = {
      "systemd-sysusers owls.conf", "deb-systemd-helper unmask owls-telnet.socket",
      "deb-systemd-helper --quiet was-enabled owls-telnet.socket",
      "deb-systemd-helper enable owls-telnet.socket"};
  const struct {
    std::vector<std::string> args;
    std::string called;
  } cases[] = {
      {{"postinst", "configure"},
       join({enable, on_systemd({"systemctl --system daemon-reload",
                                 "deb-systemd-invoke start owls-telnet.socket"})})},
      {{"postinst", "configure", "1.0.0"},
       join({enable, on_systemd({"systemctl --system daemon-reload",
                                 "deb-systemd-invoke restart owls-telnet.socket"})})},
      {{"prerm", "remove"}, join({on_systemd({"deb-systemd-invoke stop owls-telnet.socket"})})},
      {{"prerm", "upgrade", "1.0.1"}, ""},
      {{"postrm", "remove"},
       join({on_systemd({"systemctl --system daemon-reload"}),
             {"deb-systemd-helper mask owls-telnet.socket"}})},
      {{"postrm", "purge"},
       "deb-systemd-helper purge owls-telnet.socket\n"
       "deb-systemd-helper unmask owls-telnet.socket\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::string script = control + "/" + c.args[0];
    ASSERT_EQ(fs::status(script).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    fs::remove(calls);
    ProgramRun run;
    run.args = c.args;
    run.args[0] = script;
    run.env = CleanEnvironment();
    run.env["PATH"] = stubs + ":/usr/sbin:/usr/bin:/sbin:/bin";
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::exists(calls) ? ReadFile(calls) : "", c.called);
  }
  // The user it makes is the one the service runs as.
  EXPECT_NE(ReadFile(root_ + "/usr/lib/sysusers.d/owls.conf").find("\nu owls "), std::string::npos);
  EXPECT_NE(ReadFile(std::string(OWLS_SOURCE_DIR) + "/packaging/systemd/owls-telnet@.service")
                .find("\nUser=owls\n"),
            std::string::npos);
}

// The package's copyright in Debian's machine-readable form, every file under
// the licence of LICENSE, its text word for word and its holder the same.
TEST_F(Package, TheCopyrightNamesTheLicenceOfLicense) {
  const std::string copyright = ReadFile(root_ + "/usr/share/doc/owls/copyright");
  ASSERT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright;
  const std::string license = ReadFile(std::string(OWLS_SOURCE_DIR) + "/LICENSE");
  ASSERT_TRUE(license.starts_with("MIT License\n")) << license;

  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string all, word;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
  };
  const size_t files = copyright.find("\nFiles: *\n");
  ASSERT_NE(files, std::string::npos);
  const std::string paragraph = copyright.substr(files, copyright.find("\n\n", files + 1) - files);
  const size_t holder = license.find("Copyright (c) ");
  ASSERT_NE(holder, std::string::npos);
  const std::string held = license.substr(holder + 14, license.find('\n', holder) - holder - 14);
  EXPECT_NE(paragraph.find("\nCopyright: " + held + "\n"), std::string::npos) << paragraph;
  EXPECT_NE(paragraph.find("\nLicense: Expat\n"), std::string::npos) << paragraph;

  // The stand-alone licence paragraph: its lines after one blank, " ." for
  // an empty line.
  const std::string head = "\n\nLicense: Expat\n";
  const size_t text = copyright.find(head);
  ASSERT_NE(text, std::string::npos) << copyright;
  std::string body = copyright.substr(text + head.size());
  for (size_t at; (at = body.find("\n .\n")) != std::string::npos;) body.replace(at, 4, "\n\n");
  EXPECT_EQ(words(body), words(license.substr(license.find("Permission is hereby granted"))));
}

TEST_F(Package, TheUnpackedBinariesRunTheDemoBoard) {
  const std::string demo = board_.Path("demo");
  std::vector<std::string> lay = Packaged("owls-board");
  lay.insert(lay.end(), {"demo", demo});
  ProgramResult laid = Tool(lay);
  ASSERT_EQ(laid.exit_code, 0) << laid.err;
  ProgramRun run;
  run.args = Packaged("owls");
  run.args.insert(run.args.end(), {"1", "10"});
  run.env = board_.Environment();
  run.env["OWLS_DRIVE_C"] = demo;
  run.env["OWLS_KEYS"] = "\\r";
  run.env["OWLS_SCREEN"] = "none";
  run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.txt");
  run.cwd = demo + "/NODE1";
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string screen = ReadFile(board_.Path("screen.txt"));
  EXPECT_NE(screen.find("[NIGHTOWLS v1.5]"), std::string::npos) << screen;
  // The newest caller, at the top of the list.
  const std::string callers = ReadFile(demo + "/DATA/LASTCALL.DAT");
  ASSERT_GE(callers.size(), sizeof(CallerRecord));
  CallerRecord newest;
  std::memcpy(&newest, callers.data() + callers.size() - sizeof newest, sizeof newest);
  EXPECT_NE(screen.find(newest.UserName.Get().Str()), std::string::npos) << screen;
}

}  // namespace
}  // namespace owls::testing
