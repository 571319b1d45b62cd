// A device for tests: it logs every access to its ports in order and answers
// reads from values a test scripts per port (then a fixed default).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <vector>

#include "platform/pc/port_bus.h"

namespace fmdeck {

struct PortAccess {
    enum class Kind : uint8_t { read, write };
    Kind kind;
    uint16_t port;
    uint8_t value;  // the value written, or the value the read returned

    static PortAccess in(uint16_t port, uint8_t value) { return {Kind::read, port, value}; }
    static PortAccess out(uint16_t port, uint8_t value) { return {Kind::write, port, value}; }
    bool operator==(const PortAccess&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PortAccess& access);

class RecordingDevice : public PortDevice {
public:
    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;

    // The next reads of the port return these values, in order; after them,
    // reads return the default.
    void script_reads(uint16_t port, const std::vector<uint8_t>& values);
    void set_default_read(uint8_t value) { default_read_ = value; }

    const std::vector<PortAccess>& log() const { return log_; }
    // Only the writes, in order.
    std::vector<PortAccess> writes() const;
    void clear() { log_.clear(); }

private:
    std::vector<PortAccess> log_;
    std::map<uint16_t, std::deque<uint8_t>> scripted_;
    uint8_t default_read_ = 0;
};

}  // namespace fmdeck
