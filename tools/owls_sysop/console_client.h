// The client's end of a node's console socket (platform/host/console.h says
// what goes each way).
#pragma once

#include <string>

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

// With the keyboard, or watching.
int Attach(const std::string& path, bool watch);
int List(const std::string& dir);

}  // namespace owls::sysop
