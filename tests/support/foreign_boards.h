// Other boards' records of their calls, laid out byte for byte as each board
// writes them, for the importers' tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace owls::testing {

// ---- Mystic: CALLERS.DAT, packed 896-byte records

uint16_t DosDate(int year, int month, int day);
uint16_t DosTime(int hour, int minute, int second);

struct MysticCall {
  uint16_t date = 0, time = 0;  // DOS packed
  bool new_user = false;
  int node = 1;
  std::string handle, city;
  int handle_length = -1;  // the length byte, when not the handle's
};
std::string MysticRecord(const MysticCall& call);

// ---- Synchronet: a line of data/logs/MMDDYY.lol, CR LF at its end

std::string LogoffLine(const std::string& alias, int node, const std::string& connection,
                       const char* logon, const char* logoff, const std::vector<int>& counts);

// ---- Synchronet: a line of data/logon.jsonl (and of the daily event's
// logon.N.jsonl), LF at its end: the user's fields as bytes, as the board
// writes them (CP437 as stored, no escape for a byte from 80h up)

std::string LogonLine(const std::string& alias, const std::string& location, int node = 1,
                      long time = 1766520000);

// ---- ENiGMA½: db/system.sqlite3 and db/user.sqlite3

// Makes DIR/db and both databases with the board's tables, empty; in WAL
// mode when asked, as a running board has them.
void MakeEnigmaDatabases(const std::string& dir, bool wal);

// Runs SQL on the database at path; throws with SQLite's message.
void ExecSql(const std::string& path, const std::string& sql);

}  // namespace owls::testing
