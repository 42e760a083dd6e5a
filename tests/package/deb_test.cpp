// The Debian package as `make deb` builds it (make test builds it first):
// what it holds, what lintian says of it, and the demo board run from its
// unpacked binaries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/board_fixture.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

ProgramResult Tool(std::vector<std::string> args, double timeout_seconds = 60) {
  ProgramRun run;
  args[0] = FindProgram(args[0]);
  run.args = args;
  run.env = CleanEnvironment();
  run.timeout_seconds = timeout_seconds;
  return RunProgram(run);
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string arch = Trimmed(Tool({"dpkg", "--print-architecture"}).out);
    deb_ = std::string(OWLS_SOURCE_DIR) + "/build/owls_" + OWLS_VERSION + "_" + arch + ".deb";
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(deb_)) << deb_ << " is missing: build it with make deb";
    root_ = board_.Path("unpacked");
    ProgramResult r = Tool({"dpkg-deb", "-x", deb_, root_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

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
        "usr/lib/systemd/system/owls-telnet@.service",
        "usr/lib/systemd/system/owls-web.service"}) {
    EXPECT_TRUE(fs::is_regular_file(root_ + "/" + path)) << path;
  }
  ProgramResult changelog = Tool({"zcat", root_ + "/usr/share/doc/owls/changelog.gz"});
  EXPECT_TRUE(changelog.out.starts_with(std::string("owls (") + OWLS_VERSION + ")"))
      << changelog.out;
}

TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
  ProgramResult r = Tool({"lintian", "--fail-on", "error,warning", "--info", deb_}, 300);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST_F(Package, TheUnpackedBinariesRunTheDemoBoard) {
  ProgramResult laid = Tool({root_ + "/usr/bin/owls-board", "demo", board_.Root()});
  ASSERT_EQ(laid.exit_code, 0) << laid.err;
  ProgramRun run;
  run.args = {root_ + "/usr/bin/owls", "1", "10"};
  run.env = board_.Environment();
  run.env["OWLS_KEYS"] = "\\r";
  run.env["OWLS_SCREEN"] = "none";
  run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.txt");
  run.cwd = board_.NodeDir();
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string screen = ReadFile(board_.Path("screen.txt"));
  EXPECT_NE(screen.find("[NIGHTOWLS v1.5]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("The Lone Gunman"), std::string::npos) << screen;
}

}  // namespace
}  // namespace owls::testing
