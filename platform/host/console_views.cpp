#include "platform/host/console_views.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/host/host_clock.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"
#include "platform/host/terminal.h"

namespace owls::host {
namespace {

ConsoleView g_views[1 + kMostWatchers];
// How many places are taken: asked at every host visit.
size_t g_open_views = 0;

// What a watcher is told of the keyboard, as its window's title.
std::string g_holder_title = "nobody holds the keyboard";

// A client may let this much wait beyond what its socket holds: a few
// whole screens. Past it, what waits is no use to it any more: it is
// dropped, and the client is drawn whole again once it takes bytes.
constexpr size_t kViewBacklog = 256 * 1024;

// The screen as last drawn for every view: one that stands still, as at a
// prompt, costs a draw one comparison however many clients there are.
std::vector<uint8_t> g_last_cells;
int g_last_rows = 0, g_last_cols = 0, g_last_cursor_row = -1, g_last_cursor_col = -1;
bool g_last_cursor_visible = false;

bool IsWatcher(const ConsoleView& view) { return &view != &g_views[0]; }

// Whether the image is the one last drawn; if not, it is from now on.
bool SameAsLast(const ScreenImage& image) {
  const size_t size = static_cast<size_t>(image.rows) * image.cols * 2;
  const bool same =
      image.rows == g_last_rows && image.cols == g_last_cols &&
      image.cursor_row == g_last_cursor_row && image.cursor_col == g_last_cursor_col &&
      image.cursor_visible == g_last_cursor_visible &&
      std::equal(image.cells, image.cells + size, g_last_cells.begin(), g_last_cells.end());
  if (!same) {
    g_last_cells.assign(image.cells, image.cells + size);
    g_last_rows = image.rows;
    g_last_cols = image.cols;
    g_last_cursor_row = image.cursor_row;
    g_last_cursor_col = image.cursor_col;
    g_last_cursor_visible = image.cursor_visible;
  }
  return same;
}

// Whether the view shows the last image as it would be drawn now.
bool UpToDate(const ConsoleView& view) {
  return !view.shown.cells.empty() && view.rows == view.shown.term_rows &&
         view.cols == view.shown.term_cols && (!IsWatcher(view) || view.title == g_holder_title);
}

// The view takes what it can now; the rest waits for its room.
void Take(ConsoleView& view) {
  while (!view.queue.empty()) {
    ssize_t n = send(view.fd, view.queue.data(), view.queue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    view.queue.erase(0, n);
  }
}

void Queue(ConsoleView& view, std::string_view out) {
  if (out.empty() || view.dropped) return;
  view.queue += out;
  Take(view);
  if (view.queue.size() > kViewBacklog) {
    view.queue.clear();
    view.dropped = true;
  }
}

// Everything again, as to a newcomer: the enter sequence first, which also
// ends any sequence the dropped queue cut short.
void StartOver(ConsoleView& view) {
  view.dropped = false;
  view.shown = ShownScreen{};
  view.title.clear();
  Queue(view, kEnterTerminal);
}

void TellHolder() {
  const ConsoleView& holder = g_views[0];
  g_holder_title =
      holder.fd >= 0 ? "the keyboard is held by " + holder.name : "nobody holds the keyboard";
}

}  // namespace

std::span<ConsoleView> ConsoleViews() { return g_views; }

ConsoleView& HolderPlace() { return g_views[0]; }

ConsoleView* FreeWatcherPlace() {
  for (ConsoleView& view : std::span(g_views).subspan(1)) {
    if (view.fd < 0) return &view;
  }
  return nullptr;
}

bool AnyConsoleView() { return g_open_views > 0; }

size_t ConsoleWatchers() {
  return std::count_if(std::begin(g_views) + 1, std::end(g_views),
                       [](const ConsoleView& v) { return v.fd >= 0; });
}

void OpenConsoleView(ConsoleView& view, int fd, int rows, int cols, std::string name) {
  if (view.fd < 0) ++g_open_views;
  view = ConsoleView{};
  view.fd = fd;
  view.name = std::move(name);
  view.rows = rows;
  view.cols = cols;
  const std::string note = SmallTerminalNote(rows, cols, CurrentSettings().rows);
  if (!note.empty()) {
    Queue(view, note + "\r\n");
    LogForSysop(note);
  }
  Queue(view, kEnterTerminal);
  if (!IsWatcher(view)) {
    ResetTerminalKeys();
    TellHolder();
  }
}

void CloseConsoleView(ConsoleView& view) {
  if (view.fd < 0) return;
  close(view.fd);
  --g_open_views;
  const bool holder = !IsWatcher(view);
  view = ConsoleView{};
  if (!holder) return;
  // What it typed and the door has not taken goes with it.
  ResetTerminalKeys();
  TellHolder();
}

void DrawConsoleViews(const ScreenImage& image) {
  const bool same = SameAsLast(image);
  for (ConsoleView& view : g_views) {
    if (view.fd < 0 || view.dropped || (same && UpToDate(view))) continue;
    std::string out;
    if (IsWatcher(view) && view.title != g_holder_title) {
      view.title = g_holder_title;
      out += "\x1b]2;" + view.title + "\x07";
    }
    DrawChanges(image, view.rows, view.cols, view.shown, out);
    Queue(view, out);
  }
}

void EndConsoleViews(std::string_view after) {
  // The client leaves its own terminal at the NUL, which nothing drawn
  // contains, and shows the rest on its normal screen.
  for (ConsoleView& view : g_views) {
    if (view.fd < 0) continue;
    view.queue += '\0';
    view.queue += after;
  }
  const double deadline = MonotonicSeconds() + 1.0;
  for (bool waiting = true; waiting && MonotonicSeconds() < deadline;) {
    waiting = false;
    for (ConsoleView& view : g_views) {
      if (view.fd < 0) continue;
      Take(view);
      waiting = waiting || !view.queue.empty();
    }
    if (waiting) usleep(1000);
  }
  for (ConsoleView& view : g_views) CloseConsoleView(view);
}

void PollConsoleViews(std::vector<pollfd>& fds) {
  for (const ConsoleView& view : g_views) {
    if (view.fd >= 0 && (view.dropped || !view.queue.empty())) {
      fds.push_back({view.fd, POLLOUT, 0});
    }
  }
}

void ConsoleViewsPolled(std::span<const pollfd> fds) {
  for (const pollfd& polled : fds) {
    if (!(polled.revents & POLLOUT)) continue;
    for (ConsoleView& view : g_views) {
      if (view.fd != polled.fd) continue;
      if (view.dropped) {
        StartOver(view);
      } else {
        Take(view);
      }
    }
  }
}

}  // namespace owls::host
