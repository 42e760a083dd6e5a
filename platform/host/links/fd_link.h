// One caller connection over host descriptors, whatever opened them. Output
// is gathered and written in bursts; input is read ahead and handed to the
// UART only when it asks; end of file, a hang-up or an error drops carrier,
// after which output is discarded. Nothing here ever blocks the main line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/links/byte_filter.h"
#include "platform/host/links/descriptor_modes.h"
#include "platform/host/links/line_pace.h"
#include "platform/pc/serial_line.h"

namespace owls::host {

class FdLink : public pc::SerialLine {
 public:
  static constexpr int kGatherSize = 4096;
  // A line that takes nothing this long while output waits is a caller who
  // stopped reading: it counts as a hang-up.
  static constexpr double kStallSeconds = 60;

  // in_fd and out_fd may be one descriptor (a socket) or two (standard input
  // and output); a terminal among them is set raw. owned: closed at Close.
  FdLink(int in_fd, int out_fd, bool owned);
  ~FdLink() override;
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  bool Send(uint8_t byte) override;
  int Receive() override;
  uint8_t ModemLines() override;
  void SetControl(uint8_t, bool) override {}
  // A subclass that overrides it calls it too: the pace needs the format.
  void SetFormat(uint16_t divisor, uint8_t lcr) override;
  void Pump() override;

  // Writes now what the host takes of the gathered bytes.
  void Flush();
  // Flushes until deadline (host::MonotonicSeconds), then lets go of the descriptors,
  // their modes put back. Safe to call more than once. A device puts back
  // its own settings after this one.
  virtual void Close(double deadline);

  // The layers of the line (,utf8 then ,telnet), added from the door
  // outward before the line carries bytes.
  void AddFilter(std::unique_ptr<ByteFilter> filter);
  // Bytes leave and arrive at the programmed rate (,paced).
  void Pace() { pace_ = std::make_unique<LinePace>(); }
  void SetStallSecondsForTests(double seconds) { stall_seconds_ = seconds; }

  bool Closed() const { return closed_; }
  int InFd() const { return in_fd_; }
  int OutFd() const { return out_fd_; }

 protected:
  // Carrier gone: what the door still sends is discarded.
  void HangUp();
  // At Close, with carrier, after the gathered bytes were written and before
  // the modes go back: a device lets its own queue go out at the line's speed.
  virtual void Drain(double /*deadline*/) {}

 private:
  // Send for a byte that does not simply join those gathered.
  [[gnu::noinline]] bool SendRarely(uint8_t byte);
  // One look at the descriptors, waiting at most timeout_ms for them.
  void Move(bool read, bool write, int timeout_ms);
  // The only places where bytes cross to and from the host; the filters
  // (telnet, UTF-8) work here. The pace is kept where the UART gives and
  // takes bytes: Send and Receive.
  void ReadSome();
  void WriteSome();
  void Watch();
  bool OutputWaiting() const { return out_len_ > 0 || !wire_out_.empty(); }
  // The caller is read only when the door has taken what came before and
  // the filters' answers fit: one who sends without reading cannot make the
  // queue toward him grow, whatever he sends.
  bool TakesInput() const { return in_pos_ == in_len_ && wire_out_.size() < kGatherSize; }
  // Bytes through the filters from the first'th outward, into wire_out_.
  void Outward(size_t first, const uint8_t* data, size_t size);
  // Bytes read from the host through the filters inward: what the door gets,
  // all of it, however many the filters made of them.
  Bytes Inward(const uint8_t* data, size_t size);

  int in_fd_, out_fd_;
  bool owned_;
  bool in_socket_, out_socket_;
  bool connected_ = true;
  bool closed_ = false;
  DescriptorModes modes_;

  std::array<uint8_t, kGatherSize> out_{};
  int out_len_ = 0;
  double out_since_ = 0;   // when the oldest gathered byte came
  double next_write_ = 0;  // the host took less than offered: try again then
  static constexpr size_t kReadSize = 4096;
  // What the host gave, past the filters, until the UART has taken it.
  Bytes in_ = Bytes(kReadSize);
  size_t in_pos_ = 0, in_len_ = 0;
  double next_read_ = 0;  // nothing was there: look again then

  bool watching_ = false, watching_read_ = false, watching_write_ = false;

  std::vector<std::unique_ptr<ByteFilter>> filters_;
  Bytes wire_out_;  // past the filters, for the host; out_ waits until it is taken
  std::unique_ptr<LinePace> pace_;
  double stall_seconds_ = kStallSeconds;
  double taken_at_ = 0;  // the host last took output, or output began to wait
};

// SIGPIPE ignored (a closed peer is an error code, not death) and SIGHUP
// taken as the caller hanging up.
void PrepareLinkSignals();
bool HangUpSignalled();
void ForgetHangUpSignal();

}  // namespace owls::host
