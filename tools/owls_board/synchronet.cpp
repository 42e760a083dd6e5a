#include "tools/owls_board/synchronet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/host/cp437.h"
#include "tools/common/board_text.h"
#include "tools/common/regular_file.h"

namespace owls::board {

namespace {

namespace fs = std::filesystem;

// The alias is cut off by width and not at a blank, as an alias may contain blanks itself.
constexpr size_t kAliasColumns = 25;
// A day's list or the logon list beyond this is read from its newest lines.
constexpr size_t kMostRead = 16 << 20;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes have to be compared first, since std::equal with three iterators would read past the
  // end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which bytes above 127 are where char is
           // signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of at most six digits, with an optional minus.
std::optional<int> Number(std::string_view s) {
  bool minus = !s.empty() && s[0] == '-';
  if (minus) s.remove_prefix(1);
  // Six digits keep v below a million, so the sum cannot overflow an int. The minus is not counted
  // among them, and a lone "-" is refused because nothing is left.
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), IsDigit)) return {};
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return minus ? -v : v;
}

// "HH:MM" as seconds since midnight.
std::optional<int> Clock(std::string_view s) {
  if (s.size() != 5 || s[2] != ':' || !IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[3]) ||
      !IsDigit(s[4])) {
    return {};
  }
  int hour = (s[0] - '0') * 10 + (s[1] - '0'), minute = (s[3] - '0') * 10 + (s[4] - '0');
  if (hour > 23 || minute > 59) return {};
  // "09:05" gives 9 * 3600 + 5 * 60 = 32700.
  return hour * 3600 + minute * 60;
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    // Blanks at the end of s leave i equal to start, and no empty word is added. The words are
    // views into s and live no longer than its text.
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// The seven counts after the times. Each is written in three columns, so two
// of them run together once one reaches 100: then the last six are taken
// three columns each and the rest is the minutes.
std::optional<std::vector<int>> Counts(std::string_view s) {
  std::vector<std::string_view> fields = Words(s);
  // Seven words mean that no two columns have run together, and the widths need not be looked at.
  if (fields.size() != 7) {
    s = Trim(s);
    // Six columns of three make 18 characters, and the minutes need at least one more.
    if (s.size() < 19) return {};
    fields.assign(1, Trim(s.substr(0, s.size() - 18)));
    // Cut from the end, so the minutes may have any width. "45  0  0  0  0100  2" has only six
    // words but 20 characters: the first two give 45, the rest 0, 0, 0, 0, 100 and 2.
    for (size_t at = s.size() - 18; at < s.size(); at += 3) fields.push_back(Trim(s.substr(at, 3)));
  }
  std::vector<int> counts;
  for (std::string_view f : fields) {
    std::optional<int> n = Number(f);
    if (!n) return {};
    counts.push_back(*n);
  }
  return counts;
}

// Reads the file, or its last kMostRead bytes from the first line start.
bool ReadTail(const fs::path& path, std::string& bytes, std::string& error) {
  struct stat st;
  const int fd = tools::OpenRegularFile(path.string(), st, error);
  if (fd < 0) return false;
  const off_t size = st.st_size;
  const off_t from = size > static_cast<off_t>(kMostRead) ? size - kMostRead : 0;
  bytes.assign(static_cast<size_t>(size - from), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, from + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;  // cut short while we read: keep what is there
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  if (from > 0) bytes.erase(0, std::min(bytes.size(), bytes.find('\n') + 1));
  return true;
}

// The lines of a text, CR LF or LF.
template <typename F>
void EachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    // A last line without a line break ends the loop here; otherwise end + 1 would wrap to 0 and
    // the same line would come again for ever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// A day of the lists by its name MMDDYY.lol, as YYYYMMDD (two-digit years
// from 70 on are 19YY); nothing for another name.
std::optional<int> ListDay(const std::string& name) {
  if (name.size() != 10 || !EqualNoCase(std::string_view(name).substr(6), ".lol")) return {};
  if (!std::all_of(name.begin(), name.begin() + 6, IsDigit)) return {};
  int month = std::stoi(name.substr(0, 2)), day = std::stoi(name.substr(2, 2));
  int year = std::stoi(name.substr(4, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  year += year >= 70 ? 1900 : 2000;
  // Year first, so the numbers sort as the days do, which the map in ImportSynchronet relies on.
  // "123199.lol" gives 19991231 and "010226.lol" gives 20260102.
  return year * 10000 + month * 100 + day;
}

// A CP437 line as UTF-8 for the JSON parser: each byte from 80h up as its
// glyph, the rest (JSON's own syntax among it) as it is.
std::string Cp437Lifted(std::string_view line) {
  std::string out;
  out.reserve(line.size() * 2);
  for (const char c : line) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += host::Cp437Glyph(byte);
    }
  }
  return out;
}

// A directory of main.ini's [dir], relative to ctrl/ as the board takes it;
// where it is not set (or there is no main.ini), the stock ../data/ of
// ctrl/: SBBS_DIR/data, also when there is no ctrl/.
fs::path BoardDir(const fs::path& sbbs, const std::string& ini, const char* key) {
  const std::optional<std::string> value = IniValue(ini, "dir", key);
  if (!value) return sbbs / "data";
  const fs::path p(*value);
  return p.is_absolute() ? p : sbbs / "ctrl" / p;
}

}  // namespace

std::optional<ImportedCall> ParseLogoffLine(std::string_view line) {
  if (line.size() <= kAliasColumns + 1 || line.size() > 256) return {};
  ImportedCall call;
  std::string_view alias = Trim(line.substr(0, kAliasColumns));
  if (alias.empty()) return {};
  std::string_view rest = line.substr(kAliasColumns);
  // The times are the first "HH:MM HH:MM"; node and connection come before.
  size_t at = 1;
  std::optional<int> logon, logoff;
  // Eleven characters are two times of five and the blank between them. The search starts at 1 so
  // that rest[at - 1] exists below.
  for (; at + 11 <= rest.size(); ++at) {
    if (rest[at + 5] != ' ') continue;
    logon = Clock(rest.substr(at, 5));
    logoff = Clock(rest.substr(at + 6, 5));
    if (logon && logoff) break;
  }
  // Without a match the last try may have left one of the two set, so both are tested.
  if (!logon || !logoff) return {};
  std::vector<std::string_view> head = Words(rest.substr(0, at));
  // One word is the node alone, two are node and connection. The blank before the time makes sure
  // that it starts a word of its own.
  if (head.empty() || head.size() > 2 || rest[at - 1] != ' ') return {};
  std::optional<int> node = Number(head[0]);
  std::optional<std::vector<int>> counts = Counts(rest.substr(at + 11));
  // The node has to fit in one byte, the range 0 to 255.
  if (!node || *node < 0 || *node > 255 || !counts) return {};
  call.name = tools::BoardText(alias);
  call.node = *node;
  if (head.size() == 2) call.rate = tools::BoardText(head[1]);
  call.logon = *logon;
  call.logoff = *logoff;
  // Counted from 0, the seven counts start with the minutes, which puts uploads at 5 and downloads
  // at 6; the others are checked but not kept.
  call.uploads = (*counts)[5];
  call.downloads = (*counts)[6];
  return call;
}

// Used both to fill Locations and to search it, on text that has been through BoardText, so the
// two sides agree. Only a to z change: an accented letter keeps its case and has to match exactly.
std::string LocationKey(std::string_view alias) {
  std::string key(alias);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

Locations ParseLogonLocations(std::string_view bytes) {
  Locations locations;
  std::string lifted;
  EachLine(bytes, [&](std::string_view line) {
    // A line is one write of one user's fields: a byte anywhere in it that
    // is not UTF-8 makes all of it CP437, also a text whose bytes happen to
    // form UTF-8.
    const bool cp437 = !tools::IsUtf8(line);
    if (cp437) line = lifted = Cp437Lifted(line);
    const auto doc = nlohmann::json::parse(line, nullptr, false);
    if (!doc.is_object()) return;
    const auto user = doc.find("user");
    if (user == doc.end() || !user->is_object()) return;
    const auto alias = user->find("alias"), location = user->find("location");
    if (alias == user->end() || location == user->end() || !alias->is_string() ||
        !location->is_string()) {
      return;
    }
    // The alias's bytes as the board wrote them, read as a logoff list's.
    const std::string& alias_text = alias->get_ref<const std::string&>();
    const std::string key =
        LocationKey(tools::BoardText(cp437 ? host::Utf8ToCp437(alias_text) : alias_text));
    locations[key] = tools::BoardText(location->get_ref<const std::string&>());
  });
  return locations;
}

std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key) {
  std::optional<std::string> value;
  bool inside = false;
  EachLine(text, [&](std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    if (line[0] == '[') {
      size_t end = line.find(']');
      // A header without "]" ends the section before it and opens none.
      inside = end != std::string_view::npos && EqualNoCase(Trim(line.substr(1, end - 1)), section);
      return;
    }
    size_t eq = line.find('=');
    // The first match is kept, even if the section or the key comes again. The line is split at
    // its first "=", so the value may contain others.
    if (inside && !value && eq != std::string_view::npos &&
        EqualNoCase(Trim(line.substr(0, eq)), key)) {
      value = std::string(Trim(line.substr(eq + 1)));
    }
  });
  return value;
}

bool ImportSynchronet(const std::string& sbbs_dir, size_t keep, std::vector<ImportedCall>& calls,
                      ImportTally& read, std::string& error) {
  const fs::path sbbs(sbbs_dir), main_ini = sbbs / "ctrl/main.ini";
  std::string ini;  // none: every directory where the board has it as it comes
  std::error_code ec;
  if (fs::exists(main_ini, ec) && !ReadTail(main_ini, ini, error)) return false;
  if (ec) {
    error = main_ini.string() + ": " + ec.message();
    return false;
  }
  const fs::path lists = BoardDir(sbbs, ini, "logs") / "logs";

  std::map<int, fs::path> days;  // oldest first
  for (fs::directory_iterator it(lists, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::optional<int> day = ListDay(it->path().filename().string())) {
      if (it->is_regular_file(ec)) days[*day] = it->path();
    }
  }
  if (ec) {
    error = lists.string() + ": " + ec.message();
    return false;
  }
  if (days.empty()) {
    error = lists.string() + ": no logoff list MMDDYY.lol (the board writes a day's list as its " +
            "first caller logs off)";
    return false;
  }

  std::vector<std::vector<ImportedCall>> newest_days;
  std::unordered_set<std::string> unplaced;  // the aliases still without a location
  for (auto day = days.rbegin(); day != days.rend() && read.calls < keep; ++day) {
    std::string text;
    if (!ReadTail(day->second, text, error)) return false;
    std::vector<ImportedCall>& list = newest_days.emplace_back();
    EachLine(text, [&](std::string_view line) {
      if (std::optional<ImportedCall> call = ParseLogoffLine(line)) {
        unplaced.insert(LocationKey(call->name));
        list.push_back(*call);
      }
    });
    read.calls += list.size();
  }
  read.sources = newest_days.size();

  // Today's logon list, then those the daily event renamed, newest first:
  // logon.0.jsonl is yesterday's. From the event to the day's first logon
  // there is no logon.jsonl.
  Locations locations;
  const fs::path data = BoardDir(sbbs, ini, "data");
  for (int n = -1; !unplaced.empty(); ++n) {
    const fs::path list =
        data / (n < 0 ? std::string("logon.jsonl") : "logon." + std::to_string(n) + ".jsonl");
    if (!fs::exists(list, ec)) {
      if (n < 0) continue;
      break;
    }
    std::string text;
    if (!ReadTail(list, text, error)) return false;
    for (auto& [key, where] : ParseLogonLocations(text)) {
      if (unplaced.erase(key) > 0) locations.emplace(key, std::move(where));
    }
  }
  for (auto day = newest_days.rbegin(); day != newest_days.rend(); ++day) {
    for (ImportedCall& call : *day) {
      const auto where = locations.find(LocationKey(call.name));
      if (where != locations.end()) call.location = where->second;
      calls.push_back(std::move(call));
    }
  }
  return true;
}

}  // namespace owls::board
