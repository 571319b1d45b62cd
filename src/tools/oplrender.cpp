// oplrender CASE.opl OUT.s16: renders an oplstream on the emulated OPL3 into
// raw audio: signed 16-bit little-endian stereo (output A left, output B
// right) at 49716 frames a second. Exit status 0 when done, 1 when the
// input cannot be read or the output cannot be written, 2 on bad usage.
#include <iostream>
#include <string>
#include <vector>

#include "platform/formats/little_endian.h"
#include "platform/formats/oplstream.h"
#include "platform/host/output_files.h"
#include "platform/opl3/opl3.h"

namespace {

constexpr int block_frames = 4096;

int render(const std::string& input, const std::string& output) {
    fmdeck::OplStream stream;
    std::string error;
    if (!fmdeck::load_oplstream(input, stream, error)) {
        std::cerr << "oplrender: " << error << '\n';
        return 1;
    }
    // Through the output layer: a file appears only when complete, "-" is
    // standard output, a FIFO or a device is written as it is.
    try {
        fmdeck::OutputFiles outputs;
        fmdeck::OutputFile& out = outputs.open(output);
        fmdeck::Opl3 chip;
        fmdeck::OplStreamPlayer player(stream, chip);
        std::vector<int16_t> samples(2 * block_frames);
        std::vector<uint8_t> bytes(4 * block_frames);
        while (player.frames_left() > 0) {
            const int frames = player.play(block_frames, samples.data());
            for (int i = 0; i < 2 * frames; ++i) {
                fmdeck::put_le16(&bytes[2 * static_cast<size_t>(i)],
                                 static_cast<uint16_t>(samples[static_cast<size_t>(i)]));
            }
            out.write(bytes.data(), 4 * static_cast<size_t>(frames));
        }
        outputs.commit();
    } catch (const fmdeck::OutputError& e) {
        std::cerr << "oplrender: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr
            << "usage: oplrender CASE.opl OUT.s16\n"
               "Renders an oplstream register log on the emulated OPL3 into raw audio:\n"
               "signed 16-bit little-endian stereo (A left, B right), 49716 frames a second.\n";
        return 2;
    }
    return render(argv[1], argv[2]);
}
