// One call taken into OWLS from another board (an importer reads it from the
// board's records, owls-door from the drop file of a caller who used the
// door), and the last-callers record it becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/records.h"

namespace owls::tools {

struct ImportedCall {
  int node = 0;
  std::string name, location;   // CP437
  int logon = -1, logoff = -1;  // seconds since midnight, -1 when not known
  std::string rate = "Unkno";   // the connection, as the rate slot holds it
  int32_t calls = 2;            // 1 a new user; 2 when the board keeps no count (N off)
  bool carrier_lost = false;
  int64_t uploads = 0, downloads = 0, upload_bytes = 0, download_bytes = 0;
};

// What an importer read, for the import's one line: the calls it found and
// how many files or days they came from, before any was left out to keep
// the newest.
struct ImportTally {
  size_t calls = 0, sources = 0;
};

// The record, texts cut to their slots and numbers held to their fields.
CallerRecord ToCallerRecord(const ImportedCall& call);

// HH:MM:SS of a time of day in seconds (taken modulo a day).
std::string ClockText(int seconds);

}  // namespace owls::tools
