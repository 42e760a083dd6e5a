// The capture file: every text sent towards the caller while CaptureOn is
// set, as a plain byte stream continued across sessions.
#pragma once

#include "platform/text.h"

namespace owls {

// CaptureDir + "\TNCAP" + node + ".CAP".
Text CaptureFileName();

// Opens the capture file at its end, or creates it empty.
void OpenCaptureFile();

// Writes out what is still buffered and closes the file.
void CloseCaptureFile();

// Appends a text unchanged to the open capture file.
void AppendCapture(const Text& t);

}  // namespace owls
