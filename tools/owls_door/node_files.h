// The node's CONFIG.<n> and TNDOOR.<n>, laid in OWLS's board directory from
// the board's templates for the caller of the moment.
#pragma once

#include <string>

#include "door/records.h"
#include "tools/owls_door/drop_files.h"

namespace owls::door_tool {

// The host path of NODE<n> in the board, made when missing.
bool MakeNodeDir(const std::string& board, int node, std::string& dir, std::string& error);

// The template's configuration with the node's drop-file and capture
// directory (C:\NODE<n>, drive C: being the board) and the caller on COM1.
NodeConfig NodeConfigFor(const NodeConfig& config_template, int node);

// The template's drop record for a remote caller, with what the board's
// drop file says of the caller (nothing for a guest), no carrier lost yet.
DropRecord DropRecordFor(const DropRecord& drop_template, const BoardDrop* drop);

// Reads the templates and writes both files (CONFIG.<n> in the board,
// TNDOOR.<n> in node_dir), each beside and then renamed to its name, so
// that a door never sees half of one. The caller holds the node's lock.
bool LayNodeFiles(const std::string& board, const std::string& node_dir, int node,
                  const BoardDrop* drop, DropRecord& laid, std::string& error);

// TNDOOR.<n> as the door left it (written back when the watchdog ended the
// session). False with a reason when it is not there whole.
bool ReadNodeDrop(const std::string& node_dir, int node, DropRecord& drop, std::string& error);

}  // namespace owls::door_tool
