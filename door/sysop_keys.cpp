#include "door/sysop_keys.h"

#include "door/capture.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/records.h"
#include "door/session.h"
#include "door/status.h"
#include "door/writer.h"
#include "platform/console.h"

namespace owls {

namespace {

constexpr uint8_t kFirstMacro = 0x54;  // Shift-F1; Ctrl-F10 is the last, 67h
constexpr uint8_t kLastMacro = 0x67;

void ShowFlags() {
  if (FlagOn(Session.Drop.StatusLineOn)) DrawStatus(StatusFlags);
}

void OpenOrCloseChat() {
  Input.SysopActed = true;
  Input.ChatActive = !Input.ChatActive;
  SysopChat();
  Input.SysopActed = true;
}

void SwitchEmulation() {
  Session.SessionEmulation = Session.SessionEmulation == "ANS" ? "ASC" : "ANS";
  ShowFlags();
}

void ToggleFlagS() {
  ToggleFlag(Session.Drop.FlagS);
  ShowFlags();
}

void ToggleFlagF() {
  ToggleFlag(Session.Drop.FlagF);
  ShowFlags();
}

void ToggleFlagC() {
  ToggleFlag(Session.Drop.FlagC);
  ShowFlags();
}

void ToggleCapture() {
  ToggleFlag(Session.Drop.CaptureOn);
  if (FlagOn(Session.Drop.CaptureOn)) {
    OpenCaptureFile();
  } else {
    CloseCaptureFile();
  }
  ShowFlags();
}

// The rows and the window change together; the cursor keeps its place on
// the screen (a move outside the window is not made).
void ToggleStatusLine() {
  int x = WhereX(), y = WhereY();
  if (FlagOn(Session.Drop.StatusLineOn)) {
    SetFlag(Session.Drop.StatusLineOn, false);
    Window(1, 1, 80, Session.ScreenRows);
    DrawStatus(StatusHide);
    GotoXY(x, y + 2);
  } else {
    SetFlag(Session.Drop.StatusLineOn, true);
    RestoreWindow();
    DrawStatus(StatusClear);
    DrawStatus(StatusFull);
    GotoXY(x, y - 2);
  }
}

void EndBySysop() { EndSession("sysop's exit key"); }

struct SysopKey {
  uint8_t scan;
  void (*action)();
};

const SysopKey kSysopKeys[] = {
    {0x3B, OpenOrCloseChat},                // F1
    {0x47, [] { Input.KeyHome = true; }},   // Home
    {0x48, [] { Input.KeyUp = true; }},     // Up
    {0x49, [] { AdjustTimeLeft(+300); }},   // PgUp
    {0x4B, [] { Input.KeyLeft = true; }},   // Left
    {0x4D, [] { Input.KeyRight = true; }},  // Right
    {0x4F, [] { Input.KeyEnd = true; }},    // End
    {0x50, [] { Input.KeyDown = true; }},   // Down
    {0x51, [] { AdjustTimeLeft(-300); }},   // PgDn
    {0x1E, SwitchEmulation},                // Alt-A
    {0x1F, ToggleFlagS},                    // Alt-S
    {0x21, ToggleFlagF},                    // Alt-F
    {0x2E, ToggleFlagC},                    // Alt-C
    {0x10, ToggleCapture},                  // Alt-Q
    {0x23, EndBySysop},                     // Alt-H
    {0x2D, EndBySysop},                     // Alt-X
    {0x44, ToggleStatusLine},               // F10
};

}  // namespace

void RunSysopKey(uint8_t scan) {
  if (scan >= kFirstMacro && scan <= kLastMacro) {
    // Shift-F1..F10 are macros 0-9, Ctrl-F1..F10 macros 10-19.
    WriteCodes(Session.Config.SysopMacros[scan - kFirstMacro].Get());
    Input.SysopActed = true;
    return;
  }
  for (const SysopKey& key : kSysopKeys) {
    if (key.scan == scan) {
      key.action();
      return;
    }
  }
}

}  // namespace owls
