// The man pages as the build makes them from their scdoc sources: each
// renders without a warning and has the sections a reader looks for, and
// owls(1) names the same settings and exit codes as README.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// The text from the line that starts with `heading` to the next heading
// that starts the same way (its first character: "#" or "## ").
std::string Section(const std::string& text, const std::string& heading, const std::string& next) {
  size_t from = text.find("\n" + heading + "\n");
  if (from == std::string::npos) return "";
  from += heading.size() + 2;
  const size_t to = text.find("\n" + next, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

TEST(ManPages, EachRendersWithoutWarningsAndHasItsSections) {
  const std::vector<std::string> every = {"NAME",  "SYNOPSIS", "DESCRIPTION", "EXIT STATUS",
                                          "FILES", "EXAMPLES", "SEE ALSO"};
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(std::string(OWLS_SOURCE_DIR) + "/man")) {
    const std::string name = entry.path().stem();  // owls.1
    SCOPED_TRACE(name);
    ++pages;
    const std::string page = std::string(OWLS_MAN_DIR) + "/" + name;
    ASSERT_TRUE(fs::exists(page));
    ProgramRun groff;
    groff.args = {FindProgram("groff"), "-k", "-man", "-Tutf8", "-ww", "-z", page};
    groff.env = CleanEnvironment();
    ProgramResult r = RunProgram(groff);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string roff = ReadFile(page);
    std::vector<std::string> sections = every;
    if (name == "owls.1") sections.insert(sections.end(), {"ENVIRONMENT", "SIGNALS", "SYSOP KEYS"});
    for (const std::string& section : sections) {
      EXPECT_NE(roff.find("\n.SH " + section + "\n"), std::string::npos) << section;
    }
  }
  EXPECT_GE(pages, 2);
}

// What a reader sees: no scdoc markup left as text (an underscore or an
// asterisk that did not become a font, as "_n_" does inside a word), and
// the date the newest packaging/changelog entry gives, the same on every
// build.
TEST(ManPages, ShowNoMarkupAndTheChangelogsDate) {
  const std::string changelog = ReadFile(std::string(OWLS_SOURCE_DIR) + "/packaging/changelog");
  std::smatch day;
  ASSERT_TRUE(std::regex_search(changelog, day,
                                std::regex("\n -- [^\n]*>  [A-Z][a-z]{2}, ([0-9]{1,2}) "
                                           "([A-Z][a-z]{2}) ([0-9]{4}) ")))
      << changelog;
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t month = months.find(day[2].str());
  ASSERT_NE(month, std::string::npos);
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  const std::string expected = day[3].str() + "-" + two(static_cast<int>(month / 3 + 1)) + "-" +
                               two(std::stoi(day[1].str()));

  const std::regex leaked("_[a-z][a-z0-9.]*_|[A-Za-z]\\*|\\*[A-Za-z_]");
  for (const auto& entry : fs::directory_iterator(std::string(OWLS_SOURCE_DIR) + "/man")) {
    const std::string name = entry.path().stem();  // owls.1
    SCOPED_TRACE(name);
    const std::string page = std::string(OWLS_MAN_DIR) + "/" + name;
    std::smatch title;
    const std::string roff = ReadFile(page);
    ASSERT_TRUE(
        std::regex_search(roff, title, std::regex("\n\\.TH \"[^\"]*\" \"1\" \"([^\"]*)\"")));
    EXPECT_EQ(title[1].str(), expected);

    ProgramRun groff;
    groff.args = {FindProgram("groff"), "-man", "-Tutf8", "-P-cbou", page};
    groff.env = CleanEnvironment();
    const ProgramResult text = RunProgram(groff);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(std::regex_search(line, leaked)) << line;
    }
  }
}

// The settings are the OWLS_ names of README's settings tables and of the
// man page's ENVIRONMENT entries; the exit codes the numbers of README's
// exit-code paragraph and the man page's EXIT STATUS.
TEST(ManPages, OwlsAndReadmeNameTheSameSettingsAndExitCodes) {
  const std::string readme = ReadFile(std::string(OWLS_SOURCE_DIR) + "/README.md");
  const std::string man = ReadFile(std::string(OWLS_SOURCE_DIR) + "/man/owls.1.scd");

  std::string readme_rows;
  const std::string settings = Section(readme, "## Settings", "## ");
  for (const std::string& row : Matches(settings, "(?:^|\n)(\\| `OWLS_[^|]*)\\|")) {
    readme_rows += row + "\n";
  }
  std::string man_entries;
  for (const std::string& entry :
       Matches(Section(man, "# ENVIRONMENT", "# "), "\n(\\*OWLS_[^\n]*)")) {
    man_entries += entry + "\n";
  }
  const std::set<std::string> readme_names = Matches(readme_rows, "(OWLS_[A-Z0-9_]+)");
  EXPECT_GE(readme_names.size(), 9u) << settings;
  EXPECT_EQ(Matches(man_entries, "(OWLS_[A-Z0-9_]+)"), readme_names);

  const size_t at = readme.find("Exit codes:");
  ASSERT_NE(at, std::string::npos);
  const std::string paragraph = readme.substr(at, readme.find("\n\n", at) - at);
  const std::set<std::string> codes = Matches(paragraph, "\\b([0-9]+)\\b");
  EXPECT_TRUE(codes.count("0") && codes.count("1") && codes.count("143")) << paragraph;
  EXPECT_EQ(Matches(Section(man, "# EXIT STATUS", "# "), "\\*([0-9]+)\\*"), codes);
}

}  // namespace
}  // namespace owls::testing
