/*
 * Plays the far end of a serial line from memory: Type fills a queue that Receive empties, and
 * Send appends to a list that Sent copies and TakeSent empties. What the UART sets through
 * SetControl and SetFormat is stored for the test to read back.
 */
#include "tests/support/scripted_line.h"

#include "platform/bios.h"

namespace owls::testing {

namespace {

// The count as stored, without making a service point of the read.
uint32_t TicksNow() { return MemWord(0x40, 0x6C) | (uint32_t(MemWord(0x40, 0x6E)) << 16); }

}  // namespace

void ScriptedLine::Type(std::string_view bytes) {
  for (char c : bytes) typed_.push_back(static_cast<uint8_t>(c));
}

void ScriptedLine::SetModemLines(uint8_t lines) { lines_ = lines; }

void ScriptedLine::HangUp() {
  hung_up_ = true;
  lines_ = 0;
  typed_.clear();
}

void ScriptedLine::SetCapacity(int n) { capacity_ = n; }

std::string ScriptedLine::Sent() const {
  std::string s;
  for (const SentByte& b : sent_) s += static_cast<char>(b.byte);
  return s;
}

std::string ScriptedLine::TakeSent() {
  std::string s = Sent();
  sent_.clear();
  return s;
}

bool ScriptedLine::Send(uint8_t byte) {
  // Tested before refusals and capacity, so after a hang-up the sender is never held up and
  // nothing is recorded.
  if (hung_up_) return true;  // no carrier: gone at once
  if (refusals_ > 0) {
    --refusals_;
    return false;
  }
  if (capacity_ >= 0 && sent_.size() >= static_cast<size_t>(capacity_)) return false;
  sent_.push_back(SentByte{byte, TicksNow()});
  return true;
}

int ScriptedLine::Receive() {
  if (typed_.empty()) return -1;
  uint8_t b = typed_.front();
  typed_.pop_front();
  return b;
}

void ScriptedLine::SetControl(uint8_t lines, bool break_on) {
  control_ = lines;
  // Counts only the change from off to on; repeated calls with break still on add nothing.
  if (break_on && !break_on_) ++breaks_;
  break_on_ = break_on;
}

void ScriptedLine::SetFormat(uint16_t divisor, uint8_t lcr) {
  divisor_ = divisor;
  lcr_ = lcr;
  ++format_changes_;
}

}  // namespace owls::testing
