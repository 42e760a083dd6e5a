// The telnet protocol on the caller's line, as a door behind a telnet server
// speaks it: it offers to echo, suppresses go-ahead both ways and asks for
// binary both ways; it refuses every other option but the client's window
// size and terminal type, which it keeps. Commands never reach the door, an
// FFh byte of the door's reaches the caller once.
#pragma once

#include <string>

#include "platform/host/links/byte_filter.h"

struct telnet_t;
union telnet_event_t;

namespace owls::host {

class TelnetFilter : public ByteFilter {
 public:
  TelnetFilter();
  ~TelnetFilter() override;
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  void Start(Bytes& to_host) override;
  void Outgoing(const uint8_t* data, size_t size, Bytes& to_host) override;
  void Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) override;

  // What the client told of itself; 0 and empty until it did.
  int WindowColumns() const { return columns_; }
  int WindowRows() const { return rows_; }
  const std::string& TerminalType() const { return terminal_type_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Data(const char* data, size_t size);

  telnet_t* telnet_;
  Bytes* to_door_ = nullptr;  // where the event handler puts what it gets
  Bytes* to_host_ = nullptr;
  bool peer_binary_ = false;  // the client sends binary: a CR stands alone
  bool after_cr_ = false;     // a NUL or LF now is the rest of a CR
  bool in_overflow_ = false;  // inside a subnegotiation too long to hold
  int columns_ = 0, rows_ = 0;
  std::string terminal_type_;
};

}  // namespace owls::host
