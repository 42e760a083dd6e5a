// The port interface: the port record, the operation table a driver fills,
// the result code and the exit clean-up, its state in one record.
#pragma once

#include <cstdint>

#include "platform/interrupts.h"
#include "platform/uart_registers.h"

namespace owls {

// Added to a code on its way to ReportError, so a timeout travels as 12923. DrainOutput takes the
// remainder by 10000 and gets 2923 from either form, which works while every PortError stays below
// this offset.
constexpr uint16_t ReportOffset = 10000;
enum PortError : uint16_t {
  ErrOutOfMemory = 8,
  ErrNoSlot = 2900,
  ErrOverrun = 2901,
  ErrParity = 2902,
  ErrFraming = 2903,
  ErrBufferFull = 2921,
  ErrBufferEmpty = 2922,
  ErrTimeout = 2923,
  ErrUserAbort = 2926,
  ErrBadRange = 8901,
  ErrBadBaud = 8903,
  ErrBadArgument = 8904,
  ErrNoDriver = 8905,
  ErrNoUart = 8906,
};

constexpr uint16_t OptRestoreState = 0x0010;
constexpr uint16_t OptDropLines = 0x0020;
constexpr uint16_t OptRaiseLines = 0x0040;
constexpr uint16_t OptSecondPic = 0x1000;
constexpr uint16_t DefaultOptions = 0x0077;
// ClearOptions leaves these bits alone: asked to clear 0x1010, it clears only 0x0010.
constexpr uint16_t ProtectedOptions = 0x1000;

struct UartState {
  uint8_t Ier, Mcr, Lcr, Dll, Dlm, Iir;
  InterruptHandler Handler;
};

struct PortRecord;
using PortRef = PortRecord*;

// The register images a port record keeps (ModemControl, ModemStatus,
// LineStatus) are the 8250's MCR, MSR and LSR, in platform/uart_registers.h's
// names. The receive errors a read reports; a break is kept apart (BreakSeen).
constexpr uint8_t kLsrErrors =
    uart_reg::kLsrOverrun | uart_reg::kLsrParityError | uart_reg::kLsrFramingError;

struct PortRecord {
  uint16_t BaseAddress;
  uint16_t Options;
  uint16_t InSize;
  // Kept beside the pointers because InHead equals InTail both when the buffer is empty and when
  // it is full.
  volatile uint16_t InCount;
  uint16_t OutSize;
  volatile uint16_t OutCount;
  // GetChar reports any nonzero count as a single ErrBufferFull and zeroes it, but only when no
  // line error is waiting to be reported.
  uint16_t OverflowCount;
  uint16_t SwStopAt, SwResumeAt;
  uint16_t HwStopAt, HwResumeAt;
  int32_t Baud;
  uint8_t *InBuffer, *InHead, *InTail, *InEnd;
  uint8_t *OutBuffer, *OutHead, *OutTail, *OutEnd;
  uint8_t ComIndex;
  uint8_t Vector;
  uint8_t Irq;
  uint8_t IerValue;
  uint8_t OpenSlot;
  uint8_t HandlerSlot;
  uint8_t ModemStatus;
  // SetDtr and SetRts take the line they are not changing from this image, so it must follow every
  // write to the register.
  uint8_t ModemControl;
  // Error bits stay here until GetChar reports one, overrun before parity before framing, and then
  // clears all three together.
  uint8_t LineStatus;
  uint8_t LineControl;
  uint8_t SwFlow;
  uint8_t SwTxHeld;
  uint8_t SwRxHeld;
  uint8_t XonChar, XoffChar;
  uint8_t BreakSeen;
  // While this is zero, PutChar only queues its byte; when set, nothing is under way and the main
  // line must start the sending itself.
  uint8_t TxIdle;
  uint8_t Buffered;
  uint8_t TxIrqArmed;
  uint8_t Is8250B;
  uint8_t Parity, DataBits, StopBits;
  uint8_t RxChar;
  uint8_t TxHold;
  uint8_t HwTxExpect, HwTxMask;
  uint8_t HwRxLevels, HwRxLines;
  uint8_t HwRxHeld;
  uint8_t StripOffset;
  void (*CloseProc)(PortRef& port);
  void (*ErrorHandler)(void* data, uint16_t& code);
  void* ErrorHandlerData;
  // CheckWaitEnd calls this without a null test, so it must be set before any timed wait on the
  // port.
  bool (*AbortCheck)();
  UartState SavedState;
};

// What an operation does until a driver fills its entry: the result
// ErrNoDriver, and a zero answer.
void NoteNoDriver();
template <typename Op>
struct NoDriver;
template <typename R, typename... Args>
struct NoDriver<R (*)(Args...)> {
  static R Op(Args...) {
    NoteNoDriver();
    return R();
  }
};

// The operation table, in entry order (0..28); a fresh one holds no driver.
struct PortOpsTable {
  void (*OpenAndConfigure)(PortRef& port, uint8_t com_index, int32_t baud, uint8_t parity,
                           uint8_t data_bits, uint8_t stop_bits, uint16_t in_size,
                           uint16_t out_size,
                           uint16_t options) = NoDriver<decltype(OpenAndConfigure)>::Op;
  void (*OpenPort)(PortRef& port, uint8_t com_index, uint16_t in_size,
                   uint16_t out_size) = NoDriver<decltype(OpenPort)>::Op;
  void (*ClosePort)(PortRef& port) = NoDriver<decltype(ClosePort)>::Op;
  void (*SetLine)(PortRef port, int32_t baud, uint8_t parity, uint8_t data_bits,
                  uint8_t stop_bits) = NoDriver<decltype(SetLine)>::Op;
  void (*GetLine)(PortRef port, int32_t& baud, uint8_t& parity, uint8_t& data_bits,
                  uint8_t& stop_bits, bool from_uart) = NoDriver<decltype(GetLine)>::Op;
  void (*SetModemControl)(PortRef port, bool dtr,
                          bool rts) = NoDriver<decltype(SetModemControl)>::Op;
  void (*GetModemControl)(PortRef port, bool& dtr,
                          bool& rts) = NoDriver<decltype(GetModemControl)>::Op;
  void (*GetChar)(PortRef port, uint8_t& c) = NoDriver<decltype(GetChar)>::Op;
  void (*PeekChar)(PortRef port, uint8_t& c, uint16_t position) = NoDriver<decltype(PeekChar)>::Op;
  void (*PutChar)(PortRef port, uint8_t c) = NoDriver<decltype(PutChar)>::Op;
  void (*StartTransmit)(PortRef port) = NoDriver<decltype(StartTransmit)>::Op;
  bool (*CharReady)(PortRef port) = NoDriver<decltype(CharReady)>::Op;
  bool (*TransmitReady)(PortRef port) = NoDriver<decltype(TransmitReady)>::Op;
  void (*SendBreak)(PortRef port) = NoDriver<decltype(SendBreak)>::Op;
  void (*ActivatePort)(PortRef port, bool install_handler) = NoDriver<decltype(ActivatePort)>::Op;
  void (*DeactivatePort)(PortRef port,
                         bool restore_vector) = NoDriver<decltype(DeactivatePort)>::Op;
  void (*SaveUartState)(PortRef port, UartState& state) = NoDriver<decltype(SaveUartState)>::Op;
  void (*RestoreUartState)(PortRef port,
                           const UartState& state) = NoDriver<decltype(RestoreUartState)>::Op;
  void (*ReportError)(PortRef port, uint16_t code) = nullptr;  // empty until a driver fills it
  uint8_t (*ReadLineStatus)(PortRef port) = NoDriver<decltype(ReadLineStatus)>::Op;
  uint8_t (*ReadModemStatus)(PortRef port) = NoDriver<decltype(ReadModemStatus)>::Op;
  void (*SetHardwareFlow)(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                          uint16_t options) = NoDriver<decltype(SetHardwareFlow)>::Op;
  uint8_t (*HardwareFlowState)(PortRef port) = NoDriver<decltype(HardwareFlowState)>::Op;
  void (*SetSoftwareFlow)(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                          uint8_t options) = NoDriver<decltype(SetSoftwareFlow)>::Op;
  uint8_t (*SoftwareFlowState)(PortRef port) = NoDriver<decltype(SoftwareFlowState)>::Op;
  void (*SetFlowChars)(PortRef port, uint8_t xon, uint8_t xoff,
                       bool release) = NoDriver<decltype(SetFlowChars)>::Op;
  void (*BufferStatus)(PortRef port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                       uint16_t& out_used) = NoDriver<decltype(BufferStatus)>::Op;
  void (*FlushBuffers)(PortRef port, bool input,
                       bool output) = NoDriver<decltype(FlushBuffers)>::Op;
  void (*SetPortAddress)(uint8_t com_index, uint16_t base, uint8_t irq,
                         uint8_t vector) = NoDriver<decltype(SetPortAddress)>::Op;
};

constexpr int kOpenPortSlots = 36;

// The port interface's state; a fresh record (`= {}`) is the interface
// before its initialisation.
struct PortInterfaceState {
  uint16_t PortResult = 0;
  PortOpsTable PortOps;
  void (*CharOutput)(PortRef port, uint8_t c) = NoDriver<decltype(CharOutput)>::Op;
  PortRef OpenPorts[kOpenPortSlots + 1] = {};  // entries 1..36
  bool ExitStepAdded = false;  // once per program: tests start a new one for each case
};

extern PortInterfaceState PortInterface;

// Fills the table with its defaults, clears OpenPorts and adds the exit
// clean-up (once per program) to the exit chain.
void InitPortInterface();

// Returns 0 when no driver is installed, since the default BufferStatus leaves the zeroed counts
// untouched.
uint16_t OutputFree(PortRef port);
void SetDtr(PortRef port, bool on);
void SetRts(PortRef port, bool on);
// Returns the whole status but keeps only the mask's bits in the record: a status of 0x88 with
// mask 0x80 returns 0x88 and leaves 0x80.
uint8_t TakeModemStatus(PortRef port, uint8_t mask);
bool CarrierDetect(PortRef port);
void ClearOptions(PortRef port, uint16_t bits);

// The three memory helpers of the driver.
bool ObtainBlock(void*& block, uint32_t size);
void ReleaseBlock(void*& block, uint32_t size);
bool InRange(uint32_t value, uint32_t low, uint32_t high);

}  // namespace owls
