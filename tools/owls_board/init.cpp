/*
 * Lays out an OWLS board directory from the demo's records, changed to suit a foreign board,
 * together with a text that tells the sysop how to wire it in. RunInit checks the arguments and
 * prints; InitBoard builds both templates and the text in memory and then writes the files one
 * after the other. Files already present are left alone, so the command can be repeated to fill in
 * what is missing.
 */
#include "tools/owls_board/init.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/common/board_templates.h"
#include "tools/common/new_file.h"
#include "tools/common/program_dir.h"
#include "tools/owls_board/demo.h"

namespace owls::board {

namespace {

namespace fs = std::filesystem;

template <int Size>
void Put(TextSlot<Size>& slot, const char* s) {
  // Emptied first, so that nothing of the demo's longer text stays behind the new one in the
  // template.
  slot = {};
  slot.Put(Text(s));
}

// Writes the file unless it exists (never replacing it); false with a reason.
bool WriteNew(const fs::path& path, const void* data, size_t size, std::string& error) {
  const std::string_view bytes(static_cast<const char*>(data), size);
  // A file that was there already counts as success; only kFailed gives false.
  return tools::WriteNewFile(path.string(), bytes, error) != tools::NewFile::kFailed;
}

// The directory goes into every command line shown, so it should be absolute, as InitBoard passes
// it: a board may start the door from anywhere.
std::string SetupText(const std::string& dir) {
  const std::string door = tools::ProgramDir() + "/owls-door --board " + dir;
  return "OWLS board for owls-door: " + dir +
         "\n"
         "\n"
         "  CONFIG.TPL         every node's CONFIG.<n>; owls-door sets DropFileDir,\n"
         "                     CaptureDir (C:\\NODE<n>) and ComPort (1)\n"
         "  TNDOOR.TPL         every node's TNDOOR.<n>; the caller's name, location,\n"
         "                     security, time, emulation, speed and transfers come\n"
         "                     from the board's drop file; a guest is this record\n"
         "  DATA/LASTCALL.DAT  the callers the bulletin shows\n"
         "  NODE<n>/           made by owls-door for each node it runs on\n"
         "\n"
         "Edit a template with owls-board to-json / from-json. In the board's door\n"
         "set-up, run (15 callers shown; the node from the drop file, or --node):\n"
         "\n"
         "  Synchronet   " +
         door +
         " --node %# --import synchronet:/sbbs %f 15\n"
         "               (native, standard I/O, drop file DOOR32.SYS or DOOR.SYS)\n"
         "  ENiGMA       cmd " +
         tools::ProgramDir() + "/owls-door, args [\"--board\", \"" + dir +
         "\",\n"
         "               \"--import\", \"enigma:/enigma-bbs\", \"{dropFilePath}\", \"15\"],\n"
         "               dropFileType DOOR32, io stdio, encoding cp437\n"
         "  Mystic       " +
         door +
         " --node %N --import mystic:/mystic/data/callers.dat %Pdoor32.sys 15\n"
         "  WWIV         " +
         door +
         " --telnet --log-call %E 15\n"
         "               (Exec Mode DOOR32 (Socket); Exec Mode STDIO: --log-call %R 15)\n"
         "  other boards " +
         door +
         " --log-call DROPFILE 15\n"
         "\n"
         "(The board's paths are examples.) Add --telnet when the door is handed the\n"
         "raw telnet socket (stray \"ÿ\" or negotiation on the screen); add --utf8 for\n"
         "callers on UTF-8 terminals, never under ENiGMA with encoding cp437 (it\n"
         "transcodes itself). A stand-alone telnet door, the caller on standard I/O:\n"
         "  " +
         door +
         " --guest --nodes 4 --telnet --log-call 15\n"
         "See README.md, \"Wiring it into a board\".\n";
}

}  // namespace

NodeConfig ConfigTemplate() {
  // Starting from the demo keeps every field not named below at a usable value; the two
  // directories are blanked because owls-door sets them for each node.
  NodeConfig c = DemoConfig();
  Put(c.DropFileDir, "");
  Put(c.CaptureDir, "");
  c.ComIrq = 0;
  Put(c.ComVector, "0");
  Put(c.ComBaseAddress, "0");
  return c;
}

DropRecord DropTemplate() {
  DropRecord d = DemoDrop();
  Put(d.UserName, "Guest");
  Put(d.UserDetail, "");
  Put(d.ConferenceAccess, "");
  d.SecurityLevel = 10;
  d.UploadCount = d.DownloadCount = 0;
  d.UploadAmount = d.DownloadAmount = 0;
  // In seconds, so this is the guest's 60 minutes.
  d.TimeLeft = 3600;
  d.LocalMode = 0;
  return d;
}

bool InitBoard(const std::string& dir, std::string& report, std::string& error) {
  std::error_code ec;
  fs::create_directories(fs::path(dir) / "DATA", ec);
  const fs::path root = fs::absolute(dir, ec);
  if (ec) {
    error = "cannot make " + dir + "/DATA: " + ec.message();
    return false;
  }
  const NodeConfig config = ConfigTemplate();
  const DropRecord drop = DropTemplate();
  // Made before any file is written, so report is filled even when a write fails. Normalizing
  // takes out dot parts: /srv/./owls is shown as /srv/owls.
  report = SetupText(root.lexically_normal().string());
  // The records are written as they lie in memory, so their structs must match the file layout
  // byte for byte. The chain stops at the first failure and leaves the files before it in place. A
  // SETUP.TXT from an earlier run is kept, even where report now differs from it.
  return WriteNew(root / tools::kConfigTemplate, &config, sizeof config, error) &&
         WriteNew(root / tools::kDropTemplate, &drop, sizeof drop, error) &&
         WriteNew(root / tools::kCallersFile, "", 0, error) &&
         WriteNew(root / tools::kSetupText, report.data(), report.size(), error);
}

int RunInit(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: owls-board init DIR\n", stderr);
    return 2;
  }
  std::string report, error;
  if (!InitBoard(argv[2], report, error)) {
    std::fprintf(stderr, "owls-board: %s\n", error.c_str());
    return 1;
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace owls::board
