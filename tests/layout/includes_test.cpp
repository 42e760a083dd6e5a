// The house's arrows, read from the sources' includes: the emulated PC
// knows no host, the host sees the machine only through its interfaces,
// nothing above the platform reaches behind its face, only the wiring room
// knows both the machine and the host, and a reader finds where each face
// header is implemented.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = OWLS_SOURCE_DIR;

struct Include {
  std::string file;  // relative to the source root
  int line;
  std::string target;  // as written between the quotes
};

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h";
}

std::vector<Include> IncludesUnder(const std::string& dir) {
  std::vector<Include> out;
  if (!fs::is_directory(kSource / dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(kSource / dir)) {
    if (!e.is_regular_file() || !IsSource(e.path())) continue;
    std::ifstream in(e.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const size_t hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
      const size_t open = line.find('"'), close = line.find('"', open + 1);
      if (open == std::string::npos || close == std::string::npos) continue;
      out.push_back({fs::relative(e.path(), kSource).generic_string(), number,
                     line.substr(open + 1, close - open - 1)});
    }
  }
  return out;
}

bool Under(const std::string& target, const std::string& dir) { return target.rfind(dir, 0) == 0; }

TEST(Includes, TheEmulatedPcIncludesNothingOfTheHost) {
  for (const Include& i : IncludesUnder("platform/pc")) {
    EXPECT_FALSE(Under(i.target, "platform/host/")) << i.file << ":" << i.line << " " << i.target;
  }
}

// The host knows no UART register or machine record: it sees the machine
// only through what the machine declares for the outside.
TEST(Includes, TheHostSeesTheMachineOnlyThroughItsInterfaces) {
  const std::vector<std::string> interfaces = {"platform/pc/serial_line.h", "platform/pc/outside.h",
                                               "platform/pc/models.h", "platform/pc/signal_end.h"};
  for (const Include& i : IncludesUnder("platform/host")) {
    if (!Under(i.target, "platform/pc/")) continue;
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), i.target), interfaces.end())
        << i.file << ":" << i.line << " " << i.target;
  }
}

// The program's end runs the host's last steps as the wiring room gave them.
TEST(Includes, TheProgramsEndIncludesNothingOfTheHost) {
  for (const Include& i : IncludesUnder("platform")) {
    if (i.file != "platform/program.cpp" && i.file != "platform/program.h") continue;
    EXPECT_FALSE(Under(i.target, "platform/host/")) << i.file << ":" << i.line << " " << i.target;
  }
}

// Beside the face, start.cpp is the one room that knows both the emulated PC
// and the host.
TEST(Includes, OnlyTheWiringRoomKnowsBothThePcAndTheHost) {
  std::map<std::string, std::set<std::string>> sides;  // file -> "pc", "host"
  for (const Include& i : IncludesUnder("platform")) {
    if (i.file.find('/', std::string("platform/").size()) != std::string::npos) continue;
    if (Under(i.target, "platform/pc/")) sides[i.file].insert("pc");
    if (Under(i.target, "platform/host/")) sides[i.file].insert("host");
  }
  sides.erase("platform/start.cpp");
  for (const auto& [file, seen] : sides) EXPECT_LT(seen.size(), 2u) << file;
}

TEST(Includes, NothingAboveThePlatformIncludesWhatIsBehindItsFace) {
  for (const char* dir : {"bulletin", "door", "comm", "display"}) {
    for (const Include& i : IncludesUnder(dir)) {
      EXPECT_FALSE(Under(i.target, "platform/pc/") || Under(i.target, "platform/host/"))
          << i.file << ":" << i.line << " " << i.target;
    }
  }
}

// platform/x.h is implemented in platform/x.cpp, or its first line names
// the file that implements it (or says that it is all in the header).
TEST(Includes, EachFaceHeaderSaysWhereItIsImplemented) {
  for (const auto& e : fs::directory_iterator(kSource / "platform")) {
    if (!e.is_regular_file() || e.path().extension() != ".h") continue;
    fs::path same = e.path();
    same.replace_extension(".cpp");
    if (fs::is_regular_file(same)) continue;
    std::ifstream in(e.path());
    std::string first;
    std::getline(in, first);
    bool named = first.find("in this header") != std::string::npos;
    for (size_t at = first.find(".cpp"); !named && at != std::string::npos;
         at = first.find(".cpp", at + 1)) {
      const size_t start = first.find_last_of(" (", at) + 1;
      named = fs::is_regular_file(kSource / "platform" / first.substr(start, at + 4 - start));
    }
    EXPECT_TRUE(named) << e.path().filename().string() << ": " << first;
  }
}

}  // namespace
