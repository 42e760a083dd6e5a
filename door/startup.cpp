#include "door/startup.h"

#include "comm/port.h"
#include "comm/timer.h"
#include "comm/uart.h"
#include "door/capture.h"
#include "door/data_files.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/session.h"
#include "door/status.h"
#include "door/writer.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/program.h"

namespace owls {

constexpr int kMaxArgument = 80;
constexpr uint16_t kKeepLines = OptRestoreState | OptDropLines;

static Text NodeFileName(const Text& dir, const char* tail) {
  return dir + tail + NumberToText(Session.NodeNumber);
}

static Text DropFileName() { return NodeFileName(Session.Config.DropFileDir.Get(), "\\TNDOOR."); }

// Shown where the cursor stands, without the fatal screen's clearing.
[[noreturn]] static void PortOpenFailed(uint16_t code) {
  ShowSysopMessage(Text("\376 Failed to open port: ") + NumberToText(code));
  Halt(0);
}

static void RaiseLines() {
  ClearOptions(Session.Port, kKeepLines);
  SetDtr(Session.Port, true);
  SetRts(Session.Port, true);
}

static void ReadNodeNumber() {
  int32_t value = 0;
  int error_pos = 0;
  if (!ConvertNumber(ParamStr(1).Copy(1, kMaxArgument), value, error_pos) || value < 1 ||
      value > 255) {
    FatalError("\376 Invalid Node Number!");
  }
  Session.NodeNumber = static_cast<uint8_t>(value);
}

static void ReadBoardDir() {
  Session.BoardDir = GetEnv("SYSTEM").Copy(1, kMaxArgument);
  if (!Session.BoardDir.Empty() && Session.BoardDir.At(Session.BoardDir.Length()) != '\\') {
    Session.BoardDir = (Session.BoardDir + "\\").Copy(1, kMaxArgument);
  }
  if (Session.BoardDir.Empty()) {
    FatalError(
        "\376 You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
        "\376 Example: SET SYSTEM=C:\\BBS\\");
  }
}

// The not-found message shows the name as tried, doubled separators included.
static Text ExistingFile(const Text& name) {
  if (!FileExists(name)) FatalError(Text("\376 File Not Found: ") + UpperCaseText(name));
  return name;
}

static void OpenSessionPort() {
  const NodeConfig& config = Session.Config;
  // The driver's tables hold eight ports; another number would reach past them.
  if (config.ComPort < 1 || config.ComPort > uart::kComPorts) PortOpenFailed(ErrBadRange);
  Session.Port = nullptr;
  Session.PortIndex = config.ComPort - 1;
  uart::SetPortAddress(Session.PortIndex, TextToNumber(config.ComBaseAddress.Get()) & 0xFFFF,
                       config.ComIrq, TextToNumber(config.ComVector.Get()) & 0xFF);
  PortInterface.PortOps.OpenPort(Session.Port, Session.PortIndex, 2148, 4096);
  if (PortInterface.PortResult != 0) PortOpenFailed(PortInterface.PortResult);
  RaiseLines();
  ReopenPort();
}

void DoorInit() {
  Session.SessionStartTicks = BiosTickCount();
  DoorStartup();
}

void DoorStartup() {
  ReadNodeNumber();
  ReadBoardDir();
  ReadNodeConfig(ExistingFile(NodeFileName(Session.BoardDir, "\\CONFIG.")));
  ReadDropFile(ExistingFile(DropFileName()));
  auto facts = [] { return SessionFacts{Session.Drop.UserName.Get(), SecondsLeft()}; };
  SetSessionFacts(facts, DropFileName());
  if (FlagOn(Session.Drop.CaptureOn)) OpenCaptureFile();
  if (!FlagOn(Session.Drop.LocalMode)) OpenSessionPort();
  Session.SessionEmulation = Session.Drop.Emulation.Get() == "ANS" ? "ANS" : "ASC";

  int x = WhereX();
  int y = WhereY();
  Writer.TrackedColumn = static_cast<uint8_t>(x);
  Writer.TrackedRow = static_cast<uint8_t>(y);
  Session.ScreenRows = static_cast<uint8_t>(ScreenHeight());
  bool status_on = FlagOn(Session.Drop.StatusLineOn);
  Window(1, status_on ? 3 : 1, 80, Session.ScreenRows);

  Session.LastKeyTicks = BiosTickCount();
  Session.StatusRefreshTicks = Session.LastKeyTicks;
  Session.TimeWarningGiven = false;

  if (status_on) {
    DrawStatus(StatusClear);
    DrawStatus(StatusFull);
    GotoXY(x, y - 2);
  } else {
    GotoXY(x, y - 1);
    WriteLn();
  }
}

void ReopenPort() {
  if (FlagOn(Session.Drop.LocalMode)) return;
  if (Session.Port != nullptr) uart::ClosePort(Session.Port);
  Session.PortIndex = Session.Config.ComPort - 1;
  PortInterface.PortOps.OpenPort(Session.Port, Session.PortIndex, 1000, 1000);
  if (PortInterface.PortResult != 0) PortOpenFailed(PortInterface.PortResult);
  // The outcome is not looked at: a refused speed leaves the line as found.
  uart::SetLine(Session.Port, Session.Drop.BaudRate, 0, 8, 1);
  RaiseLines();
}

void FatalError(const Text& message) {
  ClrScr();
  WriteLn("Tarn DoorKit (Uart) v1.0 BETA - OWLS door kit");
  Text rule;
  for (int i = 0; i < 75; ++i) rule += '-';
  WriteLn(rule);
  ShowSysopMessage(message);
  Halt(0);
}

void DoorShutdown() {
  if (FlagOn(Session.Drop.CaptureOn)) CloseCaptureFile();
  Session.Drop.TimeLeft = SecondsLeft();
  WriteDropFile(DropFileName());
  if (!FlagOn(Session.Drop.LocalMode)) {
    DrainOutput(Session.Port, 100);
    uart::ClosePort(Session.Port);
  }
}

}  // namespace owls
