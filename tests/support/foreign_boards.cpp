/*
 * Builds sample call records in the formats of three bulletin-board programs: a packed binary
 * record, two kinds of text line and a pair of SQLite databases. The builders share no state.
 * DosDate and DosTime give the packed values a MysticCall carries into MysticRecord, and
 * MakeEnigmaDatabases creates its tables through ExecSql, which can also fill them.
 */
#include "tests/support/foreign_boards.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/little_endian.h"

namespace owls::testing {

// Years since 1980 from bit 9, month from bit 5, day below: 24 December 2025 is 45 << 9 | 12 << 5
// | 24 = 23448. Nothing is range-checked.
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Seconds are stored halved, so odd ones are rounded down: 13:45:31 packs 15 and gives 28079.
uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

std::string MysticRecord(const MysticCall& c) {
  std::string r(896, '\0');
  // Writes a length byte at `at` and the text after it. At most `room` bytes are copied, so a long
  // text cannot run into the next field.
  auto put_string = [&](size_t at, size_t room, const std::string& s) {
    r[at] = static_cast<char>(s.size());
    std::memcpy(&r[at + 1], s.data(), std::min(s.size(), room));
  };
  auto* bytes = reinterpret_cast<uint8_t*>(r.data());
  // The date is the upper half, so in little-endian order the two time bytes come first.
  StoreLe(bytes, uint32_t{c.date} << 16 | c.time);
  r[4] = c.new_user ? 1 : 0;
  put_string(5, 15, "192.0.2.7");
  put_string(21, 50, "caller.example");
  r[72] = static_cast<char>(c.node);
  StoreLe(bytes + 73, uint32_t{4711});
  put_string(77, 30, c.handle);
  // Replaces only the length byte and leaves the text, so a record can claim 200 bytes in a field
  // of 30.
  if (c.handle_length >= 0) r[77] = static_cast<char>(c.handle_length);
  put_string(108, 25, c.city);
  put_string(134, 30, "1 Main Street");
  r[165] = 'F';
  put_string(166, 35, "someone@example.com");
  put_string(202, 30, "likes doors");
  // Ten slots of 61 bytes, the last at 782, end at 843, where the 53 reserved bytes complete the
  // 896.
  for (int k = 0; k < 10; ++k) put_string(233 + 61 * k, 60, "option " + std::to_string(k));
  std::memset(&r[843], 0xEE, 53);  // reserved
  return r;
}

std::string LogoffLine(const std::string& alias, int node, const std::string& connection,
                       const char* logon, const char* logoff, const std::vector<int>& counts) {
  char line[256];
  // Name and connection are padded or cut to exactly 25 and 8 bytes. Counts are three wide with no
  // separator, so 123 touches its neighbour; fewer than seven counts make at() throw.
  std::snprintf(line, sizeof line, "%-25.25s %-2d %-8.8s %s %s %3d%3d%3d%3d%3d%3d%3d\r\n",
                alias.c_str(), node, connection.c_str(), logon, logoff, counts.at(0), counts.at(1),
                counts.at(2), counts.at(3), counts.at(4), counts.at(5), counts.at(6));
  return line;
}

std::string LogonLine(const std::string& alias, const std::string& location, int node, long time) {
  // The texts go in unescaped: high bytes stay as given, and a quote or backslash must arrive
  // already escaped.
  return "{\"time\":" + std::to_string(time) +
         ",\"protocol\":\"Telnet\",\"user\":{\"number\":" + std::to_string(node + 1) +
         ",\"alias\":\"" + alias + "\",\"name\":\"" + alias + "\",\"handle\":\"" +
         alias.substr(0, 8) +
         "\",\"note\":\"\",\"ip_address\":\"192.0.2.7\",\"comment\":\"\",\"location\":\"" +
         location +
         "\",\"zipcode\":\"\",\"connection\":\"Telnet\",\"stats\":{\"logons_today\":1,"
         "\"total_logons\":12}},\"node\":" +
         std::to_string(node) +
         ",\"total\":4711,\"terminal\":{\"desc\":\"syncterm\",\"type\":\"ANSI\","
         "\"charset\":\"CP437\",\"support\":2575,\"columns\":80,\"rows\":24}}\n";
}

void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  char* message = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  // Copied before the free and the close, which end the life of the texts pointed to.
  const std::string why = message ? message : db ? sqlite3_errmsg(db) : "cannot open";
  sqlite3_free(message);
  sqlite3_close(db);
  if (!ok) throw std::runtime_error(path + ": " + why);
}

void MakeEnigmaDatabases(const std::string& dir, bool wal) {
  std::filesystem::create_directories(dir + "/db");
  // The journal mode belongs to each database file, so both scripts begin with it. Running this
  // again on the same directory keeps existing tables and rows.
  const std::string mode = wal ? "PRAGMA journal_mode=WAL;" : "";
  ExecSql(dir + "/db/user.sqlite3",
          mode +
              "CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY,"
              " user_name VARCHAR NOT NULL, UNIQUE(user_name));"
              "CREATE TABLE IF NOT EXISTS user_property (user_id INTEGER NOT NULL,"
              " prop_name VARCHAR NOT NULL, prop_value VARCHAR, UNIQUE(user_id, prop_name),"
              " FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE);");
  ExecSql(dir + "/db/system.sqlite3",
          mode +
              "CREATE TABLE IF NOT EXISTS user_event_log (id INTEGER PRIMARY KEY,"
              " timestamp DATETIME NOT NULL, user_id INTEGER NOT NULL,"
              " session_id VARCHAR NOT NULL, log_name VARCHAR NOT NULL,"
              " log_value VARCHAR NOT NULL, UNIQUE(timestamp, user_id, session_id, log_name));");
}

}  // namespace owls::testing
