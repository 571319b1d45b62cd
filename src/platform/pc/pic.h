// The interrupt controller (8259), master, as far as IRQ 0 needs it.
//
// Port 0x20:
//   write  OCW2 (bits 4-3 = 00): bits 7-5 = 001 non-specific end of
//          interrupt, 011 specific end of interrupt for the level in bits 2-0;
//          initialisation and OCW3 words are dropped
//   read   the request register: bit 0 set while IRQ 0 waits
//
// A request that arrives while IRQ 0 is still in service waits (one request,
// however many arrive) until an end of interrupt clears the in-service bit: a
// handler that never sends one stops the timer. Requests come from the machine
// clock; the end of interrupt comes from a handler, over the port bus.
#pragma once

#include <cstdint>

#include "platform/pc/port_bus.h"

namespace fmdeck {

inline constexpr uint16_t pic_command_port = 0x20;
inline constexpr uint8_t pic_end_of_interrupt = 0x20;  // non-specific

class Pic : public PortDevice {
public:
    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;

    void request_irq0() { requested_ = true; }
    // True when IRQ 0 is to be delivered now; it is then in service.
    bool acknowledge_irq0();
    bool irq0_in_service() const { return in_service_; }

private:
    bool requested_ = false;
    bool in_service_ = false;
};

}  // namespace fmdeck
