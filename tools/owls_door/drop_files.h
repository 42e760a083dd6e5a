// The drop files other boards write for their doors, read into one record:
// DOOR32.SYS, DOOR.SYS (52 and 31 lines), DORINFOn.DEF and CHAIN.TXT. The
// bytes are hostile: nothing here touches the system, every text is cut to
// the slot it will fill and every number checked, or the file is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace owls::door_tool {

enum class DropKind { kDoor32, kDoorSys, kDorinfo, kChainTxt };

// -1 (or empty) wherever the file does not say.
struct BoardDrop {
  DropKind kind = DropKind::kDoor32;
  int node = -1;         // 1-255
  int comm_type = -1;    // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int handle = -1;       // DOOR32.SYS: the comm or socket handle, -1 none
  int com_port = -1;     // 0 local, 1-8 COMn
  int32_t baud = -1;     // as the file gives it, 0 or more
  std::string name;      // CP437, at most kNameRoom bytes
  std::string location;  // CP437, at most kLocationRoom bytes
  int security = -1;     // 0-255
  int32_t seconds_left = -1;
  int ansi = -1;  // 0 plain, 1 ANSI
  int32_t uploads = -1, downloads = -1;
  int32_t upload_kb = -1, download_kb = -1;
  int32_t times_called = -1;
};

constexpr size_t kNameRoom = 30;       // the drop record's and the callers file's name
constexpr size_t kLocationRoom = 170;  // the drop record's detail under the name
constexpr size_t kDropFileMax = 64 * 1024;

// Reads bytes as the drop file called file_name (its last path part tells
// the kind, case-insensitively; else the content does). False with one
// line naming the file and why.
bool ParseDropFile(std::string_view file_name, std::string_view bytes, BoardDrop& out,
                   std::string& error);

const char* DropKindName(DropKind kind);

// A name or location as CP437 (tools::BoardText), cut to its room.
std::string BoardText(std::string_view text, size_t room);

}  // namespace owls::door_tool
