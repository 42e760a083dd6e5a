// Whether a terminal was put back as it was.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

namespace owls::testing {

// The flags, the control characters and the speeds alike; else which differ.
::testing::AssertionResult SameModes(const termios& before, const termios& after);

}  // namespace owls::testing
