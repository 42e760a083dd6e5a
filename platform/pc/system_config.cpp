/*
 * Stores the machine's identity in its ROM segment and answers int 15h from it: the interrupt
 * returns only the table's address, so SetMachineModel must have filled the table first.
 */
#include "platform/pc/system_config.h"

#include "platform/pc/machine.h"
#include "platform/pc/memory.h"

namespace owls::pc {
namespace {

constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kModelByte = 0xFFFE;
constexpr uint16_t kConfigTable = 0xE6F5;  // where IBM's BIOSes keep it

}  // namespace

void SetMachineModel(Machine& m, uint8_t model, uint8_t submodel, bool has_config_service) {
  m.system.config_service = has_config_service;
  *MemoryAt(m.memory, kRomSegment, kModelByte) = model;
  uint8_t* table = MemoryAt(m.memory, kRomSegment, kConfigTable);
  // Model FCh is shared, so the submodel decides: 04h makes the feature byte 72h, 01h leaves it
  // 70h.
  bool micro_channel = model == kModelPs2_80 || (model == 0xFC && submodel >= 4 && submodel < 0x80);
  const uint8_t bytes[] = {
      8,
      0,  // length of what follows
      model,
      submodel,
      0,                                           // BIOS revision
      uint8_t(0x70 | (micro_channel ? 0x02 : 0)),  // second 8259, clock, keyboard hook
      0,
      0,
      0,
      0};
  for (unsigned i = 0; i < sizeof bytes; ++i) table[i] = bytes[i];
}

void SystemInterrupt(const Machine& m, Registers& regs) {
  if (regs.ah() == 0xC0 && m.system.config_service) {
    regs.es = kRomSegment;
    regs.bx = kConfigTable;
    regs.set_ah(0);
    regs.flags &= ~kCarryFlag;
    return;
  }
  // Any other AH ends here, as does C0h with the service off; ES and BX keep the caller's values.
  regs.set_ah(0x86);  // function not supported
  regs.flags |= kCarryFlag;
}

}  // namespace owls::pc
