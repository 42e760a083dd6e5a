/*
 * Sets the sysop's password and checks a login against it. SetPassword takes the password twice
 * from a terminal or once from piped input, hashes it, and puts the hash in place through a second
 * file and a rename. ReadPasswordHash loads that line again for PasswordMatches. Only the hash is
 * ever written to disk.
 */
#include "tools/owls_web/password.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace owls::web {
namespace {

// One line from fd 0, without its end of line.
bool ReadLine(std::string& line) {
  // Reading byte by byte, without a buffer, leaves whatever follows the line for the next call.
  // Input that ends without a newline still counts if it held something. An empty line returns
  // true, and SetPassword refuses it later.
  line.clear();
  for (char c;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

// Asked on the terminal, echo off while it is typed.
bool AskTerminal(const char* prompt, std::string& line) {
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // With ECHO off, ECHONL still shows the Enter, so the next prompt starts on a line of its own.
  quiet.c_lflag |= ECHONL;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  const bool got = ReadLine(line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return got;
}

// clear() alone would leave the characters in memory; sodium_memzero overwrites them in a way the
// compiler may not drop.
void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

}  // namespace

int SetPassword(const std::string& file) {
  if (sodium_init() < 0) return 1;
  std::string password, again;
  if (isatty(STDIN_FILENO)) {
    if (!AskTerminal("New password: ", password) || !AskTerminal("Again: ", again)) {
      std::fputs("owls-web: no password given\n", stderr);
      return 1;
    }
    if (password != again) {
      Wipe(password);
      Wipe(again);
      std::fputs("owls-web: the two passwords differ; nothing changed\n", stderr);
      return 1;
    }
    Wipe(again);
  } else if (!ReadLine(password)) {
    std::fputs("owls-web: no password on standard input\n", stderr);
    return 1;
  }
  if (password.empty()) {
    std::fputs("owls-web: an empty password is refused\n", stderr);
    return 1;
  }
  char hash[crypto_pwhash_STRBYTES];
  // The resulting string holds its own salt and cost settings, so checking a password later needs
  // nothing else.
  const bool hashed =
      crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
  Wipe(password);
  if (!hashed) {
    std::fputs("owls-web: not enough memory to hash the password\n", stderr);
    return 1;
  }
  // Beside the file, then over it: a reader never sees half a line.
  const std::string beside = file + ".new";
  // Mode 0600 keeps a new file to its owner, O_TRUNC empties one left by an earlier run, and
  // O_NOFOLLOW refuses a symbolic link under that name.
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string line = std::string(hash) + "\n";
  const bool written =
      fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Kept now, because close may overwrite errno before the message is printed.
  const int failure = errno;
  if (fd >= 0 && close(fd) != 0 && written) {
    unlink(beside.c_str());
    std::fprintf(stderr, "owls-web: %s: %s\n", beside.c_str(), std::strerror(errno));
    return 1;
  }
  if (!written || rename(beside.c_str(), file.c_str()) != 0) {
    std::fprintf(stderr, "owls-web: %s: %s\n", file.c_str(),
                 std::strerror(written ? errno : failure));
    unlink(beside.c_str());
    return 1;
  }
  std::fprintf(stderr, "owls-web: the password's hash is in %s\n", file.c_str());
  return 0;
}

bool ReadPasswordHash(const std::string& file, std::string& hash, std::string& error) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[crypto_pwhash_STRBYTES + 2] = {};
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  // An empty file or a failed read leaves hash empty, and the prefix test below then turns it
  // down.
  hash.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  if (!hash.starts_with(crypto_pwhash_STRPREFIX)) {
    error = "holds no password hash (write one with owls-web passwd)";
    return false;
  }
  return true;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace owls::web
