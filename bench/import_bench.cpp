// owls-board import of 1,000 calls from each kind of board: the import in
// this process (reading the board's records, writing LASTCALL.DAT under its
// lock, synced), and the whole command as the launcher runs it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/foreign_boards.h"
#include "tools/owls_board/callers_file.h"
#include "tools/owls_board/import.h"

namespace {

using namespace owls::bench;
using owls::testing::LogoffLine;

// The two Synchronet loops write 10 times 100 calls without using this constant, so they must
// change with it: BM_Import fails when an import returns any other number.
constexpr int kCalls = 1000;

// The constructor lays all three boards under one temporary directory, and the destructor removes
// it again. The process id in its name keeps two runs at the same time apart.
struct Boards {
  fs::path root;
  Boards() {
    root = fs::temp_directory_path() / ("owls-import-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    Synchronet();
    Enigma();
    Mystic();
  }
  ~Boards() { fs::remove_all(root); }

  // Overwrites an existing file. The stream is a temporary, so it is flushed and closed when the
  // statement ends, before an importer opens the file.
  void Put(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Ten days of 100 calls, and a logon list entry for each: the newest
  // day's in logon.jsonl, the nine days before in the daily event's
  // logon.0.jsonl (yesterday) to logon.8.jsonl; every other day's texts in
  // CP437, as the board writes a user's fields, the others in UTF-8.
  void Synchronet() const {
    // The paths are relative to ctrl, so both lead to sbbs/data, under which the files below are
    // put.
    Put(root / "sbbs/ctrl/main.ini", "[dir]\r\n\tdata = ../data/\r\n\tlogs = ../data/\r\n");
    for (int day = 0; day < 10; ++day) {
      std::string list, logons;
      for (int i = 0; i < 100; ++i) {
        const int n = day * 100 + i;
        char on[8], off[8];
        // The hour moves on every five calls, so logons rise through the day: i = 4 gives 00:04, i
        // = 5 gives 01:05 and i = 99 gives 19:39.
        std::snprintf(on, sizeof on, "%02d:%02d", i / 5, i % 60);
        std::snprintf(off, sizeof off, "%02d:%02d", i / 5, (i + 7) % 60);
        const std::string alias = "Caller " + std::to_string(n % 300);
        list += LogoffLine(alias, 1 + n % 8, "Telnet", on, off, {7, 12, 1, 0, 0, n % 3, n % 5});
        logons += owls::testing::LogonLine(
            alias, day % 2 ? "Göteborg, Sverige" : "G\x94teborg, Sverige", 1, 1766500000 + n * 60);
      }
      char name[16];
      std::snprintf(name, sizeof name, "12%02d25.lol", day + 1);
      Put(root / "sbbs/data/logs" / name, list);
      // Day 8 goes to logon.0.jsonl and day 0 to logon.8.jsonl.
      Put(root / "sbbs/data" /
              (day == 9 ? std::string("logon.jsonl")
                        : "logon." + std::to_string(8 - day) + ".jsonl"),
          logons);
    }
  }

  // 300 users; per session a login, an upload, its bytes and a logoff.
  void Enigma() const {
    const std::string dir = (root / "enigma").string();
    owls::testing::MakeEnigmaDatabases(dir, true);
    // One transaction for all the inserts: outside one, SQLite would commit each statement by
    // itself, which is much slower.
    std::string users = "BEGIN;";
    for (int u = 1; u <= 300; ++u) {
      users += "INSERT INTO user VALUES (" + std::to_string(u) + ", 'User " + std::to_string(u) +
               "'); INSERT INTO user_property VALUES (" + std::to_string(u) +
               ", 'location', 'Århus, Danmark'), (" + std::to_string(u) + ", 'login_count', '12');";
    }
    owls::testing::ExecSql(dir + "/db/user.sqlite3", users + "COMMIT;");
    std::string events = "BEGIN;";
    for (int n = 0; n < kCalls; ++n) {
      char at[4][40];
      for (int k = 0; k < 4; ++k) {
        // Sessions start 10 minutes apart and their four events lie 3 minutes apart, so a session
        // ends at minute 9, before the next begins. The last event, n = 999 and k = 3, is minute
        // 9999: 2025-12-07 22:39.
        const int minute = n * 10 + k * 3;
        std::snprintf(at[k], sizeof at[k], "2025-12-%02d %02d:%02d:00.000+01:00", 1 + minute / 1440,
                      minute / 60 % 24, minute % 60);
      }
      // User ids run from 1 to 300 to match the rows inserted above, so call 300 is user 1 again.
      // The session id is new for each call and carries its own SQL quotes.
      const std::string user = std::to_string(1 + n % 300),
                        session = "'s" + std::to_string(n) + "'";
      events +=
          "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value)"
          " VALUES ('" +
          std::string(at[0]) + "', " + user + ", " + session + ", 'login', '1'), ('" + at[1] +
          "', " + user + ", " + session + ", 'ul_files', '1'), ('" + at[2] + "', " + user + ", " +
          session + ", 'ul_file_bytes', '40960'), ('" + at[3] + "', " + user + ", " + session +
          ", 'logoff', '9');";
    }
    owls::testing::ExecSql(dir + "/db/system.sqlite3", events + "COMMIT;");
  }

  void Mystic() const {
    std::string file;
    for (int n = 0; n < kCalls; ++n) {
      // Records follow each other with nothing between them, in order of time: call 99 is on 1
      // December at 01:39, call 100 on the 2nd at 01:40.
      file +=
          owls::testing::MysticRecord({owls::testing::DosDate(2025, 12, 1 + n / 100),
                                       owls::testing::DosTime(n / 60 % 24, n % 60, 0), n % 50 == 0,
                                       1 + n % 8, "Caller " + std::to_string(n), "G\x94teborg"});
    }
    Put(root / "mystic/CALLERS.DAT", file);
  }

  // Mystic is imported from the file itself, the other two from a directory.
  fs::path Source(const std::string& kind) const {
    return kind == "mystic" ? root / "mystic/CALLERS.DAT"
                            : root / (kind == "enigma" ? "enigma" : "sbbs");
  }
};

// Built on the first call, before that benchmark's timed loop, then shared by both benchmarks and
// removed at normal exit.
const Boards& TheBoards() {
  static Boards boards;
  return boards;
}

// Indexed by the benchmark argument, so both DenseRange calls must cover exactly these entries.
const char* const kKinds[] = {"synchronet", "enigma", "mystic"};

void BM_Import(benchmark::State& state) {
  const std::string kind = kKinds[state.range(0)];
  const Boards& b = TheBoards();
  const std::string out = (b.root / ("LASTCALL." + kind)).string();
  std::vector<owls::CallerRecord> records;
  owls::board::ImportTally read;
  std::string error;
  for (auto _ : state) {
    if (!owls::board::ImportCalls(kind, b.Source(kind).string(), owls::board::kDefaultKeep, records,
                                  read, error) ||
        !owls::board::ReplaceCallersFile(out, records, error)) {
      Fail(error);
    }
    if (records.size() != kCalls) Fail(kind + ": " + std::to_string(records.size()) + " calls");
    // Synchronet and Enigma keep the location apart from the call, in the logon list and in
    // user_property, so an empty one shows that the two were not joined. The checks run inside the
    // timed loop and count in the figure.
    for (const owls::CallerRecord& r : records) {
      if (r.Location.Length == 0) Fail(kind + ": " + r.UserName.Get().Str() + " has no location");
    }
  }
  state.SetLabel(kind);
}
// Real time, because waiting for the disk uses no processor time.
BENCHMARK(BM_Import)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass starts a new process, so the figure includes its start and end on top of the work
// BM_Import times. Only the way the command ends is checked here, not the records it wrote.
void BM_ImportCommand(benchmark::State& state) {
  const std::string kind = kKinds[state.range(0)];
  const Boards& b = TheBoards();
  Program p;
  p.args = {OWLS_BOARD_TOOL, "import", kind, b.Source(kind).string(),
            (b.root / ("LASTCALL." + kind)).string()};
  p.cwd = b.root.string();
  for (auto _ : state) WaitClean(Start(p, false));
  state.SetLabel(kind);
}
// The work is done in a child process, which the benchmark's own processor time would miss.
BENCHMARK(BM_ImportCommand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
