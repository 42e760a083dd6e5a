#include "platform/host/links/fd_link.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/events.h"
#include "platform/host/host_clock.h"

namespace owls::host {

namespace {

// Gathered bytes wait at most this long for company before they are written;
// a door about to sleep flushes at once instead.
constexpr double kGatherSeconds = 0.01;
// After a look found nothing to read, or the host took less than offered,
// the next look waits this long, so that the many service points of a burst
// do not each cost a system call.
constexpr double kRetrySeconds = 0.001;

volatile sig_atomic_t hangup_signalled = 0;

void OnHangUpSignal(int) {
  hangup_signalled = 1;
  WakeFromSignal();
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

void PrepareLinkSignals() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnHangUpSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

bool HangUpSignalled() { return hangup_signalled != 0; }

void ForgetHangUpSignal() { hangup_signalled = 0; }

FdLink::FdLink(int in_fd, int out_fd, bool owned)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      owned_(owned),
      in_socket_(IsSocket(in_fd)),
      out_socket_(IsSocket(out_fd)) {
  PrepareLinkSignals();
  modes_.Take(in_fd == out_fd ? std::vector<int>{in_fd} : std::vector<int>{in_fd, out_fd});
  Watch();
}

FdLink::~FdLink() { Close(MonotonicSeconds()); }

bool FdLink::Send(uint8_t byte) {
  // Most bytes join others already gathered on an unpaced line: the rest
  // (no carrier, the pace, a first byte, a full buffer) is out of line.
  if (out_len_ == 0 || out_len_ == kGatherSize || pace_ || !connected_) return SendRarely(byte);
  out_[out_len_++] = byte;
  return true;
}

bool FdLink::SendRarely(uint8_t byte) {
  if (!connected_) return true;  // no carrier: gone, as a modem would
  if (out_len_ == kGatherSize) return false;
  if (pace_ && !pace_->Take(LinePace::kOut, MonotonicSeconds())) return false;
  if (out_len_ == 0) {
    out_since_ = MonotonicSeconds();
    if (wire_out_.empty()) taken_at_ = out_since_;
  }
  out_[out_len_++] = byte;
  if (out_len_ == 1) Watch();
  return true;
}

int FdLink::Receive() {
  if (closed_ || in_pos_ == in_len_) return -1;
  if (pace_ && !pace_->Take(LinePace::kIn, MonotonicSeconds())) return -1;
  const int byte = in_[in_pos_++];
  if (in_pos_ == in_len_) Watch();
  return byte;
}

void FdLink::SetFormat(uint16_t divisor, uint8_t lcr) {
  if (pace_) pace_->SetFormat(divisor, lcr);
}

uint8_t FdLink::ModemLines() {
  return pc::kLineCts | pc::kLineDsr | (connected_ ? pc::kLineDcd : 0);
}

void FdLink::Pump() {
  if (!connected_) return;
  if (hangup_signalled) {
    HangUp();
    return;
  }
  const double now = MonotonicSeconds();
  if (OutputWaiting() && now - taken_at_ >= stall_seconds_) {
    HangUp();  // the caller stopped reading; the node is not held for ever
    return;
  }
  // What the last wait found ready is acted on at once; otherwise a wait
  // that found the descriptors quiet leaves nothing to read until the next.
  constexpr short kTrouble = POLLERR | POLLHUP | POLLNVAL;
  const short in_ready = TakeReadiness(in_fd_);
  const short out_ready = out_fd_ == in_fd_ ? in_ready : TakeReadiness(out_fd_);
  const bool read = TakesInput() && ((in_ready & (POLLIN | kTrouble)) ||
                                     (now >= next_read_ && !LastWaitFoundNothing()));
  const bool write =
      OutputWaiting() && ((out_ready & (POLLOUT | kTrouble)) || now >= next_write_) &&
      (!wire_out_.empty() || out_len_ == kGatherSize || now - out_since_ >= kGatherSeconds);
  if (read || write) Move(read, write, 0);
}

void FdLink::Flush() {
  if (connected_ && OutputWaiting()) Move(false, true, 0);
}

void FdLink::Close(double deadline) {
  if (closed_) return;
  while (connected_ && OutputWaiting()) {
    const double left = deadline - MonotonicSeconds();
    if (left <= 0) break;
    Move(false, true, static_cast<int>(std::ceil(left * 1000)));
  }
  if (connected_) Drain(deadline);
  connected_ = false;
  closed_ = true;
  out_len_ = 0;
  wire_out_.clear();
  Watch();
  modes_.Restore();
  if (owned_) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
  }
}

void FdLink::Move(bool read, bool write, int timeout_ms) {
  // Every way out to the host passes here: after a SIGHUP not one more byte
  // goes, whether a pump, a flush before sleeping or the close asked.
  if (hangup_signalled) {
    HangUp();
    return;
  }
  if (write && !read && timeout_ms == 0) {
    // No look first (the descriptors do not block): the write itself tells
    // room, a closed peer or the error, and a flush costs one system call.
    WriteSome();
    Watch();
    return;
  }
  pollfd fds[2] = {{in_fd_, static_cast<short>(read ? POLLIN : 0), 0},
                   {out_fd_, static_cast<short>(write ? POLLOUT : 0), 0}};
  const bool one = in_fd_ == out_fd_;
  if (one) fds[0].events |= fds[1].events;
  if (poll(fds, one ? 1 : 2, timeout_ms) < 0) return;
  const short in_events = fds[0].revents;
  const short out_events = one ? in_events : fds[1].revents;
  const double now = MonotonicSeconds();
  constexpr short kTrouble = POLLERR | POLLHUP | POLLNVAL;
  if (write && (out_events & (POLLOUT | kTrouble))) {
    WriteSome();  // the write itself tells room, a closed peer or the error
  } else if (write) {
    next_write_ = now + kRetrySeconds;
  } else if (!one && (out_events & kTrouble)) {
    HangUp();  // nobody reads the caller's side any more
  }
  if (read && connected_) {
    if (in_events & (POLLIN | kTrouble)) {
      ReadSome();  // the read itself tells data, end of file or the error
    } else {
      next_read_ = now + kRetrySeconds;
    }
  }
  Watch();
}

void FdLink::ReadSome() {
  std::array<uint8_t, kReadSize> raw;  // what the host gives, before the filters
  uint8_t* const into = filters_.empty() ? in_.data() : raw.data();
  const ssize_t n =
      in_socket_ ? recv(in_fd_, into, kReadSize, MSG_DONTWAIT) : read(in_fd_, into, kReadSize);
  if (n > 0) {
    in_pos_ = 0;
    if (filters_.empty()) {
      in_len_ = static_cast<size_t>(n);
    } else {
      in_ = Inward(raw.data(), n);  // no filter can overrun a buffer or lose a byte
      in_len_ = in_.size();
    }
    next_read_ = 0;
  } else if (n < 0 && WouldBlock(errno)) {
    next_read_ = MonotonicSeconds() + kRetrySeconds;
  } else {
    HangUp();  // end of file, a reset, a dead terminal
  }
}

void FdLink::WriteSome() {
  // The door's bytes join what the filters gave while the host keeps up;
  // when it does not, they stay behind and the transmitter waits.
  if (!filters_.empty() && out_len_ > 0 && wire_out_.size() < kGatherSize) {
    Outward(0, out_.data(), out_len_);
    out_len_ = 0;
  }
  uint8_t* const data = filters_.empty() ? out_.data() : wire_out_.data();
  const int len = filters_.empty() ? out_len_ : static_cast<int>(wire_out_.size());
  const ssize_t n = out_socket_ ? send(out_fd_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(out_fd_, data, len);
  if (n < 0 && !WouldBlock(errno)) {
    HangUp();  // EPIPE, ECONNRESET, EIO
    return;
  }
  const int taken = n > 0 ? static_cast<int>(n) : 0;
  const double now = MonotonicSeconds();
  if (taken > 0) taken_at_ = now;
  if (filters_.empty()) {
    std::memmove(out_.data(), out_.data() + taken, out_len_ - taken);
    out_len_ -= taken;
  } else {
    wire_out_.erase(wire_out_.begin(), wire_out_.begin() + taken);
  }
  next_write_ = taken < len ? now + kRetrySeconds : 0;
}

void FdLink::AddFilter(std::unique_ptr<ByteFilter> filter) {
  Bytes opening;
  filter->Start(opening);
  filters_.push_back(std::move(filter));
  if (opening.empty()) return;
  Outward(filters_.size(), opening.data(), opening.size());  // said by the outermost layer
  Watch();
}

void FdLink::Outward(size_t first, const uint8_t* data, size_t size) {
  if (!OutputWaiting()) taken_at_ = MonotonicSeconds();
  Bytes bytes(data, data + size);
  for (size_t i = first; i < filters_.size(); ++i) {
    Bytes next;
    filters_[i]->Outgoing(bytes.data(), bytes.size(), next);
    bytes = std::move(next);
  }
  wire_out_.insert(wire_out_.end(), bytes.begin(), bytes.end());
}

Bytes FdLink::Inward(const uint8_t* data, size_t size) {
  Bytes bytes(data, data + size);
  for (size_t i = filters_.size(); i-- > 0;) {
    Bytes to_door, answers;
    filters_[i]->Incoming(bytes.data(), bytes.size(), to_door, answers);
    if (!answers.empty()) Outward(i + 1, answers.data(), answers.size());
    bytes = std::move(to_door);
  }
  return bytes;
}

void FdLink::HangUp() {
  connected_ = false;
  out_len_ = 0;
  wire_out_.clear();
  Watch();
}

void FdLink::Watch() {
  if (!connected_) {
    if (watching_) {
      UnwatchFd(in_fd_);
      if (out_fd_ != in_fd_) UnwatchFd(out_fd_);
      watching_ = false;
    }
    return;
  }
  const bool read = TakesInput();
  const bool write = OutputWaiting();
  if (watching_ && read == watching_read_ && write == watching_write_) return;
  if (out_fd_ == in_fd_) {
    WatchFd(in_fd_, read, write);
  } else {
    WatchFd(in_fd_, read, false);
    WatchFd(out_fd_, false, write);
  }
  watching_ = true;
  watching_read_ = read;
  watching_write_ = write;
}

}  // namespace owls::host
