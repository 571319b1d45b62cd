// The memory space of the emulated PC, as far as devices live in it: the VGA
// answers in its window at 0xA0000-0xBFFFF. Devices claim whole 4 KB pages;
// a read nobody claims gives 0xFF and a write nobody claims is dropped, as on
// a bus with nothing behind the address. Addresses are physical, 20 bits.
//
// The foreground alone touches memory (the player draws and flushes, the
// renderers read the VGA in the key poll), so nothing here is locked.
#pragma once

#include <array>
#include <cstdint>

namespace fmdeck {

class MemoryDevice {
public:
    virtual ~MemoryDevice() = default;
    virtual uint8_t read_memory(uint32_t address) = 0;
    virtual void write_memory(uint32_t address, uint8_t value) = 0;
    // A run of bytes within one page, as consecutive byte writes would store
    // them; a device may do it faster.
    virtual void write_memory_run(uint32_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            write_memory(address + i, bytes[i]);
        }
    }
};

class MemoryBus {
public:
    static constexpr uint32_t address_space_bytes = 0x100000;
    static constexpr uint32_t page_bytes = 0x1000;

    MemoryBus() = default;
    MemoryBus(const MemoryBus&) = delete;
    MemoryBus& operator=(const MemoryBus&) = delete;

    // The pages that hold first .. first + bytes - 1 now reach the device.
    void claim(uint32_t first, uint32_t bytes, MemoryDevice& device);
    void release(uint32_t first, uint32_t bytes);

    uint8_t read8(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    // A 32-bit store: four bytes, low byte at the lowest address.
    void write32(uint32_t address, uint32_t value);
    // Consecutive byte stores, handed to each page's device in one run.
    void write_block(uint32_t address, const uint8_t* bytes, uint32_t count);

private:
    std::array<MemoryDevice*, address_space_bytes / page_bytes> owner_{};
};

}  // namespace fmdeck
