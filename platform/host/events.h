// Sleeping until the host has something for the emulated PC.
#pragma once

namespace owls::host {

void WatchFd(int fd, bool read, bool write);  // replaces earlier interest in fd
void UnwatchFd(int fd);
// Returns when a watched descriptor is ready, a signal arrived, or after
// timeout_ms milliseconds (never, when negative).
void WaitForEvent(int timeout_ms);
// Whether the last wait ended with no watched descriptor ready (its time was
// up): until the next wait, a link has nothing new to look for.
bool LastWaitFoundNothing();
// What the last wait found fd ready for (poll's revents), told once: a link
// acts on it at once rather than at its next look.
short TakeReadiness(int fd);
// Makes the current or next WaitForEvent return; safe in a signal handler.
void WakeFromSignal();

}  // namespace owls::host
