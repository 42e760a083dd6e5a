#include "tools/owls_board/demo.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/common/imported_call.h"

namespace owls::board {

namespace {

template <int Size>
void Put(TextSlot<Size>& slot, const char* s) {
  slot.Put(Text(s));
}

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

struct Name {
  const char* name;
  const char* location;
};

// Names of 16, 17, 25 and 30 characters and locations empty, of 19, 20 and
// 37 characters among the ordinary ones.
const Name kNames[] = {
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
const char* const kRates[] = {"Unkno", "1200",  "2400",  "4800",  "7200",   "9600",  "12000",
                              "14400", "16800", "19200", "21000", "21600",  "24000", "26400",
                              "28800", "33600", "38400", "57600", "115200", "Local", "31200"};

const uint8_t kNodes[] = {1, 2, 3, 4, 7, 9, 12, 15, 42, 99, 100, 128, 255};
const int32_t kCallCounts[] = {5, 1, 12, 0, 237, 1, 5};
const int16_t kUploads[] = {0, 3, 0, 27, 1, 150, 9, 0, 64, 101};
const int16_t kDownloads[] = {2, 0, 12, 0, 5, 99, 0, 345, 7, 1, 18};
// 0 bytes, under 1 K, then K of 1-9, 10-99, 100-999, 1000-9999, 10000-99999
// and 100000 or more.
const int32_t kAmounts[] = {
    0,       517,         1023,         7 * 1024 + 100, 42 * 1024,    512 * 1024,
    1024000, 2290 * 1024, 12345 * 1024, 99999 * 1024,   150000 * 1024};

constexpr int kCallers = 64;

template <typename T, size_t N>
T Pick(const T (&table)[N], int i) {
  return table[static_cast<size_t>(i) % N];
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size,
               std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

NodeConfig DemoConfig() {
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

std::vector<CallerRecord> DemoCallers() {
  std::vector<CallerRecord> callers;
  int clock = 6 * 3600 + 12 * 60 + 5;
  for (int i = 0; i < kCallers; ++i) {
    CallerRecord r{};
    const Name& who = Pick(kNames, i);
    r.Node = Pick(kNodes, i);
    Put(r.UserName, who.name);
    Put(r.Location, who.location);
    int minutes = 3 + (i * 7) % 41;
    Put(r.LogonTime, tools::ClockText(clock).c_str());
    Put(r.LogoffTime, tools::ClockText(clock + minutes * 60 + i % 60).c_str());
    clock += minutes * 60 + 131;
    Put(r.ConnectRate, Pick(kRates, i));
    r.CallCount = Pick(kCallCounts, i);
    SetFlag(r.CarrierLost, i % 3 == 0);
    SetFlag(r.HackedPasswords, i % 5 == 2);
    SetFlag(r.PagedSysop, i % 4 == 1);
    SetFlag(r.ScannedFiles, i % 2 == 0);
    r.Uploads = Pick(kUploads, i);
    r.Downloads = Pick(kDownloads, i);
    r.UploadBytes = Pick(kAmounts, i * 3);
    r.DownloadBytes = Pick(kAmounts, i);
    callers.push_back(r);
  }
  return callers;
}

bool WriteDemoBoard(const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  fs::path root(dir);
  std::error_code ec;
  for (const fs::path& p : {root, root / "NODE1", root / "DATA"}) {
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
