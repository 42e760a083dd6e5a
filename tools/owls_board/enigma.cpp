/*
 * Reads an Enigma board's two SQLite databases and turns its event log into finished calls.
 * ImportEnigma first gathers the users and their properties, then folds the log's rows into
 * sessions, sorts the finished ones by logoff and appends the newest to the caller's list. Each
 * database has a Reader, whose Open must succeed before Each runs a query; a failure leaves its
 * reason in the caller's error string. ParseCount and ParseBoardTime read the values and times,
 * which are taken from the log as text.
 */
#include "tools/owls_board/enigma.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "tools/common/board_text.h"

namespace owls::board {

namespace {

namespace fs = std::filesystem;

// Takes exactly n digits, so a sign or a blank fails. The callers ask for four at most, which an
// int holds; after false the value may be half built.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March so that the leap day comes last: 2024-02-29 falls in year 2023 as
  // day 365, counted from 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Serves both handle types. A statement lives only within Each, so it is finalized before its
// database is closed, as sqlite3_close requires.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Database = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

class Reader {
 public:
  Reader(const fs::path& path, std::string& error) : path_(path.string()), error_(error) {}

  // Read-only, never created: a board that is not there is an error.
  bool Open() {
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec)) return Fail("no such database");
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(Uri().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // SQLite usually gives a handle even when opening fails, so it is owned before rc is tested:
    // it holds the message and must be closed.
    db_.reset(db);
    if (rc != SQLITE_OK) return Fail(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db, 5000);  // a board's writer holds its lock only briefly
    return true;
  }

  // Runs sql with the texts bound to ?1, ?2, ..., calling row for each row.
  template <typename Row>
  bool Each(const char* sql, std::initializer_list<const char*> texts, Row&& row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &st, nullptr) != SQLITE_OK) return DbFail();
    Statement statement(st);
    int i = 0;
    for (const char* t : texts) {
      // SQLITE_STATIC makes no copy, so the texts must last until the statement is finalized.
      if (sqlite3_bind_text(st, ++i, t, -1, SQLITE_STATIC) != SQLITE_OK) return DbFail();
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
    // An error can come after some rows were handed out, so the caller must drop what it gathered
    // when this is false.
    return rc == SQLITE_DONE || DbFail();
  }

 private:
  // The database as a URI. A board that runs in WAL mode has its log file
  // beside the database while it has the database open; a reader shares the
  // log's index with it. Without the log the database file is all there is,
  // and it is read as it lies, or opening it would leave an empty log and
  // index beside it.
  std::string Uri() const {
    std::string uri = "file:";
    for (const unsigned char c : fs::absolute(path_).string()) {
      // A "?" or "#" in a directory name would end the URI's path, so other bytes are escaped: a
      // space becomes %20.
      if (std::isalnum(c) || std::strchr("/-._~", c)) {
        uri += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        uri += hex;
      }
    }
    std::error_code ec;
    if (InWalMode() && !fs::exists(path_ + "-wal", ec)) uri += "?immutable=1";
    return uri;
  }

  // Bytes 18 and 19 of the database header are 2 in WAL mode.
  bool InWalMode() const {
    // Zeroed, so a file that is too short or cannot be read counts as not in WAL mode.
    char header[20] = {};
    std::ifstream(path_, std::ios::binary).read(header, sizeof header);
    return header[18] == 2 && header[19] == 2;
  }

  bool Fail(const std::string& why) {
    error_ = path_ + ": " + why;
    return false;
  }
  bool DbFail() { return Fail(sqlite3_errmsg(db_.get())); }

  std::string path_;
  // Refers to the caller's string, which must outlive the Reader.
  std::string& error_;
  Database db_;
};

std::string ColumnText(sqlite3_stmt* st, int column) {
  // The text is fetched before its length, since fetching may convert the value and change the
  // byte count. NULL becomes an empty text.
  const unsigned char* t = sqlite3_column_text(st, column);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(st, column)))
           : std::string();
}

struct User {
  std::string name, location;
  // Stays 2, the value for no count, unless a positive login_count is found.
  int32_t calls = 2;
};

struct Session {
  int64_t user = 0;
  size_t order = 0;  // of its first entry, for logoffs at the same moment
  std::optional<BoardTime> login, logoff;
  std::optional<int64_t> minutes;
  int64_t uploads = 0, downloads = 0, upload_bytes = 0, download_bytes = 0;
};

// Stops at INT64_MAX instead of overflowing. b must not be negative, or the subtraction overflows;
// ParseCount yields no negative number.
int64_t Sum(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

}  // namespace

std::optional<int64_t> ParseCount(std::string_view s) {
  // The first character must be a digit, which shuts out "-3", "inf" and "nan". What is no plain
  // integer is tried as a double: "1e3" gives 1000 and "1536.0" gives 1536, but "1.5" and "12
  // files" give nothing.
  if (s.empty() || s[0] < '0' || s[0] > '9') return {};
  const char* const end = s.data() + s.size();
  int64_t whole = 0;
  if (const auto [at, ec] = std::from_chars(s.data(), end, whole); ec == std::errc() && at == end) {
    return whole;
  }
  double number = 0;
  const auto [at, ec] = std::from_chars(s.data(), end, number);
  // Casting a double of 2^63 or more to int64_t is undefined, so the range is tested first.
  if (ec != std::errc() || at != end || number != std::floor(number) ||
      number >= 9223372036854775808.0) {  // 2^63
    return {};
  }
  return static_cast<int64_t>(number);
}

// clock and day are as written, and only utc has the offset taken off: 2024-03-01T00:30:00+02:00
// has clock 1800 on 1 March, while utc is 22:30 on 29 February. On false, time is untouched.
bool ParseBoardTime(std::string_view s, BoardTime& time) {
  int y, mo, d, h, mi, sec;
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) ||
      !Digits(s, 8, 2, d) || !Digits(s, 11, 2, h) || !Digits(s, 14, 2, mi) ||
      !Digits(s, 17, 2, sec)) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
    }
  }
  // Stays 0 for a time without a zone, which is thus taken as UTC.
  int offset = 0;
  std::string_view zone = s.substr(at);
  if (zone == "Z" || zone == "z") {
    zone = {};
  } else if (!zone.empty()) {
    int oh, om;
    // Both +0130 and +01:30 are read; the colon moves the minutes from position 3 to 4.
    const bool colon = zone.size() == 6 && zone[3] == ':';
    if ((zone[0] != '+' && zone[0] != '-') || (zone.size() != 5 && !colon) ||
        !Digits(zone, 1, 2, oh) || !Digits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59) {
      return false;
    }
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  // A leap second is held at 59, so 23:59:60 gives 86399 and the clock stays within the day.
  time.clock = h * 3600 + mi * 60 + std::min(sec, 59);
  time.day = DaysFromCivil(y, mo, d);
  time.utc = time.day * 86400 + time.clock - offset;
  return true;
}

bool ImportEnigma(const std::string& enigma_dir, size_t keep, std::vector<ImportedCall>& calls,
                  ImportTally& read, std::string& error) {
  const fs::path db_dir = fs::path(enigma_dir) / "db";

  std::unordered_map<int64_t, User> users;
  Reader user_db(db_dir / "user.sqlite3", error);
  if (!user_db.Open() ||
      !user_db.Each("SELECT id, user_name FROM user", {},
                    [&](sqlite3_stmt* st) {
                      users[sqlite3_column_int64(st, 0)].name = tools::BoardText(ColumnText(st, 1));
                    }) ||
      !user_db.Each("SELECT user_id, prop_name, prop_value FROM user_property"
                    " WHERE prop_name = ?1 OR prop_name = ?2",
                    {"location", "login_count"}, [&](sqlite3_stmt* st) {
                      const auto user = users.find(sqlite3_column_int64(st, 0));
                      // A property whose user is not in the user table is skipped, not made into a
                      // nameless user.
                      if (user == users.end()) return;
                      const std::string value = ColumnText(st, 2);
                      if (ColumnText(st, 1) == "location") {
                        user->second.location = tools::BoardText(value);
                      } else if (std::optional<int64_t> n = ParseCount(value); n && *n > 0) {
                        user->second.calls = static_cast<int32_t>(std::min<int64_t>(*n, INT32_MAX));
                      }
                    })) {
    return false;
  }

  // The key has the user too, so equal session ids of two users stay apart. The list of finished
  // sessions points into this map, which must therefore stay unchanged until the calls are built.
  std::map<std::pair<int64_t, std::string>, Session> sessions;
  size_t order = 0;
  Reader system_db(db_dir / "system.sqlite3", error);
  if (!system_db.Open() ||
      !system_db.Each(
          "SELECT user_id, session_id, log_name, log_value, timestamp FROM user_event_log"
          " WHERE log_name IN (?1, ?2, ?3, ?4, ?5, ?6) ORDER BY id",
          {"login", "logoff", "ul_files", "ul_file_bytes", "dl_files", "dl_file_bytes"},
          [&](sqlite3_stmt* st) {
            const int64_t user = sqlite3_column_int64(st, 0);
            Session& s = sessions[{user, ColumnText(st, 1)}];
            // Order 0 marks a session the map has just made, as numbering starts at 1.
            if (s.order == 0) s.user = user, s.order = ++order;
            const std::string name = ColumnText(st, 2);
            const std::optional<int64_t> value = ParseCount(ColumnText(st, 3));
            BoardTime at;
            const bool timed = ParseBoardTime(ColumnText(st, 4), at);
            if (name == "login") {
              // Rows come in id order, so the first readable login and the last readable logoff
              // count.
              if (timed && !s.login) s.login = at;
            } else if (name == "logoff") {
              if (timed) s.logoff = at, s.minutes = value;
            } else if (value) {
              // Entries of one kind add up over the session. The query lets only six names
              // through, so the last arm can only be dl_file_bytes.
              int64_t& sum = name == "ul_files"        ? s.uploads
                             : name == "ul_file_bytes" ? s.upload_bytes
                             : name == "dl_files"      ? s.downloads
                                                       : s.download_bytes;
              sum = Sum(sum, *value);
            }
          })) {
    return false;
  }

  std::vector<const Session*> finished;
  for (const auto& [key, s] : sessions) {
    // Sessions without a logoff, or of a user not in the table, are left out.
    if (s.logoff && users.count(s.user)) finished.push_back(&s);
  }
  std::sort(finished.begin(), finished.end(), [](const Session* a, const Session* b) {
    // Compared by utc, so entries with different offsets sort by the real moment.
    return a->logoff->utc != b->logoff->utc ? a->logoff->utc < b->logoff->utc : a->order < b->order;
  });
  std::set<int64_t> days;
  for (const Session* s : finished) days.insert(s->logoff->day);
  read = {finished.size(), days.size()};
  // With 10 finished and keep 3 this starts at 7; the test keeps the unsigned subtraction from
  // wrapping.
  const size_t from = finished.size() > keep ? finished.size() - keep : 0;
  for (size_t i = from; i < finished.size(); ++i) {
    const Session& s = *finished[i];
    const User& user = users[s.user];
    ImportedCall call;
    call.name = user.name;
    call.location = user.location;
    call.calls = user.calls;
    call.logoff = s.logoff->clock;
    if (s.login) {
      call.logon = s.login->clock;
    } else if (s.minutes && *s.minutes < 24 * 60) {
      // Works the logon back from the logoff: 00:10:00 less 25 minutes is 600 - 1500 + 86400 =
      // 85500, or 23:45:00. Under 1440 minutes the one added day keeps the sum positive; with a
      // longer call the logon stays unknown.
      call.logon = static_cast<int>((call.logoff - *s.minutes * 60 + 24 * 3600) % (24 * 3600));
    }
    call.uploads = s.uploads;
    call.downloads = s.downloads;
    call.upload_bytes = s.upload_bytes;
    call.download_bytes = s.download_bytes;
    calls.push_back(std::move(call));
  }
  return true;
}

}  // namespace owls::board
