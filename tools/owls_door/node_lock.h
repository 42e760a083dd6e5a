// One door per node. A launcher holds its node's lock (NODE<n>/DOOR.LCK, a
// POSIX record lock) until the door ends: it is kept across the exec into
// owls, and whoever asks learns the holder's process.
#pragma once

#include <functional>
#include <string>

namespace owls::door_tool {

// What happened on the way, for the log.
using NodeNote = std::function<void(const std::string&)>;

// Takes the lock of the node whose directory is node_dir. An earlier door
// still holding it is ended as a hang-up (SIGHUP) and waited for at most
// 2 s, then killed. The descriptor (close-on-exec) holds the lock; -1 with
// a reason when it cannot be had.
int TakeNode(const std::string& node_dir, const NodeNote& note, std::string& error);

// Takes, without waiting, the lowest of nodes 1..count in the board whose
// lock is free (making its directory); 0 when all are held, -1 with a
// reason on a failure. *fd then holds the lock.
int TakeFreeNode(const std::string& board, int count, int* fd, std::string& error);

}  // namespace owls::door_tool
