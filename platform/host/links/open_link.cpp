#include "platform/host/links/open_link.h"

#include "platform/host/links/telnet_filter.h"
#include "platform/host/links/utf8_filter.h"

namespace owls::host {

namespace {

std::unique_ptr<FdLink> OpenLine(const LinkSpec& spec, std::string& error) {
  switch (spec.kind) {
    case LinkSpec::Kind::kStdio:
      return OpenStdioLink(error);
    case LinkSpec::Kind::kFd:
      return OpenDescriptorLink(spec.fd, error);
    case LinkSpec::Kind::kConnect:
      return OpenConnectLink(spec.host, spec.port, error);
    case LinkSpec::Kind::kListen:
      return OpenListenLink(spec.host, spec.port, error);
    case LinkSpec::Kind::kDevice:
      return OpenDeviceLink(spec.path, error);
    default:
      error = "no link";
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<FdLink> OpenLink(const LinkSpec& spec, std::string& error) {
  std::unique_ptr<FdLink> link = OpenLine(spec, error);
  if (!link) return nullptr;
  // From the door outward: CP437 becomes UTF-8, which telnet then carries.
  if (spec.utf8) link->AddFilter(std::make_unique<Utf8Filter>());
  if (spec.telnet) link->AddFilter(std::make_unique<TelnetFilter>());
  if (spec.paced) link->Pace();
  return link;
}

}  // namespace owls::host
