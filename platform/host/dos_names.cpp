#include "platform/host/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/host/settings.h"

namespace owls::host {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& entry) {
  if (dir.empty()) return entry;
  if (dir.back() == '/') return dir + entry;
  return dir + "/" + entry;
}

// The entry of dir that component names: itself when it exists, else the
// byte-wise smallest entry equal to it but for ASCII case. Empty when none.
std::string FindEntry(const std::string& dir, const std::string& component) {
  struct stat st;
  if (lstat(Join(dir, component).c_str(), &st) == 0) return component;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (SameIgnoringCase(entry, component) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ResolveDosName(const Text& name, std::string& path) {
  path.clear();
  std::string_view rest = name.View();
  if (rest.empty() || rest.find('\0') != std::string_view::npos) return kErrPathNotFound;

  // The base every component hangs from: a drive's root, or "" for the host's
  // current directory. A drive letter without a separator ("C:NAME") also
  // starts at the root: each drive's current directory is its root here.
  std::string base;
  bool rooted = false;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = AsciiLower(rest[0]);
    if (letter < 'a' || letter > 'z') return kErrPathNotFound;
    base = CurrentSettings().drive[letter - 'a'];
    if (base.empty()) return kErrPathNotFound;
    rest.remove_prefix(2);
    rooted = true;
  } else if (IsSeparator(rest[0])) {
    base = CurrentSettings().drive['c' - 'a'];
    if (base.empty()) base = "/";
    rooted = true;
  }

  std::vector<std::string> components;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i > start) components.emplace_back(rest.substr(start, i - start));
  }

  // Resolved entries below base; on a relative name leading ".." stay as they
  // are and climb from the current directory.
  std::vector<std::string> resolved;
  auto current = [&] {
    std::string p = base;
    for (const std::string& r : resolved) p = Join(p, r);
    return p;
  };
  for (size_t k = 0; k < components.size(); ++k) {
    const std::string& c = components[k];
    bool last = k + 1 == components.size();
    if (c == ".") continue;
    if (c == "..") {
      if (!resolved.empty() && resolved.back() != "..") {
        resolved.pop_back();
      } else if (rooted) {
        return kErrPathNotFound;
      } else {
        resolved.push_back(c);
      }
      if (!IsDirectory(current())) return kErrPathNotFound;
      continue;
    }
    std::string dir = current();
    std::string entry = FindEntry(dir, c);
    if (entry.empty()) {
      if (!last) return kErrPathNotFound;
      path = Join(dir, c);
      return kErrFileNotFound;
    }
    resolved.push_back(entry);
    if (!last && !IsDirectory(current())) return kErrPathNotFound;
  }
  path = current();
  if (path.empty()) path = ".";
  return 0;
}

}  // namespace owls::host
