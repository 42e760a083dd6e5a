// Every owls-* tool the build makes answers --help and --version alike: on
// standard output, nothing on standard error, exit code 0; the version is the
// project's. owls itself keeps its own command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Tools() {
  std::vector<std::string> tools;
  for (const auto& entry : fs::directory_iterator(OWLS_TOOLS_DIR)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("owls-") && entry.is_regular_file() &&
        access(entry.path().c_str(), X_OK) == 0) {
      tools.push_back(name);
    }
  }
  return tools;
}

TEST(HelpAndVersion, EveryToolAnswersBothOnStandardOutput) {
  const std::vector<std::string> tools = Tools();
  for (const char* expected : {"owls-board", "owls-door", "owls-sysop"}) {
    EXPECT_NE(std::find(tools.begin(), tools.end(), expected), tools.end()) << expected;
  }
  struct Case {
    const char* option;
    bool (*fits)(const std::string& tool, const std::string& out);
  };
  const Case cases[] = {
      {"--help", [](const std::string& tool,
                    const std::string& out) { return out.starts_with("usage: " + tool + " "); }},
      {"--version", [](const std::string& tool,
                       const std::string& out) { return out == tool + " " + OWLS_VERSION + "\n"; }},
  };
  for (const std::string& tool : tools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool + " " + c.option);
      ProgramRun run;
      run.args = {std::string(OWLS_RUN_DIR) + "/" + tool, c.option};
      run.env = CleanEnvironment();
      const ProgramResult r = RunProgram(run);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(c.fits(tool, r.out)) << r.out;
    }
  }
}

}  // namespace
}  // namespace owls::testing
