// Which machine this is: the model byte at F000:FFFE and the system
// configuration service (int 15h, AH = C0h).
#pragma once

#include <cstdint>

#include "platform/bios.h"

namespace owls::pc {

struct Machine;

struct SystemConfig {
  bool config_service = true;
};

// model/submodel as the configuration table reports them; without the
// service int 15h C0h answers with the carry flag set.
void SetMachineModel(Machine& machine, uint8_t model, uint8_t submodel, bool config_service);
constexpr uint8_t kModelAt = 0xFC;      // submodel 01h: not a PS/2
constexpr uint8_t kModelPs2_50 = 0xFC;  // submodel 04h
constexpr uint8_t kModelPs2_80 = 0xF8;
constexpr uint8_t kModelXt = 0xFE;

void SystemInterrupt(const Machine& machine, Registers& regs);

}  // namespace owls::pc
