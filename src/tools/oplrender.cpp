// oplrender CASE.opl OUT.s16: renders an oplstream on the emulated OPL3 into
// raw audio: signed 16-bit little-endian stereo (output A left, output B
// right) at 49716 frames a second. Exit status 0 when done, 1 when the
// input cannot be read or the output cannot be written, 2 on bad usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/formats/oplstream.h"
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
    // Written beside the output and renamed when complete, so that a failed
    // run leaves no partial file under the output's name.
    const std::string partial = output + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "oplrender: " << output << ": cannot be written\n";
            return 1;
        }
        fmdeck::Opl3 chip;
        fmdeck::OplStreamPlayer player(stream, chip);
        std::vector<int16_t> samples(2 * block_frames);
        std::vector<char> bytes(4 * block_frames);
        while (player.frames_left() > 0 && out) {
            const int frames = player.play(block_frames, samples.data());
            for (int i = 0; i < 2 * frames; ++i) {
                const auto sample = static_cast<uint16_t>(samples[static_cast<size_t>(i)]);
                bytes[2 * static_cast<size_t>(i)] = static_cast<char>(sample & 0xFF);
                bytes[2 * static_cast<size_t>(i) + 1] = static_cast<char>(sample >> 8);
            }
            out.write(bytes.data(), 4 * static_cast<std::streamsize>(frames));
        }
        out.close();
        if (!out) {
            std::cerr << "oplrender: " << output << ": cannot be written\n";
            std::remove(partial.c_str());
            return 1;
        }
    }
    std::error_code rename_error;
    std::filesystem::rename(partial, output, rename_error);
    if (rename_error) {
        std::cerr << "oplrender: " << output << ": cannot be written (" << rename_error.message()
                  << ")\n";
        std::remove(partial.c_str());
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
