// Rendering a dense song: 20 tracks in rhythm mode, each with a note every
// two ticks and pitch, volume and pan moving under it, instruments changing
// every beat, at 96 ticks a second.
//   BM_RenderDenseSong   the whole machine (sequencer, timer, chip) into a
//                        sink that drops the frames; frames a second, and as
//                        a multiple of real time
//   BM_RenderAnHourToWav fmdeck's render of an hour of it into a WAV file at
//                        44100 Hz, in a child process: its peak memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/offline_audio.h"
#include "platform/scratch_file.h"
#include "platform/sound_chip.h"
#include "shell/command_line.h"
#include "shell/deck.h"
#include "song/sop_builder.h"

namespace fmdeck {
namespace {

constexpr int blockFrames = 1024;

std::vector<uint8_t> denseSong() {
    SopBuilder song;
    song.title("Dense").percussive(1).ticksPerBeat(48).beatsPerMeasure(4);
    for (int i = 0; i < 8; ++i) {
        const auto b = static_cast<uint8_t>(i * 16);
        song.addInstrument(SopInstrument::withFm(
            "Tone " + std::to_string(i),
            {static_cast<uint8_t>(0x21 + i), b, 0xF4, 0x53, static_cast<uint8_t>(i & 7),
             static_cast<uint8_t>(i & 0x0F), 0x21, static_cast<uint8_t>(b / 2), 0xF3, 0x64,
             static_cast<uint8_t>((i + 1) & 7)}));
    }
    constexpr int ticks = 4800;  // 50 seconds
    for (int track = 0; track < 20; ++track) {
        SopTrack events;
        events.events.push_back(SopEvent::volume(0, 110));
        for (int tick = 0; tick < ticks; tick += 2) {
            if (tick % 48 == 0) {
                events.events.push_back(
                    SopEvent::instrument(0, static_cast<uint8_t>((tick / 48 + track) % 8)));
                events.events.push_back(SopEvent::pan(0, static_cast<uint8_t>(tick / 48 % 3)));
            }
            events.events.push_back(SopEvent::volume(0, static_cast<uint8_t>(80 + tick % 40)));
            events.events.push_back(
                SopEvent::note(0, static_cast<uint8_t>(36 + (tick / 2 * 7 + track * 5) % 60),
                               static_cast<uint16_t>(1 + tick % 3)));
            events.events.push_back(SopEvent::pitch(1, static_cast<uint8_t>(100 + tick % 17)));
            events.events.push_back(SopEvent::raw(1, 1, 0));  // a tick with no counted event
        }
        song.addTrack(events);
    }
    song.controlTrack({SopEvent::tempo(0, 120), SopEvent::masterVolume(2400, 100)});
    return song.bytes();
}

struct DropFrames : FrameSink {
    void write(const int16_t*, int count) override { frames += count; }
    int64_t frames = 0;
};

void BM_RenderDenseSong(benchmark::State& state) {
    const ScratchFile file(denseSong());
    std::ostringstream console;
    Deck deck(console);
    deck.control.loadAndStartSong(file.path());
    if (deck.sequencer.playback().songPlaying != 1) {
        state.SkipWithError("the dense song did not load");
        return;
    }
    DropFrames sink;
    OfflineAudio offline(deck.machine, sink);
    for (auto _ : state) {
        offline.run(blockFrames);
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockFrames / chip_frames_per_second,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderDenseSong);

void BM_RenderAnHourToWav(benchmark::State& state) {
    const ScratchFile song(denseSong());
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("fmdeck-bench-hour-" + std::to_string(getpid()) + ".wav"))
                                .string();
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const pid_t child = fork();
        if (child == 0) {
            const char* argv[] = {"fmdeck", "--render", wav.c_str(), "--seconds",
                                  "3600",   "--fade",   "10",        song.path().c_str()};
            std::ostringstream out;
            std::ostringstream err;
            _exit(runFmdeck(8, argv, out, err, false));
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::filesystem::remove(wav);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the render failed");
            return;
        }
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        state.counters["before_fork_MB"] = static_cast<double>(before.ru_maxrss) / 1024;
    }
}
BENCHMARK(BM_RenderAnHourToWav)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace fmdeck
