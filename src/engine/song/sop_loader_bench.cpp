// Loading a song of 1,000,000 events: 20 channel tracks of 50,000 events of
// every channel kind, and a control track of tempo changes.
//
// Reported per load: the time, the events stored, the bytes of the nodes
// taken from the heap (counted by the node heap, without the allocator's own
// overhead), and the process's peak resident size with one song loaded.
//
// Each node is a heap block of its own, so most of a load is the allocator's
// work: the reading-only run shows what the file reading and decoding cost.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/song/node_heap.h"
#include "engine/song/sop_builder.h"
#include "engine/song/sop_loader.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

constexpr int eventsPerTrack = 50'000;

std::vector<uint8_t> millionEventSong() {
    SopBuilder builder;
    builder.title("One million events").ticksPerBeat(24).beatsPerMeasure(4);
    for (int track = 0; track < 20; ++track) {
        SopTrack chunk;
        chunk.events.reserve(eventsPerTrack);
        for (int i = 0; i < eventsPerTrack; ++i) {
            const auto value = static_cast<uint8_t>(i);
            switch (i % 5) {
                case 0:
                    chunk.events.push_back(SopEvent::note(6, value, 12));
                    break;
                case 1:
                    chunk.events.push_back(SopEvent::volume(0, value));
                    break;
                case 2:
                    chunk.events.push_back(SopEvent::pitch(0, value));
                    break;
                case 3:
                    chunk.events.push_back(SopEvent::pan(0, value));
                    break;
                default:
                    chunk.events.push_back(SopEvent::instrument(0, value));
                    break;
            }
        }
        builder.addTrack(chunk);
    }
    return builder.bytes();
}

int64_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t{usage.ru_maxrss} * 1024;
}

enum class Nodes { generalHeap, counted, refused };

void loadMillionEvents(benchmark::State& state, Nodes nodes) {
    const ScratchFile file(millionEventSong());
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);
    CountingNodeHeap heap;
    if (nodes == Nodes::refused) {
        heap.failAfter(0);
    }
    int64_t peakNodeBytes = 0;
    for (auto _ : state) {
        Song song = nodes == Nodes::generalHeap ? Song() : Song(heap);
        if (loadSop(file.path(), song, dos, console) != 1) {
            state.SkipWithError("the song did not load");
            break;
        }
        state.PauseTiming();
        peakNodeBytes = heap.peakBytes();
        song.freeAllLists();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 20 * eventsPerTrack);
    if (nodes == Nodes::counted) {
        state.counters["node_bytes"] = static_cast<double>(peakNodeBytes);
    }
    state.counters["peak_rss_bytes"] = static_cast<double>(peakResidentBytes());
}

void BM_LoadSopMillionEvents(benchmark::State& state) {
    loadMillionEvents(state, Nodes::generalHeap);
}
BENCHMARK(BM_LoadSopMillionEvents)->Unit(benchmark::kMillisecond);

void BM_LoadSopMillionEventsCountingNodes(benchmark::State& state) {
    loadMillionEvents(state, Nodes::counted);
}
BENCHMARK(BM_LoadSopMillionEventsCountingNodes)->Unit(benchmark::kMillisecond);

// The same file with every allocation refused: the cost of reading and
// decoding alone, without the million heap blocks.
void BM_LoadSopMillionEventsReadingOnly(benchmark::State& state) {
    loadMillionEvents(state, Nodes::refused);
}
BENCHMARK(BM_LoadSopMillionEventsReadingOnly)->Unit(benchmark::kMillisecond);

// Loads into memory that no earlier song has used, as the first song of a
// run does: every song stays loaded until the end of the measurement.
void BM_LoadSopMillionEventsIntoFreshMemory(benchmark::State& state) {
    const ScratchFile file(millionEventSong());
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);
    std::vector<std::unique_ptr<Song>> songs;
    for (auto _ : state) {
        state.PauseTiming();
        songs.push_back(std::make_unique<Song>());
        state.ResumeTiming();
        if (loadSop(file.path(), *songs.back(), dos, console) != 1) {
            state.SkipWithError("the song did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 20 * eventsPerTrack);
}
BENCHMARK(BM_LoadSopMillionEventsIntoFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace fmdeck
