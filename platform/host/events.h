// Sleeping until the host has something for the emulated PC.
#pragma once

namespace owls::host {

void WatchFd(int fd, bool read, bool write);  // replaces earlier interest in fd
void UnwatchFd(int fd);
// Returns when a watched descriptor is ready, a signal arrived, or after
// timeout_ms milliseconds.
void WaitForEvent(int timeout_ms);

}  // namespace owls::host
