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
  if (Session.CaptureFile.handle >= 0) Check(TextClose(Session.CaptureFile));
}

Text CaptureFileName() {
  return Session.Config.CaptureDir.Get() + "\\TNCAP" + NumberToText(Session.NodeNumber) + ".CAP";
}

// The exit chain is the platform's, so the step is added on the first open.
void OpenCaptureFile() {
  if (!Session.CaptureClosedAtExit) {
    AddExitStep(CloseCaptureAtExit);
    Session.CaptureClosedAtExit = true;
  }
  Text name = CaptureFileName();
  Check(FileExists(name) ? TextAppend(Session.CaptureFile, name)
                         : TextRewrite(Session.CaptureFile, name));
}

void CloseCaptureFile() { Check(TextClose(Session.CaptureFile)); }

void AppendCapture(const Text& t) { Check(TextWrite(Session.CaptureFile, t)); }

}  // namespace owls
