#include "tools/owls_board/callers_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tools/common/callers_lock.h"

namespace owls::board {

namespace {

// One write may take only part of the bytes, so the rest is offered again. With n at 0 it succeeds
// at once, which makes no records an empty file.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= static_cast<size_t>(w);
  }
  return true;
}

// The mode a new file gets where no old one is: what creat would give.
mode_t NewFileMode() {
  // The mask can only be read by setting it. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new file's name is the file's own with this tail, whose X's mkostemp
// turns into letters and digits.
constexpr std::string_view kNewFileTail = ".XXXXXX";

// A new file's name as mkostemp makes it beside the file called base.
bool IsNewFileName(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kNewFileTail.size() || !name.starts_with(base) ||
      name[base.size()] != '.') {
    return false;
  }
  for (const char c : name.substr(base.size() + 1)) {
    if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Every writer makes its new file under the lock, so one found while the
// lock is held is what a writer killed on the way left: up to a whole file
// of records, which nothing else would ever remove. Only our own regular
// files; a link is never followed.
void RemoveLeftNewFiles(const std::string& dir, const std::string& base) {
  // "DIR/" names no file: ".bashrc" is not a new file of it.
  if (base.empty() || base == "." || base == "..") return;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;  // then mkostemp says why
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    struct stat st;
    if (IsNewFileName(e->d_name, base) && fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
      unlinkat(dfd, e->d_name, 0);
    }
  }
  closedir(d);
}

// The steps under the lock; errno tells why one failed.
const char* Replace(const std::string& path, const std::vector<CallerRecord>& records) {
  const std::filesystem::path name(path);
  const std::string dir =
      name.parent_path().empty() ? std::string(".") : name.parent_path().string();
  RemoveLeftNewFiles(dir, name.filename().string());
  struct stat old;
  const mode_t mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : NewFileMode();
  std::string temp = path + std::string(kNewFileTail);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot make a new file beside it";
  const auto* bytes = reinterpret_cast<const char*>(records.data());
  bool written = fchmod(fd, mode) == 0 &&
                 WriteAll(fd, bytes, records.size() * sizeof(CallerRecord)) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  const char* failed = !written ? "cannot write the new file"
                       : rename(temp.c_str(), path.c_str()) != 0
                           ? "cannot put the new file in its place"
                           : nullptr;
  if (failed) {
    const int why = errno;
    unlink(temp.c_str());
    errno = why;
    return failed;
  }
  // The rename lasts only once the directory is on disk too.
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) fsync(dfd), close(dfd);
  return nullptr;
}

}  // namespace

bool ReplaceCallersFile(const std::string& path, const std::vector<CallerRecord>& records,
                        std::string& error) {
  const int lock = owls::tools::LockCallersFile(path, error);
  if (lock < 0) return false;
  const char* failed = Replace(path, records);
  if (failed) error = path + ": " + failed + ": " + std::strerror(errno);
  close(lock);
  return failed == nullptr;
}

}  // namespace owls::board
