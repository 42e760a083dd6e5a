#include "platform/host/links/telnet_filter.h"

#include <libtelnet.h>

#include <cstddef>  // libtelnet.h needs size_t first
#include <cstring>
#include <new>

namespace owls::host {

namespace {

// The options answered yes; libtelnet refuses the rest, and keeps the
// negotiation from looping (RFC 1143).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  // the door echoes, the client must not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetFilter::TelnetFilter() : telnet_(telnet_init(kOptions, OnEvent, 0, this)) {
  if (!telnet_) throw std::bad_alloc();
}

TelnetFilter::~TelnetFilter() { telnet_free(telnet_); }

void TelnetFilter::Start(Bytes& to_host) {
  to_host_ = &to_host;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  to_host_ = nullptr;
}

void TelnetFilter::Outgoing(const uint8_t* data, size_t size, Bytes& to_host) {
  to_host_ = &to_host;
  telnet_send(telnet_, reinterpret_cast<const char*>(data), size);  // IAC doubled
  to_host_ = nullptr;
}

void TelnetFilter::Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) {
  to_door_ = &to_door;
  to_host_ = &to_host;
  telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
  to_door_ = to_host_ = nullptr;
}

void TelnetFilter::OnEvent(telnet_t* telnet, telnet_event_t* event, void* context) {
  TelnetFilter& self = *static_cast<TelnetFilter*>(context);
  switch (event->type) {
    case TELNET_EV_DATA:
      self.Data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      self.to_host_->insert(self.to_host_->end(), event->data.buffer,
                            event->data.buffer + event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self.peer_binary_ = true;
      if (event->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self.peer_binary_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(event->sub.buffer);
        self.columns_ = b[0] << 8 | b[1];
        self.rows_ = b[2] << 8 | b[3];
      }
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name) {
        self.terminal_type_ = event->ttype.name;
      }
      break;
    case TELNET_EV_WARNING:
      // libtelnet gives up on a subnegotiation longer than it holds and
      // passes the rest on as data; that is dropped until its end. Version
      // 0.21 leaves the error code unset, so the warning is known by its text.
      if (std::strstr(event->error.msg, "buffer size limit")) self.in_overflow_ = true;
      break;
    case TELNET_EV_IAC:
      if (event->iac.cmd == TELNET_SE) self.in_overflow_ = false;
      break;  // other commands (interrupt, break, are-you-there) mean nothing to a door
    default:
      break;
  }
}

void TelnetFilter::Data(const char* data, size_t size) {
  if (in_overflow_) return;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<uint8_t>(data[i]);
    // Outside binary a client ends a line with CR NUL or CR LF; the door
    // wants the CR alone.
    const bool rest_of_cr = after_cr_ && (byte == 0 || byte == '\n');
    after_cr_ = byte == '\r' && !peer_binary_;
    if (!rest_of_cr) to_door_->push_back(byte);
  }
}

}  // namespace owls::host
