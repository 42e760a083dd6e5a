// The client's end of a node's console socket (platform/host/console.h says
// what goes each way).
#pragma once

#include <string>
#include <vector>

namespace owls::sysop {

// Connects, and when the server is this user's or root's, sends the
// greeting and reads the node's first answer: the connection after '+';
// else -1 with the reason ('-' and the node's, or why it cannot be reached
// or trusted). A node that lets the connection go without a word is asked
// again a few times, a little later each time.
int OpenConsole(const std::string& path, const std::string& greeting, std::string& reason);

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
