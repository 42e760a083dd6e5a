// The board's two binary files: the node configuration (read only) and the
// drop file (read at start, written back whole at shutdown). Every failure
// stops the program with the run-time error report.
#pragma once

#include "platform/text.h"

namespace owls {

// Config cleared to zeros, then its one record read from the file's start.
void ReadNodeConfig(const Text& name);

// Drop read from the file's first record; the rest of the file is ignored.
void ReadDropFile(const Text& name);

// Drop written as the whole file, put in place in one step: a failure
// leaves the old file as it was.
void WriteDropFile(const Text& name);

}  // namespace owls
