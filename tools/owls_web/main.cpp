// owls-web: the board's web server (the public last-callers page, every
// node's console for the sysop). owls-web passwd FILE sets the sysop's
// password.
#include <cstdio>
#include <string>

#include "tools/owls_web/options.h"
#include "tools/owls_web/password.h"
#include "tools/owls_web/server.h"

namespace {

const char kUsage[] =
    "usage: owls-web --board DIR [--consoles DIR] [--listen ADDR:PORT] [--auth FILE]\n"
    "                [--cert FILE --key FILE] [--allow-origin ORIGIN]\n"
    "                [--node N] [--howmany N]\n"
    "       owls-web passwd FILE\n"
    "       owls-web --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  // Help and version count only when they are the sole argument. With more words they go on to
  // ParseOptions, which knows neither and turns the command line down.
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::puts("owls-web " OWLS_VERSION);
    return 0;
  }
  if (first == "passwd" && argc == 3) return owls::web::SetPassword(argv[2]);
  owls::web::Options options;
  std::string error;
  // passwd with any other number of words stops here before ParseOptions runs, so error is still
  // empty and the usage is printed alone. Status 2 marks a command line that was not understood,
  // while SetPassword fails with 1.
  if (first == "passwd" || !owls::web::ParseOptions(argc, argv, options, error)) {
    if (!error.empty()) std::fprintf(stderr, "owls-web: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  return owls::web::Serve(options);
}
