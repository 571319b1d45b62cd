// oplstream: a plain-text log of OPL3 register writes timed in output
// frames (49716 a second), and the raw audio a chip makes from it.
//
//     oplstream 1
//     # comment
//     0 1 05 01          SAMPLE BANK REG VALUE (decimal, 0/1, hex, hex)
//     120 0 B0 31
//     end 49716          frames in all; every SAMPLE is below it
//
// Every write of sample S reaches the chip, in file order, before frame S
// is computed. The reader is what oplrender, the tests and the benchmarks
// use; the writer is what the player's register dumps use. Plain functions
// and objects of one thread: nothing here is shared.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opl3/opl3.h"

namespace fmdeck {

struct OplStreamWrite {
    uint32_t sample = 0;
    uint8_t bank = 0;  // 0 or 1
    uint8_t reg = 0;
    uint8_t value = 0;
    bool operator==(const OplStreamWrite&) const = default;
};

struct OplStream {
    std::vector<OplStreamWrite> writes;  // in file order, samples never decreasing
    uint32_t frames = 0;
};

// Reads the text of an oplstream. On a malformed text it returns false and
// sets error to "line N: what is wrong"; stream is then unspecified.
bool parse_oplstream(std::string_view text, OplStream& stream, std::string& error);

// Reads an oplstream file; errors start with the path.
bool load_oplstream(const std::string& path, OplStream& stream, std::string& error);

// Writes an oplstream as the writes come: the header and the comment lines
// at once, each write as it is added, the end line at finish(). A sample
// below the previous one is written as the previous one, and finish() ends
// the stream past the last write, so that the text is always readable.
class OplStreamWriter {
public:
    // comment: zero or more lines, each written after "# ".
    explicit OplStreamWriter(std::ostream& out, std::string_view comment = {});
    void add(uint32_t sample, int bank, uint8_t reg, uint8_t value);
    void finish(uint32_t frames);

private:
    std::ostream& out_;
    uint32_t last_sample_ = 0;
    bool any_write_ = false;
};

// The whole stream as oplstream text.
std::string format_oplstream(const OplStream& stream, std::string_view comment = {});

// Plays a stream on a chip: each write reaches the chip just before its
// frame is computed.
class OplStreamPlayer {
public:
    OplStreamPlayer(const OplStream& stream, Opl3& chip) : stream_(stream), chip_(chip) {}

    // Computes the next frames (at most frames_left()) into out, two samples
    // per frame; returns how many it computed.
    int play(int frames, int16_t* out);
    uint32_t frames_left() const { return stream_.frames - frame_; }

private:
    const OplStream& stream_;
    Opl3& chip_;
    uint32_t frame_ = 0;
    size_t next_write_ = 0;
};

// The stream rendered on a chip fresh from power-on: 2 * frames samples,
// left and right.
std::vector<int16_t> render_oplstream(const OplStream& stream);

}  // namespace fmdeck
