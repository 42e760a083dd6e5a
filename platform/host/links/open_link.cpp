#include "platform/host/links/open_link.h"

namespace owls::host {

std::unique_ptr<FdLink> OpenLink(const LinkSpec& spec, std::string& error) {
  // Options still to come are refused rather than quietly ignored.
  const std::string later = spec.kind == LinkSpec::Kind::kDevice ? spec.path + ": serial devices"
                            : spec.telnet                        ? ",telnet"
                            : spec.utf8                          ? ",utf8"
                            : spec.paced                         ? ",paced"
                                                                 : "";
  if (!later.empty()) {
    error = later + " not supported yet";
    return nullptr;
  }
  switch (spec.kind) {
    case LinkSpec::Kind::kStdio:
      return OpenStdioLink(error);
    case LinkSpec::Kind::kFd:
      return OpenDescriptorLink(spec.fd, error);
    case LinkSpec::Kind::kConnect:
      return OpenConnectLink(spec.host, spec.port, error);
    case LinkSpec::Kind::kListen:
      return OpenListenLink(spec.host, spec.port, error);
    default:
      error = "no link";
      return nullptr;
  }
}

}  // namespace owls::host
