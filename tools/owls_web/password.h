// The sysop's password: kept only as libsodium's slow salted hash
// (Argon2id, crypto_pwhash_str), one line in a file of mode 0600.
#pragma once

#include <string>

namespace owls::web {

// owls-web passwd FILE: the password read from the terminal without echo
// (twice), or the first line of standard input when it is not a terminal;
// its hash written to FILE. The exit code.
int SetPassword(const std::string& file);

// The stored hash from FILE; false with the reason when it holds none.
bool ReadPasswordHash(const std::string& file, std::string& hash, std::string& error);

// Whether the password matches the hash: slow on purpose (a tenth of a
// second and 64 MiB), so never on the server's own thread.
bool PasswordMatches(const std::string& hash, const std::string& password);

}  // namespace owls::web
