// owls-sysop PATH: the sysop's console of a running node, on this terminal.
// owls-sysop --watch PATH: the same, watching only.
// owls-sysop --list DIR: the consoles in DIR, one line each.
#include <cstdio>
#include <string>

#include "tools/owls_sysop/console_client.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--list") return owls::sysop::List(argv[2]);
  if (argc == 3 && first == "--watch") return owls::sysop::Attach(argv[2], true);
  if (argc == 2 && !first.starts_with("-")) return owls::sysop::Attach(first, false);
  std::fprintf(stderr,
               "usage: owls-sysop PATH          attach to the node's console (Ctrl-] detaches)\n"
               "       owls-sysop --watch PATH  watch it, keys to nobody (Ctrl-] detaches)\n"
               "       owls-sysop --list DIR    list the consoles in DIR\n");
  return owls::sysop::kExitFailed;
}
