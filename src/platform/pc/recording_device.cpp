/*
 * Answers reads from per-port queues and logs reads and writes in one list, which tests compare
 * with the accesses they expect. The stream operator prints an access in readable form.
 */
#include "platform/pc/recording_device.h"

#include <iomanip>

namespace fmdeck {

std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
    // The caller's number format is put back afterwards, as hex and uppercase would otherwise
    // stick to the stream.
    const auto flags = out.flags();
    // Writing 0x20 to port 0x20 prints as "out 020 20"; the width is set twice because it lasts
    // for one output.
    out << (access.kind == PortAccess::Kind::write ? "out " : "in ") << std::hex << std::uppercase
        << std::setfill('0') << std::setw(3) << access.port << ' ' << std::setw(2)
        << int{access.value};
    out.flags(flags);
    return out;
}

uint8_t RecordingDevice::read(uint16_t port) {
    uint8_t value = default_read_;
    // A used-up queue stays in the map, so finding the port is not enough.
    if (auto it = scripted_.find(port); it != scripted_.end() && !it->second.empty()) {
        value = it->second.front();
        it->second.pop_front();
    }
    log_.push_back(PortAccess::in(port, value));
    return value;
}

void RecordingDevice::write(uint16_t port, uint8_t value) {
    log_.push_back(PortAccess::out(port, value));
}

void RecordingDevice::script_reads(uint16_t port, const std::vector<uint8_t>& values) {
    auto& queue = scripted_[port];
    // Values scripted later queue up behind those not yet read.
    queue.insert(queue.end(), values.begin(), values.end());
}

std::vector<PortAccess> RecordingDevice::writes() const {
    std::vector<PortAccess> result;
    for (const auto& access : log_) {
        if (access.kind == PortAccess::Kind::write) {
            result.push_back(access);
        }
    }
    return result;
}

}  // namespace fmdeck
