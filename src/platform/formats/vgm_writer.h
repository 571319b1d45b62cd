// A VGM file of the register writes that reach the OPL3: the chip's writes
// stamped with the chip frame (49716 a second) at which they land, turned
// into the VGM's YMF262 commands and waits counted at 44100 samples a
// second, with an optional loop point and a GD3 tag that names the track,
// the system and the program that made the file. Other VGM players play the
// result and show its title.
//
// Used by the shell's recorder of register writes, on the machine thread;
// the bytes are handed out once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fmdeck {

inline constexpr uint32_t vgm_ymf262_clock_hz = 14318180;
inline constexpr uint32_t vgm_sample_rate_hz = 44100;

// The GD3 tag's texts, UTF-8; an empty one is left empty in the tag.
struct VgmTag {
    std::string track;
    std::string system;
    std::string creator;  // who or what made the VGM file
};

class VgmWriter {
public:
    // The file gets a GD3 tag with these texts; without one it has none.
    void set_tag(const VgmTag& tag);
    // A register write landing before chip frame `frame` is computed. Frames
    // never go backwards; a frame below the previous one counts as that one.
    void write(uint32_t frame, int bank, uint8_t reg, uint8_t value);
    // Players loop back to this frame when they reach the end. Only the last
    // mark counts; a mark at or after the end leaves the file without a loop.
    void mark_loop(uint32_t frame);
    // The whole file for a recording of `frames` chip frames.
    std::vector<uint8_t> finish(uint32_t frames);

    // The VGM sample (44100 Hz) at which a chip frame falls.
    static uint32_t sample_of_frame(uint32_t frame);

private:
    void wait_until(uint32_t sample);

    std::vector<uint8_t> commands_;
    uint32_t sample_ = 0;  // where the commands so far end, in VGM samples
    uint32_t last_frame_ = 0;
    bool has_loop_ = false;
    uint32_t loop_sample_ = 0;
    std::size_t loop_offset_ = 0;  // into commands_, where the loop starts
    bool has_tag_ = false;
    VgmTag tag_;
};

}  // namespace fmdeck
