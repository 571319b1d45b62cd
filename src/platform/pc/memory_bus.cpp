/*
 * Routes memory accesses to devices through a table with one owner per page. claim() and release()
 * fill and clear its entries, and each access masks the address, finds the page's owner and hands
 * it the masked address. Where a page has no owner, reads give 0xFF and writes are dropped.
 */
#include "platform/pc/memory_bus.h"

#include <algorithm>

namespace fmdeck {

namespace {

constexpr uint8_t unclaimed_memory_value = 0xFF;
constexpr uint32_t address_mask = MemoryBus::address_space_bytes - 1;

}  // namespace

void MemoryBus::claim(uint32_t first, uint32_t bytes, MemoryDevice& device) {
    // Ownership goes by whole pages: a range that starts or ends inside a page takes all of it,
    // and a later claim replaces an earlier one. Pages past the end of the table are ignored.
    for (uint32_t page = first / page_bytes;
         page < owner_.size() && page * page_bytes < first + bytes; ++page) {
        owner_[page] = &device;
    }
}

void MemoryBus::release(uint32_t first, uint32_t bytes) {
    for (uint32_t page = first / page_bytes;
         page < owner_.size() && page * page_bytes < first + bytes; ++page) {
        owner_[page] = nullptr;
    }
}

uint8_t MemoryBus::read8(uint32_t address) {
    address &= address_mask;  // the 20 address lines of the PC
    MemoryDevice* device = owner_[address / page_bytes];
    return device != nullptr ? device->read_memory(address) : unclaimed_memory_value;
}

void MemoryBus::write8(uint32_t address, uint8_t value) {
    address &= address_mask;
    if (MemoryDevice* device = owner_[address / page_bytes]; device != nullptr) {
        device->write_memory(address, value);
    }
}

void MemoryBus::write32(uint32_t address, uint32_t value) {
    // Low byte first, whatever the host's own byte order: 0x11223344 goes out as 44 33 22 11.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    write_block(address, bytes, 4);
}

void MemoryBus::write_block(uint32_t address, const uint8_t* bytes, uint32_t count) {
    while (count > 0) {
        // Masked on each pass, because a run that goes past the last page carries on at address 0.
        address &= address_mask;
        // A piece stops at the page's end, since the next page may have another owner: 4 bytes
        // starting at a page's last byte go as 1 and then 3.
        const uint32_t in_page = std::min(count, page_bytes - address % page_bytes);
        if (MemoryDevice* device = owner_[address / page_bytes]; device != nullptr) {
            device->write_memory_run(address, bytes, in_page);
        }
        // An unowned piece is skipped but still counted, so the bytes after it keep their
        // addresses.
        address += in_page;
        bytes += in_page;
        count -= in_page;
    }
}

}  // namespace fmdeck
