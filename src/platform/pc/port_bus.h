// The I/O space of the emulated PC: 65536 byte ports. Devices claim port
// ranges; a read nobody claims gives 0xFF, a write nobody claims is dropped,
// as on an ISA bus with nothing behind the address.
//
// Called from the foreground and from the machine thread. Each access takes
// the machine lock, so that it is atomic with respect to frame generation and
// lands between two frames.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/machine_lock.h"

namespace fmdeck {

// A device behind some ports. Called with the machine lock held.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read(uint16_t port) = 0;
    virtual void write(uint16_t port, uint8_t value) = 0;
};

class PortBus {
public:
    explicit PortBus(MachineLock& lock) : lock_(lock) {}
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;

    // Ports first .. first + count - 1 now reach the device (the last claim of
    // a port wins). The device must outlive the bus or be released first.
    void claim(uint16_t first, int count, PortDevice& device);
    // Gives the ports back to nobody.
    void release(uint16_t first, int count);

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    MachineLock& lock() { return lock_; }

private:
    MachineLock& lock_;
    std::array<PortDevice*, 0x10000> owner_{};  // the machine owns the devices
};

}  // namespace fmdeck
