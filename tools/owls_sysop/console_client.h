// The client's end of a node's console socket (platform/host/console.h says
// what goes each way).
#pragma once

#include <string>
#include <vector>

namespace owls::sysop {

// Connects and, when the server is this user's or root's, sends the
// greeting; -1 with the reason when the node cannot be reached or is not
// to be trusted.
int ConnectConsole(const std::string& path, const std::string& greeting, std::string& error);

// The node's first answer: true after '+'; false with the reason after '-'
// or when the node closed the connection.
bool ReadAnswer(int fd, std::string& reason);

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// One console of a directory as its node answers the list's question: its
// fields (node, caller, time left, who holds the keyboard or "free", how
// many watch), each one plain line; or why it did not answer.
struct ConsoleEntry {
  std::string path;
  std::vector<std::string> fields;  // empty when it did not answer
  std::string why;
};

// The sockets of dir in the order of their names, each asked; false with
// the reason when dir cannot be read.
bool ListConsoles(const std::string& dir, std::vector<ConsoleEntry>& entries, std::string& error);

// With the keyboard, or watching.
int Attach(const std::string& path, bool watch);
int List(const std::string& dir);

}  // namespace owls::sysop
