// The interrupt-driven UART driver behind the port interface: port tables,
// detection, open and close, line and modem control, traffic and flow control.
#pragma once

#include <cstdint>

#include "comm/port.h"

namespace owls::uart {

enum UartType : uint8_t {
  NoUart = 0,
  Uart8250B = 1,
  Uart16450 = 2,  // "8250A/16450"
  Uart16550 = 3,
  Uart16550A = 4,
};

constexpr int kComPorts = 8;
constexpr int kHandlerSlots = 4;

// The four interrupt entry points, one per handler slot.
void HandlerEntry1();
void HandlerEntry2();
void HandlerEntry3();
void HandlerEntry4();

// The driver's state; a fresh record (`= {}`) holds the tables as a PC's
// board has them, no slot in use.
struct UartDriverState {
  // Where each COM port lives; changed by SetPortAddress and, for COM3 and
  // COM4, by the alternative set at every open.
  uint16_t PortBaseTable[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  uint8_t PortIrqTable[kComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
  uint8_t PortVectorTable[kComPorts] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
  // 0 always the PS/2 set, 1 always the standard set, 2 the PS/2 set on a
  // PS/2, anything else the tables as they stand.
  uint8_t AltPortMode = 2;
  // Slots 1..4 (index 0 unused): in use, and the entry point serving OpenPorts[j].
  bool HandlerSlots[kHandlerSlots + 1] = {};
  InterruptHandler HandlerEntries[kHandlerSlots + 1] = {nullptr, HandlerEntry1, HandlerEntry2,
                                                        HandlerEntry3, HandlerEntry4};
};

extern UartDriverState UartDriver;

// A fresh driver state, and PortOps and CharOutput filled with the driver's
// operations.
void InitUartDriver();

// Set-up and line control.
void OpenAndConfigure(PortRef& port, uint8_t com_index, int32_t baud, uint8_t parity,
                      uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                      uint16_t options);
void OpenPort(PortRef& port, uint8_t com_index, uint16_t in_size, uint16_t out_size);
void ClosePort(PortRef& port);
void SetLine(PortRef port, int32_t baud, uint8_t parity, uint8_t data_bits, uint8_t stop_bits);
void GetLine(PortRef port, int32_t& baud, uint8_t& parity, uint8_t& data_bits, uint8_t& stop_bits,
             bool from_uart);
void SetModemControl(PortRef port, bool dtr, bool rts);
void GetModemControl(PortRef port, bool& dtr, bool& rts);
void SendBreak(PortRef port);
void ActivatePort(PortRef port, bool install_handler);
void DeactivatePort(PortRef port, bool restore_vector);
void SaveUartState(PortRef port, UartState& state);
void RestoreUartState(PortRef port, const UartState& state);
void ReportError(PortRef port, uint16_t code);
uint8_t ReadLineStatus(PortRef port);
uint8_t ReadModemStatus(PortRef port);
// An index outside 0..7 is refused with ErrBadRange, touching no table.
void SetPortAddress(uint8_t com_index, uint16_t base, uint8_t irq, uint8_t vector);

// Traffic and flow control.
void GetChar(PortRef port, uint8_t& c);
void PeekChar(PortRef port, uint8_t& c, uint16_t position);
void PutChar(PortRef port, uint8_t c);
void StartTransmit(PortRef port);
bool CharReady(PortRef port);
bool TransmitReady(PortRef port);
void SetHardwareFlow(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                     uint16_t options);
uint8_t HardwareFlowState(PortRef port);
void SetSoftwareFlow(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                     uint8_t options);
uint8_t SoftwareFlowState(PortRef port);
void SetFlowChars(PortRef port, uint8_t xon, uint8_t xoff, bool release);
void BufferStatus(PortRef port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used);
void FlushBuffers(PortRef port, bool input, bool output);

// Driver helpers.
bool IsPs2Machine();
bool UartPresent(uint16_t base);
UartType DetectUart(uint16_t base, bool check_presence);
void SetFifo(uint16_t base, bool on, uint8_t level);
void ReadUartState(uint16_t base, UartState& state);
void WriteUartState(uint16_t base, const UartState& state);

}  // namespace owls::uart
