// A scripted caller on a UART's line side: bytes and modem lines in, bytes
// out with the tick count at which each was sent, a host that can be made to
// take no more, and a hang-up.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/serial_line.h"

namespace owls::testing {

class ScriptedLine : public pc::SerialLine {
 public:
  struct SentByte {
    uint8_t byte;
    uint32_t ticks;
  };

  // The caller's side.
  void Type(std::string_view bytes);  // waiting for the UART's receiver
  void SetModemLines(uint8_t lines);  // kLineCts | kLineDsr | kLineRi | kLineDcd
  void HangUp();                      // all lines drop; later output is discarded
  // At most n bytes held by the host until TakeSent frees them; -1 unlimited.
  void SetCapacity(int n);
  // The next n offers of a byte are refused: a host busy for a while.
  void RefuseNext(int n) { refusals_ = n; }

  std::string Sent() const;  // everything sent so far and not taken
  std::string TakeSent();
  const std::vector<SentByte>& SentBytes() const { return sent_; }
  size_t Waiting() const { return typed_.size(); }

  // What the UART told the line.
  uint8_t control() const { return control_; }
  bool break_on() const { return break_on_; }
  int breaks() const { return breaks_; }  // times break went on
  uint16_t divisor() const { return divisor_; }
  uint8_t lcr() const { return lcr_; }
  int format_changes() const { return format_changes_; }
  int pumps() const { return pumps_; }

  bool Send(uint8_t byte) override;
  int Receive() override;
  uint8_t ModemLines() override { return lines_; }
  void SetControl(uint8_t lines, bool break_on) override;
  void SetFormat(uint16_t divisor, uint8_t lcr) override;
  void Pump() override { ++pumps_; }

 private:
  std::deque<uint8_t> typed_;
  std::vector<SentByte> sent_;
  uint8_t lines_ = pc::kLineCts | pc::kLineDsr | pc::kLineDcd;
  bool hung_up_ = false;
  int capacity_ = -1;
  int refusals_ = 0;
  uint8_t control_ = 0;
  bool break_on_ = false;
  int breaks_ = 0;
  uint16_t divisor_ = 0;
  uint8_t lcr_ = 0;
  int format_changes_ = 0;
  int pumps_ = 0;
};

}  // namespace owls::testing
