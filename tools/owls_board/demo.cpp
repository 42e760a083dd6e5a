/*
 * Makes up a small board that comes out the same every time and writes its records to disk as they
 * lie in memory. DemoCallers derives each call from its index by plain arithmetic, with no clock
 * or random numbers, and passes it through ToCallerRecord as an imported call would go.
 * WriteDemoBoard looks at the directory first, then makes the subdirectories, then writes the
 * three files, stopping at the first failure.
 */
#include "tools/owls_board/demo.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "tools/common/imported_call.h"
#include "tools/common/new_file.h"

namespace owls::board {

namespace {

template <int Size>
void Put(TextSlot<Size>& slot, const char* s) {
  slot.Put(Text(s));
}

// DemoConfig loops over twenty entries; with fewer texts here the rest would be null pointers.
const char* const kMacros[20] = {
    "@X0EHello from your SysOp!@X07",
    "@X0BOne moment please, I am looking into it.@X07",
    "@X0AYour time has been extended.@X07",
    "@X0CPlease watch your language on this board.@X07",
    "@X0FThe file areas are being re-indexed tonight.@X07",
    "@X1F Chat with the SysOp @X07",
    "@X0EUploads earn you double download credit this week!@X07",
    "@X0DWelcome aboard, new user!@X07",
    "@X09Read the bulletins before posting, thanks.@X07",
    "@X0EGoodbye, and call again soon!@X07",
    "@X0AYes.@X07",
    "@X0CNo.@X07",
    "@X0BBRB - the phone is ringing.@X07",
    "@X0FType @X0EG@X0F to log off.@X07",
    "@X4F Node going down for maintenance in 5 minutes @X07",
    "@X0ESee the message base for the meeting date.@X07",
    "@X02The doors menu is under @X0AX@X02tra.@X07",
    "@X0BYour upload ratio is fine.@X07",
    "@X0DHappy birthday from all of us!@X07",
    "@X07",
};

// The board's callers: regulars, each with the calls made before this list
// began, and two new users (no call before).
struct Regular {
  const char* name;
  const char* location;
  const char* rate;
  // Calls within the list are added to this, so 0 gives a count of 1 at the first call, which
  // means a new user.
  int32_t calls_before;
};
const Regular kRegulars[] = {
    {"Karin Lindqvist", "Bergen, Norway", "33600", 212},
    {"Shadow Walker", "Kristiansand", "28800", 87},
    {"Dark Angel", "Tromso, Norway", "14400", 41},
    {"Chris Montgomery", "Portland, OR", "57600", 19},
    {"Elizabeth Warren", "Helsinki, Finland", "33600", 133},
    {"Mike Johansson", "Gothenburg, Sweden", "28800", 64},
    {"Nils Brekke", "Trondheim, Norway", "28800", 0},
    {"Sysop", "Local", "Local", 1024},
    {"The Lone Gunman", "Reykjavik, Iceland", "19200", 9},
    {"Bart Fitzgerald", "Aarhus, Denmark", "38400", 27},
    {"Jo Hansen", "Oslo, Norway", "14400", 355},
    {"Pixel Pirate", "Tampere, Finland", "33600", 0},
    {"Ann-Sofie Berg", "Malmo, Sweden", "9600", 58},
};
constexpr int kRegularCount = static_cast<int>(std::size(kRegulars));
constexpr int kNodeCount = 4;
constexpr int kCallers = 64;

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size,
               std::string& error) {
  const std::string_view bytes(static_cast<const char*>(data), size);
  switch (tools::WriteNewFile(path.string(), bytes, error)) {
    case tools::NewFile::kWritten:
      return true;
    case tools::NewFile::kThere:
      // WriteNewFile gives no reason for kThere, so it is set here; with kFailed the error is
      // already filled in.
      error = path.string() + " is there already";
      return false;
    case tools::NewFile::kFailed:
      break;
  }
  return false;
}

}  // namespace

NodeConfig DemoConfig() {
  // The whole record goes to disk, so it starts from {} and fields not set below carry no stray
  // bytes.
  NodeConfig c{};
  Put(c.DropFileDir, "C:\\NODE1");
  Put(c.CaptureDir, "C:\\NODE1");
  c.ComIrq = 4;
  Put(c.ComVector, "$0C");
  Put(c.ComBaseAddress, "$3F8");
  c.ComPort = 1;
  c.StatusForeground = 15;
  c.StatusBackground = 1;
  c.ChatRequestForeground = 14;
  for (int k = 0; k < 20; ++k) Put(c.SysopMacros[k], kMacros[k]);
  return c;
}

DropRecord DemoDrop() {
  DropRecord d{};
  // The first of kRegulars, who is therefore in the callers list as well.
  Put(d.UserName, "Karin Lindqvist");
  Put(d.UserDetail, "Bergen, Norway");
  Put(d.ConferenceAccess, "1-5,a,c");
  d.SecurityLevel = 50;
  d.UploadCount = 12;
  d.DownloadCount = 34;
  d.UploadAmount = 1536;
  d.DownloadAmount = 20480;
  d.TimeLeft = 3600;
  d.StatusLineOn = 1;
  d.CaptureOn = 0;
  Put(d.Emulation, "ANS");
  d.LocalMode = 1;
  d.BaudRate = 38400;
  return d;
}

// An evening on four nodes from 17:00: each node's calls one after the
// other, a few minutes apart; the file holds them in the order they ended.
std::vector<CallerRecord> DemoCallers() {
  // The index travels with the call through the sort, because the flags set afterwards depend on
  // it and not on the place in the list.
  struct Call {
    tools::ImportedCall call;
    int index;
  };
  std::vector<Call> calls;
  int node_free[kNodeCount] = {};
  int calls_made[kRegularCount] = {};
  // Nodes start a little apart: node 1 at 17:00:00, node 2 at 17:07:13, node 4 at 17:21:39.
  for (int n = 0; n < kNodeCount; ++n) node_free[n] = 17 * 3600 + n * 7 * 60 + n * 13;
  for (int i = 0; i < kCallers; ++i) {
    const int node = i % kNodeCount;
    // Steps of 5 reach all 13 regulars, and i / 7 shifts the pattern every seven calls: i = 6
    // gives 30 % 13 = 4, i = 7 gives 36 % 13 = 10.
    const int who = (i * 5 + i / 7) % kRegularCount;
    const Regular& r = kRegulars[who];
    tools::ImportedCall c;
    c.node = node + 1;
    c.name = r.name;
    c.location = r.location;
    c.rate = r.rate;
    c.calls = r.calls_before + ++calls_made[who];
    c.carrier_lost = i % 11 == 4;
    // A node's next call starts only after its last one ended. Call 0 runs from 17:01:00 to
    // 17:07:00; call 4, the next on that node, from 17:11:08 to 17:35:04. The seconds are not
    // wrapped at midnight, so sorting by logoff stays right, and ClockText wraps them for the
    // record.
    c.logon = node_free[node] + (1 + (i * 3) % 9) * 60 + (i * 17) % 60;
    c.logoff = c.logon + (6 + (i * 11) % 27) * 60 + (i * 29) % 60;
    node_free[node] = c.logoff;
    // Every fifth call uploads: i = 5 sends 2 files of 365 KB each, 747520 bytes.
    c.uploads = i % 5 == 0 ? 1 + i % 4 : 0;
    c.downloads = (i * 7) % 13;
    c.upload_bytes = c.uploads * (180 + (i * 37) % 400) * 1024;
    c.download_bytes = c.downloads * (90 + (i * 53) % 500) * 1024;
    calls.push_back({c, i});
  }
  std::stable_sort(calls.begin(), calls.end(),
                   [](const Call& a, const Call& b) { return a.call.logoff < b.call.logoff; });
  std::vector<CallerRecord> callers;
  for (const auto& [call, i] : calls) {
    CallerRecord r = tools::ToCallerRecord(call);
    SetFlag(r.HackedPasswords, i == 37);
    SetFlag(r.PagedSysop, i % 6 == 2);
    // True where i % 5 is 0 or 2, so for two calls in five.
    SetFlag(r.ScannedFiles, (i * 3) % 5 < 2);
    callers.push_back(r);
  }
  return callers;
}

bool WriteDemoBoard(const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  fs::path root(dir);
  std::error_code ec;
  // A board is never laid over: what is in DIR may be a sysop's.
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    // is_empty also answers false when the directory cannot be read; ec tells that case from one
    // with files in it.
    error = ec ? dir + ": " + ec.message()
               : dir + " is not empty: the demo board goes into a new or empty directory";
    return false;
  }
  for (const fs::path& p : {root, root / "NODE1", root / "DATA"}) {
    // The result is false for a directory that exists already, so ec is what tells a failure.
    fs::create_directories(p, ec);
    if (ec) {
      error = "cannot make " + p.string() + ": " + ec.message();
      return false;
    }
  }
  NodeConfig config = DemoConfig();
  DropRecord drop = DemoDrop();
  std::vector<CallerRecord> callers = DemoCallers();
  return WriteFile(root / "CONFIG.1", &config, sizeof config, error) &&
         WriteFile(root / "NODE1" / "TNDOOR.1", &drop, sizeof drop, error) &&
         WriteFile(root / "DATA" / "LASTCALL.DAT", callers.data(),
                   callers.size() * sizeof(CallerRecord), error);
}

}  // namespace owls::board
