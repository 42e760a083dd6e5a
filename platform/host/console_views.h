// The clients attached to the node's console: the keyboard's holder and the
// watchers, each drawn for its own size from its own record of what it
// shows, each with its own queue, so that a client that does not read never
// holds up the session.
#pragma once

#include <poll.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/screen_draw.h"

namespace owls::host {

struct ConsoleView {
  int fd = -1;             // -1: the place is free
  std::string name;        // shown to the others
  std::string who;         // its user and process, for the log
  int rows = 0, cols = 0;  // as it told
  std::string input;       // its bytes not yet a whole frame
  ShownScreen shown;
  std::string queue;     // drawn, not taken yet
  bool dropped = false;  // its queue was dropped: drawn whole once it takes bytes again
  std::string title;     // a watcher's: the holder as it was last told
};

constexpr size_t kMostWatchers = 16;

// The holder's place first, then the watchers'.
std::span<ConsoleView> ConsoleViews();
ConsoleView& HolderPlace();
// A free watcher's place; nullptr when all are taken.
ConsoleView* FreeWatcherPlace();
bool AnyConsoleView();
size_t ConsoleWatchers();

// A connected client (its socket owned from now on) in its place: the
// note for a small terminal, then the enter sequence; the whole screen
// comes with the next draw.
void OpenConsoleView(ConsoleView& view, int fd, int rows, int cols, std::string name);
// The client goes; the session goes on.
void CloseConsoleView(ConsoleView& view);

// Draws what changed for each, as much as each takes now.
void DrawConsoleViews(const ScreenImage& image);
// The end: a NUL and `after` to each, up to a second for all to take it,
// then each closed.
void EndConsoleViews(std::string_view after);

// A wait watches a view's room when it has output waiting or its queue was
// dropped (its bytes come as a signal, console.h).
void PollConsoleViews(std::vector<pollfd>& fds);
// After that wait: each takes what it has room for.
void ConsoleViewsPolled(std::span<const pollfd> fds);

}  // namespace owls::host
