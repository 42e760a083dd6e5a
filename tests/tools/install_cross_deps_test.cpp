// tools/install-cross-deps.sh with dpkg, dpkg-query, apt-cache, apt-get and
// id replaced by stubs on PATH that play the package database and the mirror
// and say how they were called: which versions it asks apt-get for, so that
// every copy of a multiarch library is at one version on every architecture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/board_fixture.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// The package database: "NAME ARCH STATUS MULTI-ARCH VERSION SOURCE" a line.
// The mirror: "NAME ARCH VERSION" a line, each package's newest first.
// dpkg-query fills the fields of its format from the database.
const char kDpkgQuery[] = R"(f=; pkgs=
for a; do case $a in -W) ;; -f=*) f=${a#-f=} ;; *) pkgs="$pkgs $a" ;; esac; done
show() { awk -v f="$f" -v want="$1" '{
  if (want != "" && $1 ":" $2 != want) next
  o = f; gsub(/\\n/, "\n", o)
  gsub(/\$\{db:Status-Status\}/, $3, o); gsub(/\$\{Multi-Arch\}/, $4, o)
  gsub(/\$\{Version\}/, $5, o); gsub(/\$\{source:Package\}/, $6, o)
  gsub(/\$\{Package\}/, $1, o); gsub(/\$\{Architecture\}/, $2, o)
  printf "%s", o; found = 1 } END { exit !found }' "$DB"; }
[ -z "$pkgs" ] && { show ""; exit 0; }
for p in $pkgs; do case $p in *:*) ;; *) p=$p:amd64 ;; esac; show "$p" || exit 1; done
)";

// madison takes NAME or NAME:ARCH: the argument is split at the colon, and without one the lines
// of every architecture match. Each match comes out as " libssl3 | 3.0.22 | mirror" in the order
// of the mirror file, which is what keeps the newest first. depends ignores the package it is
// asked about and prints the closure file as it stands.
const char kAptCache[] = R"(case $1 in
madison) awk -v p="$2" 'BEGIN { n = p; a = ""; if (i = index(p, ":")) { n = substr(p, 1, i - 1); a = substr(p, i + 1) } }
  $1 == n && (a == "" || $2 == a) {print " " n " | " $3 " | mirror"}' "$MIRROR" ;;
depends) cat "$CLOSURE" ;;
esac
)";

// Every test has its own board_, holding the stubs, the files they read and the calls file
// apt-get's stub writes. A test writes the data first, then calls Run, then looks at Install or
// the calls file.
class InstallCrossDeps : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(board_.Path("stubs"));
    // This machine is amd64 with two foreign architectures, so a library can have a third copy,
    // arm64's, besides this machine's and the target's.
    Stub("dpkg", R"(case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) printf 'arm64\ns390x\n' ;;
esac
)");
    Stub("dpkg-query", kDpkgQuery);
    Stub("apt-cache", kAptCache);
    // Succeeds without changing the database, so a test sees what was asked for and not its
    // effect. Calls append, one line each.
    Stub("apt-get", "echo \"apt-get $*\" >>'" + board_.Path("calls") + "'\n");
    // Answers 0 whatever its arguments, so the script sees root whoever runs the test.
    Stub("id", "echo 0\n");
  }

  // The file needs both the shebang and the execute permission to run as a command under its bare
  // name.
  void Stub(const std::string& name, const std::string& body) const {
    board_.WriteBytes("stubs/" + name, "#!/bin/sh\n" + body);
    fs::permissions(board_.Path("stubs/" + name), fs::perms::owner_all);
  }

  // The cross toolchain and every target package installed but those named.
  void Database(const std::string& lines, const std::string& missing) const {
    std::string db = lines;
    for (const char* p : {"crossbuild-essential-s390x", "qemu-user-static"}) {
      db += std::string(p) + " amd64 installed foreign 1 " + p + "\n";
    }
    for (const char* p : {"libsqlite3-dev", "libgtest-dev", "libvterm-dev", "zlib1g-dev",
                          "libstdc++6", "libssl-dev", "libsodium-dev"}) {
      // missing is searched as text, so one string can name several packages; an empty one leaves
      // nothing out, because no name is found in it.
      if (missing.find(p) == std::string::npos) {
        db += std::string(p) + " s390x installed same 1 " + p + "\n";
      }
    }
    board_.WriteBytes("db", db);
  }

  ProgramResult Run() const {
    ProgramRun run;
    run.args = {std::string(OWLS_SOURCE_DIR) + "/tools/install-cross-deps.sh", "s390x"};
    run.env = CleanEnvironment();
    // The stubs' directory comes first so that they win over the real commands of the same names;
    // the system directories supply awk and cat, which the stubs themselves use.
    run.env["PATH"] = board_.Path("stubs") + ":/usr/bin:/bin";
    run.env["DB"] = board_.Path("db");
    run.env["MIRROR"] = board_.Path("mirror");
    run.env["CLOSURE"] = board_.Path("closure");
    return RunProgram(run);
  }

  // The first apt-get install line without its newline, or an empty string when apt-get was not
  // run or no call has install as its first argument.
  std::string Install() const {
    const std::string calls =
        fs::exists(board_.Path("calls")) ? ReadFile(board_.Path("calls")) : "";
    const size_t at = calls.find("apt-get install ");
    return at == std::string::npos ? "" : calls.substr(at, calls.find('\n', at) - at);
  }

  TempBoard board_;
};

// In the second case amd64 has u15 and u14 on the mirror and s390x only u14, so u14 is the newest
// they share; arm64 has u15 there too and must still follow. In the third, amd64 has only u15 and
// s390x only u14, which leaves nothing in common.
TEST_F(InstallCrossDeps, EveryCopyOfALibraryGetsOneVersionTheMirrorHasForEach) {
  const struct {
    const char* name;
    std::string installed, mirror;
    int exit_code;
    // A word without "=" must be asked for with no version, as " libssl-dev:s390x" is, and
    // libc-l10n carries no architecture because its copy is for all.
    std::vector<std::string> asked, not_asked;  // in apt-get install's words
    std::string said;
  } cases[] = {
      {"the version installed here is on the mirror for the target: it is kept",
       "libssl3 amd64 installed same 3.0.22 openssl\n",
       "libssl3 amd64 3.0.22\nlibssl3 amd64 3.0.20\nlibssl3 s390x 3.0.22\nlibssl3 s390x 3.0.20\n"
       "libssl-dev s390x 3.0.22\n",
       0,
       {"libssl3:s390x=3.0.22", "libssl3:amd64=3.0.22", " libssl-dev:s390x"},
       {"3.0.20"},
       ""},
      {"a security update the target lacks: this machine's copy, what was built with it and "
       "the other foreign copies go back to the version the two share",
       "libc6 amd64 installed same 2.36-u15 glibc\nlibc-bin amd64 installed foreign 2.36-u15 "
       "glibc\nlibc6 arm64 installed same 2.36-u15 glibc\nlibc6-i386 amd64 installed no 2.36-u15 "
       "glibc\nlibc-l10n all installed foreign 2.36-u15 glibc\n",
       "libc6 amd64 2.36-u15\nlibc6 amd64 2.36-u14\nlibc6 arm64 2.36-u15\nlibc6 arm64 2.36-u14\n"
       "libc6 s390x 2.36-u14\nlibc-bin amd64 2.36-u14\nlibc6-i386 amd64 2.36-u14\nlibc-l10n all "
       "2.36-u14\nlibssl-dev s390x 3.0.20\n",
       0,
       {"--no-remove", "--allow-downgrades", "libc6:amd64=2.36-u14", "libc6:s390x=2.36-u14",
        "libc6:arm64=2.36-u14", "libc-bin:amd64=2.36-u14", "libc6-i386:amd64=2.36-u14",
        "libc-l10n=2.36-u14"},
       {"u15"},
       "libc6 2.36-u15 has no s390x copy on the mirror: it goes to 2.36-u14"},
      {"no version on the mirror for both: it fails naming the library, installing nothing",
       "libc6 amd64 installed same 2.36-u15 glibc\n",
       "libc6 amd64 2.36-u15\nlibc6 s390x 2.36-u14\nlibssl-dev s390x 3.0.20\n",
       1,
       {},
       {},
       "libc6 2.36-u15 is installed for amd64, and no version of it is there for both amd64 and "
       "s390x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stub appends and the cases share one board, so an earlier case's install line would
    // otherwise be the one Install finds.
    fs::remove(board_.Path("calls"));
    // One target package is left out so that the script has something to install.
    Database(c.installed, "libssl-dev");
    board_.WriteBytes("mirror", c.mirror);
    // What the target's packages pull in, as apt-cache depends lists it.
    board_.WriteBytes("closure",
                      "libssl-dev:s390x\n  Depends: libssl3:s390x\nlibssl3:s390x\n"
                      "  Depends: libc6:s390x\nlibc6:s390x\n<libc-dev:s390x>\n");
    const ProgramResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    // An empty said is found at position 0, so the first case accepts any output.
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    const std::string install = Install();
    // A failing run must not have reached apt-get install, and a successful one must have.
    EXPECT_EQ(install.empty(), c.exit_code != 0) << install;
    for (const std::string& word : c.asked) {
      // The added blanks let the last word match and make each version match to its end:
      // "=2.36-u1" is not taken for "=2.36-u14".
      EXPECT_NE((install + " ").find(word + " "), std::string::npos) << word << "\n" << install;
    }
    for (const std::string& word : c.not_asked) {
      // Matched anywhere in the line, so "u15" rules out that version for every package at once.
      EXPECT_EQ(install.find(word), std::string::npos) << word << "\n" << install;
    }
  }
}

// With everything there, nothing is asked of apt.
TEST_F(InstallCrossDeps, NothingMissingRunsNoApt) {
  Database("", "");
  const ProgramResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The calls file first appears when the apt-get stub runs, so its absence shows that no call was
  // made.
  EXPECT_FALSE(fs::exists(board_.Path("calls")));
}

}  // namespace
}  // namespace owls::testing
