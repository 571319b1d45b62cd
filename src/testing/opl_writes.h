// For the driver's tests: turns a recording device's log back into the
// register writes that it carried. A register write is the register number
// on an address port, four delay reads of that port, the value on the next
// port up, and four delay reads of one of the two ports (the operator write
// reads the address port there). Reads outside a write (status reads) are
// passed over; any other shape fails the calling test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/pc/recording_device.h"

namespace fmdeck {

struct OplWrite {
    uint16_t address_port;  // base for bank 0, base + 2 for bank 1
    uint8_t reg;
    uint8_t value;
    bool operator==(const OplWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const OplWrite& write) {
    const auto flags = out.flags();
    out << std::hex << std::uppercase << '{' << write.address_port << ' ' << int{write.reg} << ' '
        << int{write.value} << '}';
    out.flags(flags);
    return out;
}

inline std::vector<OplWrite> opl_writes(const std::vector<PortAccess>& log) {
    constexpr size_t accesses_per_write = 10;
    std::vector<OplWrite> writes;
    size_t i = 0;
    while (i < log.size()) {
        if (log[i].kind == PortAccess::Kind::read) {
            ++i;
            continue;
        }
        if (log.size() - i < accesses_per_write) {
            ADD_FAILURE() << "a register write cut short at access " << i;
            return writes;
        }
        const uint16_t address_port = log[i].port;
        const uint16_t data_port = address_port + 1;
        const uint16_t last_delay_port = log[i + 6].port;
        bool shaped = log[i + 5] == PortAccess::out(data_port, log[i + 5].value) &&
                      (last_delay_port == address_port || last_delay_port == data_port);
        for (size_t k = 1; k <= 4; ++k) {
            shaped = shaped && log[i + k] == PortAccess::in(address_port, log[i + k].value) &&
                     log[i + 5 + k] == PortAccess::in(last_delay_port, log[i + 5 + k].value);
        }
        if (!shaped) {
            ADD_FAILURE() << "not a register write at access " << i << " (" << log[i] << ")";
            return writes;
        }
        writes.push_back({address_port, log[i].value, log[i + 5].value});
        i += accesses_per_write;
    }
    return writes;
}

}  // namespace fmdeck
