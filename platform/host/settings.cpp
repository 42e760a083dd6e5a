// The OWLS_* settings: read once from the environment, each checked, the
// first bad one reported on one line that names it.
#include "platform/host/settings.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host/log.h"
#include "platform/pc/outside.h"

// POSIX leaves this declaration to the program; LoadSettings walks the array to find misspelt
// names.
extern char** environ;

namespace owls::host {

namespace {

// Holds the defaults of Settings until SetCurrentSettings replaces it; LoadSettings does not touch
// it.
Settings g_current;

// A path that cannot be examined counts as no directory; stat follows symbolic links, so a link to
// a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory a path names its entry in.
std::string DirectoryOf(const std::string& path) {
  // "owls.sock" gives ".", "/owls.sock" gives "/" and "/run/owls/sock" gives "/run/owls".
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why somebody other than the user running OWLS or root could replace an
// entry in dir; empty when nobody could. In a sticky directory (like /tmp,
// mode 1777) nobody may rename or remove an entry they do not own, so one
// above the socket's own may be writable by anybody.
std::string OthersMayReplaceIn(const std::string& dir, bool sticky_will_do) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return "cannot look at " + dir + ": " + std::strerror(errno);
  if (st.st_uid != getuid() && st.st_uid != 0) return dir + " belongs to another user";
  if (sticky_will_do && (st.st_mode & S_ISVTX)) return "";
  if (st.st_mode & S_IWOTH) return dir + " is writable by others";
  if (st.st_mode & S_IWGRP) return dir + " is writable by its group";
  return "";
}

// Only the user running OWLS (or root) may create or replace a console's
// socket, or the console could be somebody else's: nobody else may write to
// its directory, nor rename that or any directory above it.
std::string ConsoleDirectoryFault(const std::string& dir) {
  std::string why = OthersMayReplaceIn(dir, false);
  if (!why.empty()) return why;
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) {
    return "cannot look at " + dir + ": " + std::strerror(errno);
  }
  for (std::string above = real; why.empty() && above != "/";) {
    above = DirectoryOf(above);
    why = OthersMayReplaceIn(above, true);
  }
  return why;
}

bool ParseScreenSocket(const std::string& path, Settings& s, std::string& why) {
  const std::string dir = DirectoryOf(path);
  if (path.empty() || path.back() == '/') {
    why = "wants the socket's path after socket:";
  } else if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    why = "longer than a socket's path may be";
  } else if (!IsDirectory(dir)) {
    why = "no directory " + dir;
  } else {
    why = ConsoleDirectoryFault(dir);
  }
  if (!why.empty()) return false;
  s.screen = Settings::Screen::kSocket;
  s.screen_socket = path;
  return true;
}

// Screen::kAuto has no spelling here; it is what remains when OWLS_SCREEN is unset or empty.
bool ParseScreen(std::string_view v, Settings& s, std::string& why) {
  if (v.starts_with("socket:")) return ParseScreenSocket(std::string(v.substr(7)), s, why);
  if (v == "tty") {
    s.screen = Settings::Screen::kTty;
  } else if (v == "none") {
    s.screen = Settings::Screen::kNone;
  } else {
    why = "must be tty, none or socket:PATH";
    return false;
  }
  return true;
}

bool ParseLog(std::string_view v, Settings& s, std::string& why) {
  std::string path(v);
  // back() is defined because LoadSettings passes no empty value to a parser.
  if (path.back() == '/' || IsDirectory(path)) {
    why = "names a directory, not a file";
    return false;
  }
  s.log = path;
  return true;
}

bool ParseScreenDump(std::string_view v, Settings& s, std::string& why) {
  std::string path(v);
  std::string dir = DirectoryOf(path);
  if (path.back() == '/' || IsDirectory(path)) {
    why = "names a directory, not a file";
    return false;
  }
  // A missing directory is refused at load; ParseLog has no such test and leaves that failure to
  // OpenLog.
  if (!IsDirectory(dir)) {
    why = "no directory " + dir;
    return false;
  }
  s.screen_dump = path;
  return true;
}

bool ParseVideo(std::string_view v, Settings& s, std::string& why) {
  static constexpr struct {
    std::string_view name;
    Video video;
  } kAdapters[] = {{"vga", Video::kVga},   {"ega", Video::kEga}, {"ega-mono", Video::kEgaMono},
                   {"mcga", Video::kMcga}, {"cga", Video::kCga}, {"mono", Video::kMono}};
  for (const auto& a : kAdapters) {
    if (v == a.name) {
      s.video = a.video;
      return true;
    }
  }
  why = "must be vga, ega, ega-mono, mcga, cga or mono";
  return false;
}

// Reads s.video, so ParseVideo must have run on the same Settings; with OWLS_VIDEO unset the
// default VGA allows all three heights. MCGA, CGA and mono take 25 alone.
bool ParseRows(std::string_view v, Settings& s, std::string& why) {
  if (v == "25") {
    s.rows = 25;
    return true;
  }
  bool ega = s.video == Video::kEga || s.video == Video::kEgaMono;
  if (v == "43") {
    if (s.video != Video::kVga && !ega) {
      why = "43 rows need an EGA or VGA (OWLS_VIDEO)";
      return false;
    }
    s.rows = 43;
    return true;
  }
  if (v == "50") {
    if (s.video != Video::kVga) {
      why = "50 rows need a VGA (OWLS_VIDEO)";
      return false;
    }
    s.rows = 50;
    return true;
  }
  why = "must be 25, 43 or 50";
  return false;
}

// A rate as a sysop would write it: 0.05, 988.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// HH:MM:SS, hours 0-23; digits only, so no part is negative.
bool ParseTimeOfDay(std::string_view v, uint32_t& seconds) {
  const unsigned long limits[3] = {23, 59, 59};
  unsigned long total = 0;
  for (int part = 0; part < 3; ++part) {
    // The last part takes all that is left, so a fourth part, as in 12:00:00:00, makes it longer
    // than two characters and fails. One digit is enough: 7:5:0 is accepted.
    size_t end = part < 2 ? v.find(':') : v.size();
    if (end == std::string_view::npos || end == 0 || end > 2) return false;
    unsigned long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + end, n);
    // Comparing p with the part's end refuses trailing characters such as "1x", which from_chars
    // would otherwise read as 1.
    if (ec != std::errc() || p != v.data() + end || n > limits[part]) return false;
    // 01:02:03 runs through 1, 62 and 3723.
    total = total * 60 + n;
    v.remove_prefix(part < 2 ? end + 1 : end);
  }
  seconds = static_cast<uint32_t>(total);
  return true;
}

bool ParseClock(std::string_view v, Settings& s, std::string& why) {
  bool rate_set = false;
  while (true) {
    size_t comma = v.find(',');
    std::string_view item = v.substr(0, comma);
    if (item.starts_with("start=")) {
      if (s.clock_start_set) {
        why = "start given twice";
        return false;
      }
      if (!ParseTimeOfDay(item.substr(6), s.clock_start_seconds)) {
        why = "start must be a time of day HH:MM:SS";
        return false;
      }
      s.clock_start_set = true;
    } else if (item.starts_with("rate=")) {
      std::string number(item.substr(5));
      char* end = nullptr;
      double rate = number.empty() || std::isspace(static_cast<unsigned char>(number[0]))
                        ? 0
                        : std::strtod(number.c_str(), &end);
      if (rate_set) {
        why = "rate given twice";
        return false;
      }
      // NaN fails both comparisons.
      if (end == nullptr || *end != '\0' ||
          !(rate >= pc::kMinClockRate && rate <= pc::kMaxClockRate)) {
        why = "rate must be a number between " + Number(pc::kMinClockRate) + " and " +
              Number(pc::kMaxClockRate);
        return false;
      }
      s.clock_rate = rate;
      rate_set = true;
    } else {
      why = "wants start=HH:MM:SS and/or rate=N, separated by commas";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    v.remove_prefix(comma + 1);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The keys as typed: \r Enter, \n, \t, \e Esc, \b, \\ and \xHH any byte; an
// extended key is \x00 followed by its scan code.
bool ParseKeys(std::string_view v, Settings& s, std::string& why) {
  std::string keys;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      keys += v[i];
      continue;
    }
    // Steps onto the character after the backslash. At the end of the value c becomes NUL and
    // falls to the default case, where i tells a lone backslash from an unknown escape.
    char c = ++i < v.size() ? v[i] : '\0';
    switch (c) {
      case 'r':
        keys += '\r';
        break;
      case 'n':
        keys += '\n';
        break;
      case 't':
        keys += '\t';
        break;
      case 'e':
        keys += '\x1b';
        break;
      case 'b':
        keys += '\b';
        break;
      case '\\':
        keys += '\\';
        break;
      case 'x': {
        // \x1B gives 1 and 11, so 1 * 16 + 11 = 27. A digit past the end counts as -1, like a
        // wrong one.
        int high = i + 1 < v.size() ? HexDigit(v[i + 1]) : -1;
        int low = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
        if (high < 0 || low < 0) {
          why = "\\x wants two hexadecimal digits";
          return false;
        }
        keys += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step then leaves the last of them.
        i += 2;
        break;
      }
      default:
        why = i < v.size() ? "unknown escape \\" + std::string(1, c)
                           : std::string("a lone \\ at the end (write \\\\)");
        return false;
    }
  }
  // An extended key is two bytes; a NUL with no scan code after it is not one.
  for (size_t i = 0; i < keys.size(); ++i) {
    // The inner ++i passes over the scan code, so a zero there does not start another key:
    // \x00\x00 is one whole key, while \x00\x00\x00 fails at its third byte.
    if (keys[i] == '\0' && ++i == keys.size()) {
      why = "\\x00 at the end wants a scan code after it";
      return false;
    }
  }
  s.keys = keys;
  return true;
}

bool ParseIdle(std::string_view v, Settings& s, std::string& why) {
  if (v == "sleep" || v == "spin") {
    s.idle_sleep = v == "sleep";
    return true;
  }
  why = "must be sleep or spin";
  return false;
}

}  // namespace

// Fills a local copy and assigns it to out at the very end, so a failure leaves out as it was.
// With several bad values, the one reported is the first in the order of the checks below, not in
// the environment's order.
bool LoadSettings(Settings& out, std::string& error) {
  Settings s;
  // Every name this program knows, so that a misspelt one stops it.
  std::string known = " ";
  // The name is recorded before its value is looked at, so a known name that is unset or empty is
  // not taken for a misspelling. An empty value counts as unset and keeps the default.
  auto check = [&](const std::string& name, auto&& parse) {
    known += name + " ";
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') return true;
    std::string why;
    if (parse(std::string_view(value), why)) return true;
    error = name + ": " + OneLine(value) + ": " + OneLine(why);  // a reason may quote the value
    return false;
  };
  for (int n = 0; n < 8; ++n) {
    if (!check("OWLS_COM" + std::to_string(n + 1), [&](std::string_view v, std::string& why) {
          return ParseLineSetting(v, s.com[n], why);
        })) {
      return false;
    }
  }
  using Parser = bool (*)(std::string_view, Settings&, std::string&);
  // The inner lambda copies parse because it outlives this call's parameter, while s is held by
  // reference so that all parsers fill the same Settings.
  auto with = [&](Parser parse) {
    return [&s, parse](std::string_view v, std::string& why) { return parse(v, s, why); };
  };
  if (!check("OWLS_SCREEN", with(ParseScreen)) ||
      !check("OWLS_SCREEN_DUMP", with(ParseScreenDump)) || !check("OWLS_LOG", with(ParseLog))) {
    return false;
  }
  // Starting at C keeps OWLS_DRIVE_A and OWLS_DRIVE_B out of the known names, so setting either
  // ends as an unknown setting. Drive C lands in s.drive[2].
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    if (!check(std::string("OWLS_DRIVE_") + drive, [&](std::string_view v, std::string& why) {
          if (!IsDirectory(std::string(v))) {
            why = "not an existing directory";
            return false;
          }
          s.drive[drive - 'A'] = std::string(v);
          return true;
        })) {
      return false;
    }
  }
  // The adapter before the rows, which depend on it.
  if (!check("OWLS_VIDEO", with(ParseVideo)) || !check("OWLS_ROWS", with(ParseRows)) ||
      !check("OWLS_CLOCK", with(ParseClock)) || !check("OWLS_KEYS", with(ParseKeys)) ||
      !check("OWLS_IDLE", with(ParseIdle))) {
    return false;
  }
  // Must follow every check, since known is complete only then. An unknown name is refused even
  // when its value is empty.
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    std::string_view entry(*env);
    if (!entry.starts_with("OWLS_")) continue;
    size_t eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    // The spaces on both sides force a whole-name match; without them OWLS_COM would be found
    // inside OWLS_COM1.
    if (known.find(" " + name + " ") == std::string::npos) {
      std::string_view value = eq == std::string_view::npos ? "" : entry.substr(eq + 1);
      error = OneLine(name) + ": " + OneLine(value) + ": unknown setting";
      return false;
    }
  }
  out = s;
  return true;
}

// Returns a reference to the shared object, so a later SetCurrentSettings shows through a
// reference already held.
const Settings& CurrentSettings() { return g_current; }

void SetCurrentSettings(const Settings& s) { g_current = s; }

}  // namespace owls::host
