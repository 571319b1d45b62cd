/*
 * Routes port accesses through a table with one device pointer per port. The lock stays held while
 * the device handles the access, so claims, releases and device calls cannot overlap.
 */
#include "platform/pc/port_bus.h"

namespace fmdeck {

namespace {

constexpr uint8_t unclaimed_read_value = 0xFF;

}  // namespace

void PortBus::claim(uint16_t first, int count, PortDevice& device) {
    std::lock_guard guard(lock_);
    // The sum is an int, so a range running past 0xFFFF is cut off instead of wrapping to port 0.
    for (int i = 0; i < count && first + i < 0x10000; ++i) {
        owner_[first + i] = &device;
    }
}

void PortBus::release(uint16_t first, int count) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < count && first + i < 0x10000; ++i) {
        owner_[first + i] = nullptr;
    }
}

uint8_t PortBus::read(uint16_t port) {
    std::lock_guard guard(lock_);
    PortDevice* device = owner_[port];
    return device != nullptr ? device->read(port) : unclaimed_read_value;
}

void PortBus::write(uint16_t port, uint8_t value) {
    std::lock_guard guard(lock_);
    if (PortDevice* device = owner_[port]; device != nullptr) {
        device->write(port, value);
    }
}

}  // namespace fmdeck
