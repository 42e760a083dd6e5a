// All in this header: the 8259A interrupt controller as its data sheet names
// it, the PC's ports and wiring, the initialisation command words ICW1-ICW4
// and the operation command words OCW1-OCW3. The model in pc/pic.cpp, the
// driver and the tests all speak it.
#pragma once

#include <cstdint>

namespace owls {

// Ports. A0 = 0 is the command port (ICW1, OCW2, OCW3; reads IRR, ISR or the
// poll word); A0 = 1 the data port (ICW2-ICW4 during initialisation, then
// OCW1; reads IMR).
constexpr uint16_t kPicMasterCommand = 0x20, kPicMasterData = 0x21;
constexpr uint16_t kPicSlaveCommand = 0xA0, kPicSlaveData = 0xA1;

// The AT's wiring: the slave's INT drives the master's IR2, and a device on
// the bus's IRQ 2 arrives at the slave's IR1 (IRQ 9). The BIOS puts the
// master's vectors at 08h and the slave's at 70h.
constexpr int kPicCascadeIrq = 2;
constexpr uint8_t kPicCascadeInput = 1 << kPicCascadeIrq;
constexpr uint8_t kPicMasterVectorBase = 0x08, kPicSlaveVectorBase = 0x70;

// An acknowledge that finds no request to answer (it went away, or the slave
// the master names is not there) is answered as IR7, with no ISR bit set.
constexpr int kPicSpuriousLevel = 7;

// ICW1, to the command port: D4 = 1 marks it and starts initialisation.
// It resets the edge sense (a line already high needs a new rising edge),
// clears IMR, gives IR7 the lowest priority, clears special mask mode and
// sets status read to IRR.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kIcw1Ic4 = 0x01;   // IC4: ICW4 will be written
constexpr uint8_t kIcw1Sngl = 0x02;  // SNGL: single controller, no ICW3
constexpr uint8_t kIcw1Adi = 0x04;   // ADI: call address interval 4 (MCS-80/85 only)
constexpr uint8_t kIcw1Ltim = 0x08;  // LTIM: level triggered inputs instead of edge

// ICW2, to the data port: T7-T3, the vector of IR0; the level fills D2-D0.
constexpr uint8_t kIcw2VectorBase = 0xF8;

// ICW3, to the data port unless SNGL. A master's has a bit set for each IR
// input that has a slave; a slave's holds its ID in ID2-ID0, the master input
// it hangs on, which it compares with the cascade lines on an acknowledge.
constexpr uint8_t kIcw3SlaveId = 0x07;

// ICW4, to the data port when IC4.
constexpr uint8_t kIcw4Upm = 0x01;   // uPM: 8086/8088 mode (else MCS-80/85)
constexpr uint8_t kIcw4Aeoi = 0x02;  // AEOI: automatic end of interrupt
constexpr uint8_t kIcw4Ms = 0x04;    // M/S: in buffered mode, master (else slave)
constexpr uint8_t kIcw4Buf = 0x08;   // BUF: buffered mode
constexpr uint8_t kIcw4Sfnm = 0x10;  // SFNM: special fully nested mode

// OCW1, to the data port after initialisation: M7-M0, a set bit masks its IR
// input. Reading the data port gives it back.

// OCW2, to the command port (D4 = 0, D3 = 0): R, SL and EOI in D7-D5 select
// the command, L2-L0 the level for the specific ones.
constexpr uint8_t kOcw2Command = 0xE0;
constexpr uint8_t kOcw2Level = 0x07;
constexpr uint8_t kOcw2RotateInAeoiClear = 0x00;  // stop rotating on automatic EOI
constexpr uint8_t kOcw2NonSpecificEoi = 0x20;     // end the highest-priority level in service
constexpr uint8_t kOcw2Nop = 0x40;                // no operation
constexpr uint8_t kOcw2SpecificEoi = 0x60;        // end level L2-L0
constexpr uint8_t kOcw2RotateInAeoiSet = 0x80;    // on automatic EOI, the level taken goes last
constexpr uint8_t kOcw2RotateOnNonSpecificEoi = 0xA0;  // end the highest, which then goes last
constexpr uint8_t kOcw2SetPriority = 0xC0;          // level L2-L0 goes last, the one after it first
constexpr uint8_t kOcw2RotateOnSpecificEoi = 0xE0;  // end level L2-L0, which then goes last

// OCW3, to the command port: D4 = 0 and D3 = 1 mark it.
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3Ris = 0x01;   // RIS: with RR, read ISR (else IRR)
constexpr uint8_t kOcw3Rr = 0x02;    // RR: the read-register choice in RIS applies
constexpr uint8_t kOcw3P = 0x04;     // P: poll; the next command port read acknowledges
constexpr uint8_t kOcw3Smm = 0x20;   // SMM: with ESMM, set special mask mode (else reset)
constexpr uint8_t kOcw3Esmm = 0x40;  // ESMM: the choice in SMM applies
constexpr uint8_t kOcw3ReadIrr = kOcw3 | kOcw3Rr;
constexpr uint8_t kOcw3ReadIsr = kOcw3 | kOcw3Rr | kOcw3Ris;
constexpr uint8_t kOcw3Poll = kOcw3 | kOcw3P;
constexpr uint8_t kOcw3SetSpecialMask = kOcw3 | kOcw3Esmm | kOcw3Smm;
constexpr uint8_t kOcw3ResetSpecialMask = kOcw3 | kOcw3Esmm;

// The poll word the command port reads after a poll: I (D7) set when a
// request was there, W2-W0 its level, which is now in service.
constexpr uint8_t kPollInterrupt = 0x80;
constexpr uint8_t kPollLevel = 0x07;

}  // namespace owls
