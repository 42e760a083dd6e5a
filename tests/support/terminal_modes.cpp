/*
 * Compares two termios snapshots in the order flags, control characters, speeds, and returns at
 * the first difference, so a failure names one setting with its old and new value, or just the
 * speeds.
 */
#include "tests/support/terminal_modes.h"

namespace owls::testing {

::testing::AssertionResult SameModes(const termios& before, const termios& after) {
  static const struct {
    const char* name;
    tcflag_t termios::*field;
  } kFlags[] = {{"c_iflag", &termios::c_iflag},
                {"c_oflag", &termios::c_oflag},
                {"c_cflag", &termios::c_cflag},
                {"c_lflag", &termios::c_lflag}};
  for (const auto& f : kFlags) {
    if (after.*f.field != before.*f.field) {
      return ::testing::AssertionFailure()
             << f.name << " " << before.*f.field << " -> " << after.*f.field;
    }
  }
  for (int i = 0; i < NCCS; ++i) {
    if (after.c_cc[i] != before.c_cc[i]) {
      // int() makes the codes print as numbers; cc_t is a character type and would print raw
      // control characters.
      return ::testing::AssertionFailure()
             << "c_cc[" << i << "] " << int(before.c_cc[i]) << " -> " << int(after.c_cc[i]);
    }
  }
  if (cfgetispeed(&after) != cfgetispeed(&before) || cfgetospeed(&after) != cfgetospeed(&before)) {
    return ::testing::AssertionFailure() << "the speeds";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace owls::testing
