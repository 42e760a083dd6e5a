#include "door/capture.h"

#include "door/helpers.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/program.h"

namespace owls {

static void Check(int error) {
  if (error != 0) RunError(error);
}

// The bulletin's normal end leaves the capture file open, so its buffered
// text is written out here, at whatever end the program takes; text that
// cannot be written ends the program with the error, not with success.
static void CloseCaptureAtExit() {
  if (CaptureFile.handle >= 0) Check(TextClose(CaptureFile));
}

Text CaptureFileName() {
  return Config.CaptureDir.Get() + "\\TNCAP" + NumberToText(NodeNumber) + ".CAP";
}

// The exit chain is the platform's, so the step is added on the first open.
static bool exit_step_added = false;

void OpenCaptureFile() {
  if (!exit_step_added) {
    AddExitStep(CloseCaptureAtExit);
    exit_step_added = true;
  }
  Text name = CaptureFileName();
  Check(FileExists(name) ? TextAppend(CaptureFile, name) : TextRewrite(CaptureFile, name));
}

void CloseCaptureFile() { Check(TextClose(CaptureFile)); }

void AppendCapture(const Text& t) { Check(TextWrite(CaptureFile, t)); }

void ResetCapture() {
  // A test may leave the file open; its handle must not leak.
  if (CaptureFile.handle >= 0) TextClose(CaptureFile);
  CaptureFile = TextFile{};
  exit_step_added = false;
}

}  // namespace owls
