// A board laid out in a temporary directory for a test, and convenient
// values of the board's records.
//
//   ROOT/CONFIG.N          node configuration (ROOT is drive C:)
//   ROOT/NODEN/TNDOOR.N    drop file
//   ROOT/DATA/LASTCALL.DAT last-callers file
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "door/records.h"
#include "tests/support/run_program.h"

namespace owls::testing {

// A caller by its fields; the defaults make a plain call.
struct CallerFields {
  int node = 1;
  std::string name = "John Smith";
  std::string location = "Oslo";
  std::string logon = "12:34:56";
  std::string logoff = "12:59:01";
  std::string rate = "14400";
  int32_t calls = 5;
  uint8_t paged = 0, scanned = 0, carrier = 0, hacked = 0;
  int16_t uploads = 0, downloads = 0;
  int32_t upload_bytes = 0, download_bytes = 0;
};
CallerRecord MakeCaller(const CallerFields& setting = {});

// Zeros but for: drop file and capture directory C:\NODE<node>, COM1,
// status line white on blue, chat request yellow.
NodeConfig MakeConfig(int node = 1);

// Zeros but for: a caller name and detail, conference access, security
// level 50, 3600 seconds left, status line on, capture off, "ANS", local
// session, 38400 bit/s.
DropRecord MakeDrop();

// Texts as slots take, cut to the room.
template <int Size>
void PutText(TextSlot<Size>& slot, const std::string& s) {
  slot.Put(Text(std::string_view(s)));
}

// The bulletin layout's edge cases, 64 callers oldest first: nodes of one,
// two and three digits; names and locations that fill their columns, run
// one over and run far over, and empty ones; every rate of the layout's
// table and one it does not know; call counts 0 (the activity column left
// out), 1 (N) and more; transfer counts of one to three digits and zero;
// amounts from 0 bytes to six digits of K; each flag on and off.
constexpr int kEdgeCaseCallers = 64;
std::vector<CallerRecord> EdgeCaseCallers();

// The whole last-callers file at path: these records.
void WriteCallersFile(const std::string& path, const std::vector<CallerRecord>& callers);

// `owls-board demo DIR` (DIR new or empty), then the edge cases as its
// callers: the demo's files, with the callers the tests look at.
ProgramResult LayOutDemo(const std::string& dir);

class TempBoard {
 public:
  // Makes ROOT, its node directory and DATA; writes no file yet.
  explicit TempBoard(int node = 1);
  // Goes back to the working directory and settings before Enter, then
  // removes the whole tree.
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  int Node() const { return node_; }
  const std::string& Root() const { return root_; }
  std::string NodeDir() const;                          // host path of C:\NODE<node>
  std::string Path(const std::string& relative) const;  // ROOT/relative

  // The demo board (node 1) in ROOT, with the edge cases as its callers
  // (LayOutDemo above); ROOT holds nothing else yet.
  ProgramResult LayOutDemo() const;

  std::string DropPath() const;  // host path of the drop file
  // Throws unless the drop file is one record long.
  DropRecord ReadDrop() const;
  // The last-callers file made `records` records long, of the callers it
  // holds over and over.
  void RepeatCallers(size_t records) const;

  void WriteConfig(const NodeConfig& config) const;
  void WriteDrop(const DropRecord& drop) const;
  void WriteCallers(const std::vector<CallerRecord>& callers) const;
  void WriteBytes(const std::string& relative, const std::string& bytes) const;
  std::string ReadBytes(const std::string& relative) const;

  // For the code under test in this process: drive C: is ROOT, the current
  // directory is the node directory, SYSTEM is "C:\".
  void Enter();

  // For the real program: the same as Enter, as environment and directory.
  std::map<std::string, std::string> Environment() const;  // clean, plus OWLS_DRIVE_C, SYSTEM

 private:
  int node_;
  std::string root_;
  bool entered_ = false;
  std::string old_cwd_;
  std::string old_drive_c_;
  bool had_system_ = false;
  std::string old_system_;
};

}  // namespace owls::testing
