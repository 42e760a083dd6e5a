#include "platform/host/log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/cp437.h"

namespace owls::host {
namespace {

SystemLogSink system_log_sink = nullptr;

void SystemLog(const char* program, int node, std::string_view text) {
  if (system_log_sink != nullptr) {
    system_log_sink(program, node, text);
    return;
  }
  // No LOG_CONS: a line that cannot be logged never goes to a terminal,
  // which may be the caller's.
  openlog(program, LOG_PID, LOG_USER);
  syslog(LOG_ERR, "node %d: %s", node, OneLine(text).c_str());
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  auto escape = [&out](unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 character stays as it is, unless it is a C1 control
    // (a terminal may take U+009B as CSI); a malformed byte is escaped alone.
    Utf8Decoder decoder;
    bool whole = decoder.Feed(c);
    size_t end = i + 1;
    while (!whole && decoder.needed > 0 && end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      whole = decoder.Feed(static_cast<unsigned char>(text[end++]));
    }
    if (whole && decoder.code >= 0xA0) {
      out.append(text, i, end - i);
      i = end;
    } else {
      escape(c);
      ++i;
    }
  }
  return out;
}

int OpenLog(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

bool AppendLogLine(int fd, std::string_view program, int node, std::string_view text,
                   std::string* why) {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string line = stamp;
  line += ' ';
  line += program;
  line += '[' + std::to_string(getpid()) + "] node " + std::to_string(node) + ": ";
  line += OneLine(text);
  line += '\n';
  // O_APPEND places the whole line at the end in one step; a regular file
  // takes it whole.
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(line.size())) return true;
  if (why != nullptr) *why = n < 0 ? std::strerror(errno) : "the line was cut short";
  return false;
}

void SetSystemLogSink(SystemLogSink sink) { system_log_sink = sink; }

void SayBesideLog(const char* program, std::string_view prefix, int node, std::string_view text,
                  bool logged, bool stderr_is_callers_line) {
  if (!stderr_is_callers_line) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(),
                 OneLine(text).c_str());
  } else if (!logged) {
    SystemLog(program, node, text);
  }
}

}  // namespace owls::host
