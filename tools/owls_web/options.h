// owls-web's command line.
#pragma once

#include <string>

namespace owls::web {

struct Options {
  std::string board;                   // --board DIR
  std::string consoles = "/run/owls";  // --consoles DIR
  std::string address = "127.0.0.1";   // --listen ADDR:PORT
  int port = 8023;
  std::string auth;          // --auth FILE: the sysop's password hash; none: no sysop pages
  std::string cert, key;     // --cert FILE --key FILE: TLS
  std::string allow_origin;  // --allow-origin ORIGIN: the board's site, for CORS
  int node = 1;              // --node N: whose files the bulletin is drawn with
  int howmany = 15;          // --howmany N
};

// False with the reason when the command line is not one owls-web takes.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace owls::web
