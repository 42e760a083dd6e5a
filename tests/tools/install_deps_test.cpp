// tools/install-deps.sh on a machine in use, with apt-get, dpkg-query, id and
// sleep replaced by stubs on PATH that play the package database and the
// locks and say how they were called: nothing of the real system is asked
// or changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

class InstallDeps : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Stubs());
    // The packages' states are lines "NAME ARCH STATE" in dpkg-states, one
    // for each architecture a package is there for; a package not named there
    // is unknown, as dpkg-query answers for one never seen. This machine is
    // an amd64.
    Stub("dpkg-query",
         "for p; do :; done\n"
         "states=$(sed -n \"s/^$p //p\" '" +
             Path("dpkg-states") +
             "')\n"
             "[ -n \"$states\" ] || exit 1\n"
             "printf '%s\\n' \"$states\"\n");
    Stub("dpkg", "echo amd64\n");
    // apt-get update fails, as under a held lock, as many times as
    // update-failures says.
    Stub("apt-get", "echo \"apt-get $*\" >>'" + Path("calls") +
                        "'\n"
                        "case \" $* \" in *' update '*)\n"
                        "  n=$(cat '" +
                        Path("update-failures") +
                        "' 2>/dev/null || echo 0)\n"
                        "  if [ \"$n\" -gt 0 ]; then\n"
                        "    echo $((n - 1)) >'" +
                        Path("update-failures") +
                        "'\n"
                        "    echo 'E: Could not get lock /var/lib/apt/lists/lock' >&2; exit 100\n"
                        "  fi;;\n"
                        "esac\n");
    Stub("id", "cat '" + Path("uid") + "'\n");
    Stub("sleep", "echo \"sleep $*\" >>'" + Path("calls") + "'\n");
    SetUid(0);
  }

  std::string Path(const std::string& name) const { return board_.Path(name); }
  std::string Stubs() const { return Path("stubs"); }
  void Stub(const std::string& name, const std::string& body) const {
    board_.WriteBytes("stubs/" + name, "#!/bin/sh\n" + body);
    fs::permissions(Stubs() + "/" + name, fs::perms::owner_all);
  }
  void SetUid(int uid) const { board_.WriteBytes("uid", std::to_string(uid) + "\n"); }
  // Every package the script would ask for in this state, each "STATE" for
  // this machine's architecture or "ARCH STATE" lines; the rest unknown.
  void States(const std::map<std::string, std::string>& states) const {
    std::string lines;
    for (const auto& [name, state] : states) {
      std::istringstream each(state.find(' ') == std::string::npos ? "amd64 " + state : state);
      for (std::string line; std::getline(each, line);) lines += name + " " + line + "\n";
    }
    board_.WriteBytes("dpkg-states", lines);
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    if (!fs::exists(Path("calls"))) return calls;
    std::istringstream in(ReadFile(Path("calls")));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  ProgramResult Run(const std::vector<std::string>& sets) const {
    ProgramRun run;
    run.args = {std::string(OWLS_SOURCE_DIR) + "/tools/install-deps.sh"};
    run.args.insert(run.args.end(), sets.begin(), sets.end());
    run.env = CleanEnvironment();
    run.env["PATH"] = Stubs() + ":/usr/bin:/bin";
    return RunProgram(run);
  }

  TempBoard board_;
};

// Asked as a user who may not install, with nothing installed, the script
// names every package of the sets it was given, and runs no apt-get.
TEST_F(InstallDeps, ReleaseAsksOnlyForTheReleaseBuildAndTestForTheToolchain) {
  States({});
  SetUid(1000);
  const ProgramResult release = Run({"release"});
  EXPECT_EQ(release.exit_code, 1);
  for (const char* needed : {"g++", "cmake", "ninja-build", "scdoc", "nlohmann-json3-dev"}) {
    EXPECT_NE(release.err.find(std::string(" ") + needed), std::string::npos) << needed;
  }
  for (const char* heavy : {"chromium", "clang", "libgtest-dev", "lintian", "tmux"}) {
    EXPECT_EQ(release.err.find(std::string(" ") + heavy), std::string::npos) << heavy;
  }
  const ProgramResult all = Run({});
  EXPECT_EQ(all.exit_code, 1);
  for (const char* each : {"g++", "dpkg-dev", "chromium", "clang", "lintian"}) {
    EXPECT_NE(all.err.find(std::string(" ") + each), std::string::npos) << each;
  }
  EXPECT_TRUE(Calls().empty()) << "apt-get is not run for a user who may not install";
}

// Installed means fully installed for this machine: a package removed but
// not purged, left half-installed, or there only for another architecture
// (a cross build's), is installed again; one for all architectures counts.
TEST_F(InstallDeps, APackageCountsOnlyWhenFullyInstalled) {
  const std::vector<std::string> release = {"g++",
                                            "cmake",
                                            "ninja-build",
                                            "pkg-config",
                                            "nlohmann-json3-dev",
                                            "libsqlite3-dev",
                                            "libbenchmark-dev",
                                            "scdoc",
                                            "libboost-dev",
                                            "libssl-dev",
                                            "libsodium-dev",
                                            "libvterm-dev"};
  std::map<std::string, std::string> states;
  for (const std::string& p : release) states[p] = "installed";
  States(states);
  ProgramResult r = Run({"release"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Calls().empty());

  states["scdoc"] = "config-files";
  states["cmake"] = "half-installed";
  states["libsqlite3-dev"] = "arm64 installed\ns390x installed";
  states["pkg-config"] = "arm64 installed\namd64 installed";
  states["nlohmann-json3-dev"] = "all installed";
  States(states);
  r = Run({"release"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find(" update"), std::string::npos) << calls[0];
  EXPECT_TRUE(calls[1].ends_with(" install -y --no-install-recommends cmake libsqlite3-dev scdoc"))
      << calls[1];
}

// A lock held by another apt: the package lists' makes the update fail and
// be tried again after a pause, a bounded number of times; dpkg's lock is
// waited for by apt-get itself, with a bound it is given.
TEST_F(InstallDeps, WaitsForAHeldLockAndGivesUpAfterBoundedTries) {
  States({});
  board_.WriteBytes("update-failures", "2\n");
  ProgramResult r = Run({"package"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 6u) << r.err;
  for (size_t i : {0u, 2u, 4u}) EXPECT_NE(calls[i].find(" update"), std::string::npos);
  for (size_t i : {1u, 3u}) EXPECT_TRUE(calls[i].starts_with("sleep ")) << calls[i];
  EXPECT_NE(calls[5].find(" install -y --no-install-recommends dpkg-dev"), std::string::npos);
  for (const std::string& call : calls) {
    if (!call.starts_with("apt-get")) continue;
    const size_t at = call.find("-o DPkg::Lock::Timeout=");
    ASSERT_NE(at, std::string::npos) << call;
    EXPECT_GT(std::stoi(call.substr(at + 23)), 0) << call;
  }

  fs::remove(Path("calls"));
  board_.WriteBytes("update-failures", "1000\n");
  r = Run({"package"});
  EXPECT_NE(r.exit_code, 0);
  calls = Calls();
  EXPECT_LT(calls.size(), 100u);
  for (const std::string& call : calls) EXPECT_EQ(call.find(" install"), std::string::npos);
  EXPECT_NE(r.err.find("apt-get update failed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace owls::testing
