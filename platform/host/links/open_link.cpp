/*
 * Turns a line setting into a ready link: the kind picks the opener, then the filters and the pace
 * are put on before the link is returned. When an opener fails, its null and its reason go back to
 * the caller.
 */
#include "platform/host/links/open_link.h"

#include "platform/host/links/telnet_filter.h"
#include "platform/host/links/utf8_filter.h"

namespace owls::host {

namespace {

std::unique_ptr<FdLink> OpenLine(const LineSetting& setting, std::string& error) {
  switch (setting.kind) {
    case LineSetting::Kind::kStdio:
      return OpenStdioLink(error);
    case LineSetting::Kind::kFd:
      return OpenDescriptorLink(setting.fd, error);
    case LineSetting::Kind::kConnect:
      return OpenConnectLink(setting.host, setting.port, error);
    case LineSetting::Kind::kListen:
      return OpenListenLink(setting.host, setting.port, error);
    case LineSetting::Kind::kDevice:
      return OpenDeviceLink(setting.path, error);
    default:
      error = "no link";
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<FdLink> OpenLink(const LineSetting& setting, std::string& error) {
  std::unique_ptr<FdLink> link = OpenLine(setting, error);
  if (!link) return nullptr;
  // From the door outward: CP437 becomes UTF-8, which telnet then carries.
  if (setting.utf8) link->AddFilter(std::make_unique<Utf8Filter>());
  // Must be added after the UTF-8 filter: outgoing bytes pass the filters in the order added,
  // incoming ones in reverse. Adding it also queues its opening offers for the host.
  if (setting.telnet) link->AddFilter(std::make_unique<TelnetFilter>());
  if (setting.paced) link->Pace();
  return link;
}

}  // namespace owls::host
