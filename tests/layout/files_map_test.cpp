// FILES.md, the map of the code: every source file has its line, and every
// line names files that exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build defines the macro as a string. The tests read the source tree itself, so it must be
// present where they run.
const fs::path kSource = OWLS_SOURCE_DIR;

// "a/b.{h,cpp}" is a/b.h and a/b.cpp.
std::vector<std::string> Expand(const std::string& entry) {
  // An entry without both braces is returned as it stands; only the first pair is expanded.
  const size_t open = entry.find('{'), close = entry.find('}');
  if (open == std::string::npos || close == std::string::npos) return {entry};
  std::vector<std::string> out;
  const std::string head = entry.substr(0, open), tail = entry.substr(close + 1);
  // The added comma ends the last choice like the others: "h,cpp," gives "h" and then "cpp".
  std::string choices = entry.substr(open + 1, close - open - 1) + ",";
  for (size_t at = 0, comma; (comma = choices.find(',', at)) != std::string::npos; at = comma + 1) {
    out.push_back(head + choices.substr(at, comma - at) + tail);
  }
  return out;
}

// The files a line is about: the names in backquotes before its dash.
std::set<std::string> Entries() {
  // If the map cannot be opened the set stays empty, which the first test reports.
  std::ifstream map(kSource / "FILES.md");
  std::set<std::string> entries;
  for (std::string line; std::getline(map, line);) {
    if (line.rfind("- `", 0) != 0) continue;
    // Names in the description after the dash are not entries. A line without a dash is searched
    // to its end.
    const std::string names = line.substr(0, line.find(" — "));
    for (size_t open = names.find('`'); open != std::string::npos;) {
      const size_t close = names.find('`', open + 1);
      if (close == std::string::npos) break;
      for (const std::string& f : Expand(names.substr(open + 1, close - open - 1))) {
        entries.insert(f);
      }
      open = names.find('`', close + 1);
    }
  }
  return entries;
}

TEST(FilesMap, EveryLineNamesAFileThatExists) {
  const std::set<std::string> entries = Entries();
  // With no entries the loop below would pass without checking anything.
  ASSERT_FALSE(entries.empty()) << "FILES.md has no lines";
  for (const std::string& f : entries) EXPECT_TRUE(fs::is_regular_file(kSource / f)) << f;
}

TEST(FilesMap, EverySourceFileHasALine) {
  const std::set<std::string> entries = Entries();
  for (const char* dir : {"bulletin", "door", "comm", "display", "platform", "tools", "tests",
                          "bench", "packaging", "fuzz"}) {
    // A directory that is absent is skipped, as iterating over it would throw.
    if (!fs::is_directory(kSource / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kSource / dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".sh")) continue;
      // Made relative, with forward slashes, to match the way FILES.md writes its names.
      const std::string f = fs::relative(e.path(), kSource).generic_string();
      EXPECT_TRUE(entries.count(f)) << f << " has no line in FILES.md";
    }
  }
}

}  // namespace
