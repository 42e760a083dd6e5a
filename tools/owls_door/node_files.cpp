#include "tools/owls_door/node_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/common/board_templates.h"

namespace owls::door_tool {

namespace {

template <int Size>
// The whole slot: nothing of the template's text stays behind it.
void Put(TextSlot<Size>& slot, const std::string& s) {
  slot = {};
  slot.Put(Text(std::string_view(s)));
}

// `missing` is said after the reason when the file cannot be opened.
bool ReadRecord(const std::string& path, void* record, size_t size, const std::string& missing,
                std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno) + missing;
    return false;
  }
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, static_cast<char*>(record) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got < size) {
    error = path + ": shorter than one record (" + std::to_string(got) + " of " +
            std::to_string(size) + " bytes)";
    return false;
  }
  return true;
}

bool WriteAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  // The process id keeps two launchers from writing the same temporary file, and the same
  // directory keeps the rename within one file system.
  const std::string beside = path + "." + std::to_string(getpid()) + ".new";
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = beside + ": " + std::strerror(errno);
    return false;
  }
  size_t put = 0;
  int failure = 0;
  while (put < size && failure == 0) {
    const ssize_t n = write(fd, static_cast<const char*>(data) + put, size - put);
    if (n > 0)
      put += static_cast<size_t>(n);
    else if (n == 0)
      failure = ENOSPC;
    else if (errno != EINTR)
      failure = errno;
  }
  // A delayed write error may surface only at close; an earlier failure keeps its own code.
  if (close(fd) != 0 && failure == 0) failure = errno;
  // A rename over an existing file makes ext4 write the data out at once
  // (about a millisecond a file). The node's lock keeps every reader of the
  // name away, so the old one goes first.
  if (failure == 0 && unlink(path.c_str()) != 0 && errno != ENOENT) failure = errno;
  if (failure == 0 && rename(beside.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    error = path + ": " + std::strerror(failure);
    unlink(beside.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MakeNodeDir(const std::string& board, int node, std::string& dir, std::string& error) {
  dir = board + "/NODE" + std::to_string(node);
  // An existing name counts as success, so a node can be used again; only the last level is made,
  // and the board itself must exist.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

NodeConfig NodeConfigFor(const NodeConfig& config_template, int node) {
  NodeConfig c = config_template;
  const std::string dir = "C:\\NODE" + std::to_string(node);
  Put(c.DropFileDir, dir);
  Put(c.CaptureDir, dir);
  c.ComPort = 1;
  return c;
}

DropRecord DropRecordFor(const DropRecord& drop_template, const BoardDrop* drop) {
  DropRecord d = drop_template;
  d.LocalMode = 0;
  // A call that has only begun; the template may be a drop file written
  // back after a carrier loss.
  d.CarrierLost = 0;
  int32_t baud = d.BaudRate;
  if (drop != nullptr) {
    Put(d.UserName, drop->name);
    Put(d.UserDetail, drop->location);
    if (drop->security >= 0) d.SecurityLevel = static_cast<uint8_t>(drop->security);
    if (drop->seconds_left >= 0) d.TimeLeft = drop->seconds_left;
    if (drop->ansi >= 0) Put(d.Emulation, drop->ansi != 0 ? "ANS" : "ASC");
    if (drop->baud >= 0) baud = drop->baud;
    if (drop->uploads >= 0) d.UploadCount = drop->uploads;
    if (drop->downloads >= 0) d.DownloadCount = drop->downloads;
    if (drop->upload_kb >= 0) d.UploadAmount = drop->upload_kb;
    if (drop->download_kb >= 0) d.DownloadAmount = drop->download_kb;
  }
  // What the emulated UART can be set to; a telnet board's 0 among others.
  d.BaudRate = baud >= 300 && baud <= 115200 ? baud : 38400;
  return d;
}

bool ReadNodeDrop(const std::string& node_dir, int node, DropRecord& drop, std::string& error) {
  return ReadRecord(node_dir + "/TNDOOR." + std::to_string(node), &drop, sizeof drop, "", error);
}

bool LayNodeFiles(const std::string& board, const std::string& node_dir, int node,
                  const BoardDrop* drop, DropRecord& laid, std::string& error) {
  NodeConfig config_template;
  DropRecord drop_template;
  const std::string missing = " (lay the board out with owls-board init)";
  if (!ReadRecord(board + "/" + tools::kConfigTemplate, &config_template, sizeof config_template,
                  missing, error) ||
      !ReadRecord(board + "/" + tools::kDropTemplate, &drop_template, sizeof drop_template, missing,
                  error)) {
    return false;
  }
  const std::string n = std::to_string(node);
  const NodeConfig config = NodeConfigFor(config_template, node);
  laid = DropRecordFor(drop_template, drop);
  return WriteAtomically(board + "/CONFIG." + n, &config, sizeof config, error) &&
         WriteAtomically(node_dir + "/TNDOOR." + n, &laid, sizeof laid, error);
}

}  // namespace owls::door_tool
