// README's fuzzing table names every target of fuzz/ and nothing else, so a
// target added or removed shows there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

TEST(FuzzTable, NamesEveryTargetOfFuzzAndOnlyThose) {
  std::set<std::string> targets;
  for (const auto& entry : fs::directory_iterator(std::string(OWLS_SOURCE_DIR) + "/fuzz")) {
    const std::string name = entry.path().filename();
    // Nine is the length of "_fuzz.cpp", so x_fuzz.cpp gives x.
    if (name.ends_with("_fuzz.cpp")) targets.insert(name.substr(0, name.size() - 9));
  }
  // Without this, no targets and no rows would compare equal and pass.
  ASSERT_FALSE(targets.empty());

  const std::string readme = ReadFile(std::string(OWLS_SOURCE_DIR) + "/README.md");
  const size_t from = readme.find("\n## Fuzzing\n");
  ASSERT_NE(from, std::string::npos);
  // The search starts one past the heading's own newline, or it would find this heading again.
  // When no section follows, the length is far too large and substr stops at the end.
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  std::set<std::string> rows;
  // The name must be in backquotes in the first column, which leaves out the table's heading and
  // rule.
  const std::regex row("\n\\| `([a-z0-9_]+)` \\|");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), row);
       it != std::sregex_iterator(); ++it) {
    rows.insert((*it)[1]);
  }
  EXPECT_EQ(rows, targets);
}

}  // namespace
}  // namespace owls::testing
