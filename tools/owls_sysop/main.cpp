// owls-sysop PATH: the sysop's console of a running node, on this terminal.
// owls-sysop --watch PATH: the same, watching only.
// owls-sysop --list DIR: the consoles in DIR, one line each.
#include <cstdio>
#include <string>

#include "tools/owls_sysop/console_client.h"

namespace {

const char kUsage[] =
    "usage: owls-sysop PATH          attach to the node's console (Ctrl-] detaches)\n"
    "       owls-sysop --watch PATH  watch it, keys to nobody (Ctrl-] detaches)\n"
    "       owls-sysop --list DIR    list the consoles in DIR\n"
    "       owls-sysop --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    return owls::sysop::kExitOk;
  }
  if (argc == 2 && first == "--version") {
    std::puts("owls-sysop " OWLS_VERSION);
    return owls::sysop::kExitOk;
  }
  if (argc == 3 && first == "--list") return owls::sysop::List(argv[2]);
  if (argc == 3 && first == "--watch") return owls::sysop::Attach(argv[2], true);
  if (argc == 2 && !first.starts_with("-")) return owls::sysop::Attach(first, false);
  std::fputs(kUsage, stderr);
  return owls::sysop::kExitFailed;
}
