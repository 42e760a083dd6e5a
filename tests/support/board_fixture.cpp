/*
 * Builds throwaway boards on disk for tests: record values, the files that hold them, and a
 * directory tree that serves as drive C:. Records are written as their raw memory and ReadDrop
 * copies bytes back the same way, so the files have exactly the layout of the structs. A TempBoard
 * makes its tree when constructed; a test then fills it with the demo tool or the Write methods,
 * and either calls Enter to point this process at it or hands Environment to a child. The
 * destructor undoes Enter before it deletes the tree.
 */
#include "tests/support/board_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host/settings.h"
#include "tools/common/imported_call.h"

namespace owls::testing {

namespace fs = std::filesystem;

// The record starts zeroed, so a field not set below is zero. The node is cut to one byte: 256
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

// Both directories follow the node number: node 2 gives C:\NODE2, which matches a TempBoard only
// if that was made for node 2 too.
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

namespace {

// Wraps the index round the table, so tables of different lengths can share one counter: index 13
// in the 13 nodes gives the first again. i must not be negative, since the cast to size_t would
// upset the wrap.
template <typename T, size_t N>
T Pick(const T (&table)[N], int i) {
  return table[static_cast<size_t>(i) % N];
}

}  // namespace

// Fields depend only on i and the running clock, so tests can rely on the same callers each time.
// The longest table has 21 entries, so 64 callers reach every entry of every table.
std::vector<CallerRecord> EdgeCaseCallers() {
  struct Name {
    const char* name;
    const char* location;
  };
  // Names of 16, 17, 25 and 30 characters and locations empty, of 19, 20 and
  // 37 characters among the ordinary ones.
  static const Name kNames[] = {
      {"Karin Lindqvist", "Bergen, Norway"},
      {"Shadow Walker III", "Kristiansand, Norway"},
      {"Dark Angel", ""},
      {"Christopher Montgomery Jr", "Portland, OR"},
      {"Elizabeth Warren", "Helsinki, Finland"},
      {"Mike Johansson", "Gothenburg, Sweden."},
      {"Maximilian von Hohenzollern II", "Llanfairpwllgwyngyll, Anglesey, Wales"},
      {"Sysop", "Local"},
      {"The Lone Gunman", "Reykjavik, Iceland"},
      {"Bartholomew Fitzgerald", "Aarhus, Denmark"},
      {"Jo", "Oslo"},
  };
  // Every rate of the bulletin's table, and one it does not know.
  static const char* const kRates[] = {"Unkno",  "1200",  "2400",  "4800",  "7200",  "9600",
                                       "12000",  "14400", "16800", "19200", "21000", "21600",
                                       "24000",  "26400", "28800", "33600", "38400", "57600",
                                       "115200", "Local", "31200"};
  static const uint8_t kNodes[] = {1, 2, 3, 4, 7, 9, 12, 15, 42, 99, 100, 128, 255};
  static const int32_t kCallCounts[] = {5, 1, 12, 0, 237, 1, 5};
  static const int16_t kUploads[] = {0, 3, 0, 27, 1, 150, 9, 0, 64, 101};
  static const int16_t kDownloads[] = {2, 0, 12, 0, 5, 99, 0, 345, 7, 1, 18};
  // 0 bytes, under 1 K, then K of 1-9, 10-99, 100-999, 1000-9999, 10000-99999
  // and 100000 or more.
  static const int32_t kAmounts[] = {
      0,       517,         1023,         7 * 1024 + 100, 42 * 1024,    512 * 1024,
      1024000, 2290 * 1024, 12345 * 1024, 99999 * 1024,   150000 * 1024};

  std::vector<CallerRecord> callers;
  int clock = 6 * 3600 + 12 * 60 + 5;
  for (int i = 0; i < kEdgeCaseCallers; ++i) {
    CallerRecord r{};
    const Name& who = Pick(kNames, i);
    r.Node = Pick(kNodes, i);
    PutText(r.UserName, who.name);
    PutText(r.Location, who.location);
    int minutes = 3 + (i * 7) % 41;
    PutText(r.LogonTime, tools::ClockText(clock));
    PutText(r.LogoffTime, tools::ClockText(clock + minutes * 60 + i % 60));
    // The step leaves out the logoff's odd seconds and adds 131, so the next caller logs on 72 to
    // 131 seconds after this one leaves and calls never overlap. Caller 0 is on from 06:12:05 to
    // 06:15:05 and caller 1 starts at 06:17:16.
    clock += minutes * 60 + 131;
    PutText(r.ConnectRate, Pick(kRates, i));
    r.CallCount = Pick(kCallCounts, i);
    SetFlag(r.CarrierLost, i % 3 == 0);
    SetFlag(r.HackedPasswords, i % 5 == 2);
    SetFlag(r.PagedSysop, i % 4 == 1);
    SetFlag(r.ScannedFiles, i % 2 == 0);
    r.Uploads = Pick(kUploads, i);
    r.Downloads = Pick(kDownloads, i);
    // Steps of 3 still reach all 11 amounts, as 3 and 11 share no factor, and give most callers
    // unlike sizes: caller 1 has 7268 bytes up and 517 down.
    r.UploadBytes = Pick(kAmounts, i * 3);
    r.DownloadBytes = Pick(kAmounts, i);
    callers.push_back(r);
  }
  return callers;
}

void WriteCallersFile(const std::string& path, const std::vector<CallerRecord>& callers) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(callers.data()),
            static_cast<std::streamsize>(callers.size() * sizeof(CallerRecord)));
  // Closing flushes what the stream still buffers, so the check after it also catches a write that
  // fails only then, as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The callers file is replaced only when the tool returned 0; whoever calls this must check
// exit_code in the result.
ProgramResult LayOutDemo(const std::string& dir) {
  ProgramRun lay;
  lay.args = {OWLS_BOARD_TOOL, "demo", dir};
  lay.env = CleanEnvironment();
  ProgramResult r = RunProgram(lay);
  if (r.exit_code == 0) WriteCallersFile(dir + "/DATA/LASTCALL.DAT", EdgeCaseCallers());
  return r;
}

TempBoard::TempBoard(int node) : node_(node) {
  std::string pattern = (fs::temp_directory_path() / "owls-board-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern then holds the real name. root_ must be set
  // from it before NodeDir and Path are used.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(NodeDir());
  fs::create_directories(Path("DATA"));
}

TempBoard::~TempBoard() {
  if (entered_) {
    // The working directory may lie inside the tree about to be removed, so it is left first. A
    // destructor must not throw, hence the abort.
    if (chdir(old_cwd_.c_str()) != 0) std::abort();
    // Starts from the settings as they are now, so only drive C is put back and other changes made
    // since Enter stay.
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
  // Each entry gets its rights before the iterator moves on, because that move is what opens a
  // directory: one without read permission could not be entered otherwise.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TempBoard::NodeDir() const { return Path("NODE" + std::to_string(node_)); }

std::string TempBoard::Path(const std::string& relative) const { return root_ + "/" + relative; }

ProgramResult TempBoard::LayOutDemo() const {
  // The demo goes into an empty directory only: the node directory and DATA
  // made above are made again by the tool.
  std::error_code ec;
  // fs::remove deletes a directory only when it is empty, so files a test has already written
  // stay, and the tool then meets a directory that is not empty.
  fs::remove(NodeDir(), ec);
  fs::remove(Path("DATA"), ec);
  // Qualified because the plain name would find this member, which takes no argument.
  return testing::LayOutDemo(root_);
}

std::string TempBoard::DropPath() const { return NodeDir() + "/TNDOOR." + std::to_string(node_); }

DropRecord TempBoard::ReadDrop() const {
  std::string bytes = ReadFile(DropPath());
  DropRecord d;
  // Checked before the copy, so a short file cannot leave part of the record unset.
  if (bytes.size() != sizeof d) {
    throw std::runtime_error(DropPath() + " holds " + std::to_string(bytes.size()) + " bytes");
  }
  std::memcpy(&d, bytes.data(), sizeof d);
  return d;
}

// Appends whole copies until there are enough, then cuts: 64 callers with 100 asked for grow to
// 128 and are cut to 100. An empty file is refused, as the loop would never end on it.
void TempBoard::RepeatCallers(size_t records) const {
  std::string callers = ReadBytes("DATA/LASTCALL.DAT");
  if (callers.empty()) throw std::runtime_error("no callers to repeat");
  std::string out;
  while (out.size() < records * sizeof(CallerRecord)) out += callers;
  out.resize(records * sizeof(CallerRecord));
  WriteBytes("DATA/LASTCALL.DAT", out);
}

void TempBoard::WriteConfig(const NodeConfig& config) const {
  WriteBytes("CONFIG." + std::to_string(node_),
             std::string(reinterpret_cast<const char*>(&config), sizeof config));
}

// The same place as DropPath, but relative, since WriteBytes adds the root; the two must change
// together.
void TempBoard::WriteDrop(const DropRecord& drop) const {
  WriteBytes("NODE" + std::to_string(node_) + "/TNDOOR." + std::to_string(node_),
             std::string(reinterpret_cast<const char*>(&drop), sizeof drop));
}

void TempBoard::WriteCallers(const std::vector<CallerRecord>& callers) const {
  WriteCallersFile(Path("DATA/LASTCALL.DAT"), callers);
}

void TempBoard::WriteBytes(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Path(relative));
}

std::string TempBoard::ReadBytes(const std::string& relative) const {
  return ReadFile(Path(relative));
}

// Saves the earlier state on the first call only, so a second Enter does not take the board's own
// values for the ones to restore.
void TempBoard::Enter() {
  if (!entered_) {
    old_cwd_ = fs::current_path().string();
    old_drive_c_ = host::CurrentSettings().drive['C' - 'A'];
    const char* system = std::getenv("SYSTEM");
    had_system_ = system != nullptr;
    if (had_system_) old_system_ = system;
    // Set before anything is changed, so the destructor restores the state even if the chdir below
    // throws.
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
