// Opening the link an OWLS_COMn setting names. Each returns nullptr with the
// reason in error (without the setting's name) when it cannot.
#pragma once

#include <memory>
#include <string>

#include "platform/host/links/fd_link.h"
#include "platform/host/settings.h"

namespace owls::host {

std::unique_ptr<FdLink> OpenLink(const LineSetting& setting, std::string& error);

// The caller on standard input and output.
std::unique_ptr<FdLink> OpenStdioLink(std::string& error);
// A connected descriptor handed over by the board.
std::unique_ptr<FdLink> OpenDescriptorLink(int fd, std::string& error);
// A TCP connection made at start.
std::unique_ptr<FdLink> OpenConnectLink(const std::string& host, uint16_t port, std::string& error);
// One TCP caller waited for at start; the listener is closed then.
std::unique_ptr<FdLink> OpenListenLink(const std::string& host, uint16_t port, std::string& error);
// A serial device or a pty by its absolute path, set raw and to 9600 8N1
// with DTR and RTS up, as the emulated UART starts.
std::unique_ptr<FdLink> OpenDeviceLink(const std::string& path, std::string& error);

}  // namespace owls::host
