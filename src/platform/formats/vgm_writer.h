// A VGM file of the register writes that reach the OPL3: the chip's writes
// stamped with the chip frame (49716 a second) at which they land, turned
// into the VGM's YMF262 commands and waits counted at 44100 samples a
// second, with an optional loop point and a GD3 tag that names the track,
// the system and the program that made the file. Other VGM players play the
// result and show its title.
//
// The file goes out as the writes come, in blocks, so that its length costs
// no memory. Its header, which counts what follows, comes first in the
// file: on an output that can go back it is written last, over a blank one;
// on one that cannot (a pipe), the header's counts are planned beforehand
// (the same writes given to a writer on an output that keeps nothing), and
// the writes must then come out as planned.
//
// Used by the shell's recorder of register writes, on the machine thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/byte_output.h"

namespace fmdeck {

inline constexpr uint32_t vgm_ymf262_clock_hz = 14318180;
inline constexpr uint32_t vgm_sample_rate_hz = 44100;

// The GD3 tag's texts, UTF-8; an empty one is left empty in the tag.
struct VgmTag {
    std::string track;
    std::string system;
    std::string creator;  // who or what made the VGM file
};

// What the header counts: the commands' bytes (the end command not among
// them), the samples in all, and the loop (where it starts, in samples and
// in bytes into the commands), when the file has one.
struct VgmLayout {
    uint64_t command_bytes = 0;
    uint32_t total_samples = 0;
    bool has_loop = false;
    uint32_t loop_sample = 0;
    uint64_t loop_offset = 0;
    bool operator==(const VgmLayout&) const = default;
};

class VgmWriter {
public:
    // Writes to `out`, which outlives the writer. An output that cannot
    // seek takes the header from `planned`, which it must then be given
    // (std::logic_error without).
    explicit VgmWriter(ByteOutput& out, std::optional<VgmLayout> planned = std::nullopt);
    // The file gets a GD3 tag with these texts; without one it has none.
    // Before the first block goes out (the first 64 KiB of commands).
    void set_tag(const VgmTag& tag);
    // A register write landing before chip frame `frame` is computed. Frames
    // never go backwards; a frame below the previous one counts as that one.
    void write(uint32_t frame, int bank, uint8_t reg, uint8_t value);
    // Players loop back to this frame when they reach the end. Only the last
    // mark counts; a mark at or after the end leaves the file without a loop.
    void mark_loop(uint32_t frame);
    // Completes the file for a recording of `frames` chip frames and gives
    // its layout. Throws std::runtime_error when the file would pass the
    // 4 GiB that its offsets reach, or when it differs from the plan.
    VgmLayout finish(uint32_t frames);

    // The VGM sample (44100 Hz) at which a chip frame falls.
    static uint32_t sample_of_frame(uint32_t frame);

private:
    void wait_until(uint32_t sample);
    void put(uint8_t byte) {
        block_.push_back(byte);
        if (block_.size() >= block_bytes) {
            pass_on_block();
        }
    }
    void pass_on_block();
    std::vector<uint8_t> header(const VgmLayout& layout) const;

    static constexpr std::size_t block_bytes = 64 * 1024;

    ByteOutput& out_;
    std::optional<VgmLayout> planned_;
    bool started_ = false;        // the header (or its blank) is out
    std::vector<uint8_t> block_;  // commands not yet written
    VgmLayout layout_;            // so far
    uint32_t sample_ = 0;         // where the commands so far end, in VGM samples
    uint32_t last_frame_ = 0;
    bool has_tag_ = false;
    VgmTag tag_;
};

}  // namespace fmdeck
