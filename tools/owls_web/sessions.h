// The sysop's sessions: random tokens handed out at login, each with a CSRF
// token of its own for the forms and messages that change anything, and the
// rate at which logins may fail.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace owls::web {

// 32 random bytes as hex.
std::string RandomToken();

// Whether two tokens are the same, in a time that does not tell how much
// of them agreed.
bool TokensEqual(std::string_view a, std::string_view b);

struct Session {
  std::string csrf;
  double until = 0;  // monotonic seconds: let go then unless used
};

class Sessions {
 public:
  // A new session's token; its CSRF token through csrf.
  std::string Open(double now, std::string& csrf);
  // The session of a token, its time renewed; null when there is none.
  const Session* Find(std::string_view token, double now);
  void Close(std::string_view token);

 private:
  std::map<std::string, Session> by_key_;  // by a hash of the token
};

// At most kFailuresPerAddress failed logins from one address, and
// kFailuresOverall from all, in any kFailureWindow seconds.
class LoginLimit {
 public:
  static constexpr int kFailuresPerAddress = 5;
  static constexpr int kFailuresOverall = 20;
  static constexpr double kFailureWindow = 60;

  // Seconds until the address may try again; 0 when it may now.
  double Wait(const std::string& address, double now);
  void Failed(const std::string& address, double now);

 private:
  struct Count {
    int failures = 0;
    double since = 0;
  };
  static void Age(Count& count, double now);
  std::map<std::string, Count> by_address_;
  Count overall_;
};

}  // namespace owls::web
