/*
 * Builds a throwaway board directory for tests and fills it with data files. The Make functions
 * give records with usable defaults, which a test may alter before the Write methods store their
 * bytes unchanged under the board's root. A test then either calls Enter, which points this
 * process at the board until the destructor puts things back, or passes Environment to a child
 * program. Boards entered one inside another must be destroyed in reverse order, since each
 * restores the state it found.
 */
#include "tests/support/board_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host/settings.h"

namespace owls::testing {

namespace fs = std::filesystem;

// Fields start at zero before the settings are copied in. The node is cut to one byte, so 256
// would be stored as 0.
CallerRecord MakeCaller(const CallerFields& setting) {
  CallerRecord r{};
  r.Node = static_cast<uint8_t>(setting.node);
  PutText(r.UserName, setting.name);
  PutText(r.Location, setting.location);
  PutText(r.LogonTime, setting.logon);
  PutText(r.LogoffTime, setting.logoff);
  PutText(r.ConnectRate, setting.rate);
  r.CallCount = setting.calls;
  r.PagedSysop = setting.paged;
  r.ScannedFiles = setting.scanned;
  r.CarrierLost = setting.carrier;
  r.HackedPasswords = setting.hacked;
  r.Uploads = setting.uploads;
  r.Downloads = setting.downloads;
  r.UploadBytes = setting.upload_bytes;
  r.DownloadBytes = setting.download_bytes;
  return r;
}

// Node 2 gets C:\NODE2 for both directories, which is the board's own NodeDir once drive C is
// mapped to its root.
NodeConfig MakeConfig(int node) {
  NodeConfig c{};
  std::string dir = "C:\\NODE" + std::to_string(node);
  PutText(c.DropFileDir, dir);
  PutText(c.CaptureDir, dir);
  c.ComPort = 1;
  c.StatusForeground = 15;
  c.StatusBackground = 1;
  c.ChatRequestForeground = 14;
  return c;
}

DropRecord MakeDrop() {
  DropRecord d{};
  PutText(d.UserName, "John Smith");
  PutText(d.UserDetail, "Oslo, Norway");
  PutText(d.ConferenceAccess, "abc");
  d.SecurityLevel = 50;
  d.TimeLeft = 3600;
  d.StatusLineOn = 1;
  d.CaptureOn = 0;
  PutText(d.Emulation, "ANS");
  d.LocalMode = 1;
  d.BaudRate = 38400;
  return d;
}

TempBoard::TempBoard(int node) : node_(node) {
  std::string pattern = (fs::temp_directory_path() / "owls-board-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The pattern is copied only now, because mkdtemp has just put the real name into it.
  root_ = pattern;
  fs::create_directories(NodeDir());
  fs::create_directories(Path("DATA"));
}

TempBoard::~TempBoard() {
  if (entered_) {
    // A destructor must not throw, and going on in the wrong directory would upset later tests, so
    // failure ends the process.
    if (chdir(old_cwd_.c_str()) != 0) std::abort();
    // The current settings are read afresh and only drive C is put back, so other changes made
    // since Enter survive.
    host::Settings s = host::CurrentSettings();
    s.drive['C' - 'A'] = old_drive_c_;
    host::SetCurrentSettings(s);
    if (had_system_) {
      setenv("SYSTEM", old_system_.c_str(), 1);
    } else {
      unsetenv("SYSTEM");
    }
  }
  // Read-only files and directories are removed all the same.
  std::error_code ec;
  // Each entry gets its owner rights before the iterator steps into it, so a locked directory can
  // be listed and emptied. Errors go to ec, which keeps the destructor from throwing.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TempBoard::NodeDir() const { return Path("NODE" + std::to_string(node_)); }

std::string TempBoard::Path(const std::string& relative) const { return root_ + "/" + relative; }

// The tool's result is returned unexamined, so the caller has to check that it succeeded.
ProgramResult TempBoard::LayOutDemo() const {
  ProgramRun lay;
  lay.args = {OWLS_BOARD_TOOL, "demo", root_};
  lay.env = CleanEnvironment();
  return RunProgram(lay);
}

std::string TempBoard::DropPath() const { return NodeDir() + "/TNDOOR." + std::to_string(node_); }

DropRecord TempBoard::ReadDrop() const {
  std::string bytes = ReadFile(DropPath());
  DropRecord d;
  // The size must match exactly before the copy, as a short file would make memcpy read past its
  // end.
  if (bytes.size() != sizeof d) {
    throw std::runtime_error(DropPath() + " holds " + std::to_string(bytes.size()) + " bytes");
  }
  std::memcpy(&d, bytes.data(), sizeof d);
  return d;
}

void TempBoard::RepeatCallers(size_t records) const {
  std::string callers = ReadBytes("DATA/LASTCALL.DAT");
  // Appending an empty string would make the loop below run forever.
  if (callers.empty()) throw std::runtime_error("no callers to repeat");
  std::string out;
  while (out.size() < records * sizeof(CallerRecord)) out += callers;
  // Whole copies overshoot: 3 callers repeated to 7 records grow to 9 and are cut back to 7.
  out.resize(records * sizeof(CallerRecord));
  WriteBytes("DATA/LASTCALL.DAT", out);
}

void TempBoard::WriteConfig(const NodeConfig& config) const {
  WriteBytes("CONFIG." + std::to_string(node_),
             std::string(reinterpret_cast<const char*>(&config), sizeof config));
}

void TempBoard::WriteDrop(const DropRecord& drop) const {
  WriteBytes("NODE" + std::to_string(node_) + "/TNDOOR." + std::to_string(node_),
             std::string(reinterpret_cast<const char*>(&drop), sizeof drop));
}

void TempBoard::WriteCallers(const std::vector<CallerRecord>& callers) const {
  WriteBytes("DATA/LASTCALL.DAT", std::string(reinterpret_cast<const char*>(callers.data()),
                                              callers.size() * sizeof(CallerRecord)));
}

void TempBoard::WriteBytes(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so testing it afterwards also catches a write that failed late.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Path(relative));
}

std::string TempBoard::ReadBytes(const std::string& relative) const {
  return ReadFile(Path(relative));
}

void TempBoard::Enter() {
  // Only the first call saves the old state; a second would otherwise save the board's own as the
  // one to restore. The flag is set before anything changes, so the destructor undoes the rest
  // even if chdir throws.
  if (!entered_) {
    old_cwd_ = fs::current_path().string();
    old_drive_c_ = host::CurrentSettings().drive['C' - 'A'];
    const char* system = std::getenv("SYSTEM");
    had_system_ = system != nullptr;
    if (had_system_) old_system_ = system;
    entered_ = true;
  }
  host::Settings s = host::CurrentSettings();
  s.drive['C' - 'A'] = root_;
  host::SetCurrentSettings(s);
  setenv("SYSTEM", "C:\\", 1);
  if (chdir(NodeDir().c_str()) != 0) throw std::runtime_error("cannot enter " + NodeDir());
}

std::map<std::string, std::string> TempBoard::Environment() const {
  std::map<std::string, std::string> env = CleanEnvironment();
  env["OWLS_DRIVE_C"] = root_;
  env["SYSTEM"] = "C:\\";
  return env;
}

}  // namespace owls::testing
