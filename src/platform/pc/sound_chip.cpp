/*
 * Fills the block with zeros, two samples to a frame.
 */
#include "platform/pc/sound_chip.h"

#include <algorithm>

namespace fmdeck {

void SilentChip::generate(int frames, int16_t* out) {
    std::fill(out, out + 2 * static_cast<long>(frames), int16_t{0});
}

}  // namespace fmdeck
