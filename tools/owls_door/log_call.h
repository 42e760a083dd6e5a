// --log-call: the caller who used the door, appended to the board's
// last-callers file, for boards that keep none OWLS can import.
#pragma once

#include <ctime>
#include <string>

#include "door/records.h"

namespace owls::door_tool {

struct DoorCall {
  int node = 0;
  // The drop record as the door left it: written back at an end by the
  // watchdog (a carrier lost among them), else as it was laid.
  const DropRecord* drop = nullptr;
  int32_t times_called = -1;  // the drop file's, -1 when it gave none
  int32_t baud = -1;          // the drop file's, -1 when it gave none
  bool telnet = false;        // the drop file or the line says the caller came by telnet
  time_t start = 0, end = 0;
};

// Node, name, location, the door's start and end as HH:MM:SS local time,
// the rate, carrier lost or not, the uploads and downloads the drop record
// holds (KB as bytes); a count of calls the file does not give is 2, as the
// importers store it.
CallerRecord CallerRecordFor(const DoorCall& call);

// Appends the record to the file with one write under the callers-file
// lock; a file that is not whole records is left alone. False with a reason.
bool AppendCall(const std::string& callers_file, const CallerRecord& record, std::string& error);

}  // namespace owls::door_tool
