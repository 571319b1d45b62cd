// How many instrument changes with a note-on the driver makes per second, the
// heaviest pair of calls a song's tick can make on one voice, and a check
// that no driver call allocates.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "platform/pc/port_bus.h"

namespace {

// Every allocation of this benchmark program is counted here; the counting
// forwards to malloc and free and changes nothing else.
std::atomic<long> allocations{0};

}  // namespace

// Kept out of line: inlined into one another, the compiler would take malloc
// and free for a mismatched pair with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace fmdeck {
namespace {

// A chip that takes every access and does nothing, so that the figures are
// the driver's and the bus's own.
class IdleChip : public PortDevice {
public:
    uint8_t read(uint16_t) override { return 0; }
    void write(uint16_t, uint8_t) override {}
};

struct Driver {
    Driver() {
        bus.claim(0x388, 4, chip);
        opl.opl_init(0x388);
    }
    MachineLock lock;
    PortBus bus{lock};
    IdleChip chip;
    OplAccess opl{bus};
    FmVoices voices{opl};
};

constexpr std::array<uint8_t, fm_instrument_bytes> additive_instrument = {
    0x21, 0x4A, 0xF2, 0x34, 0xFD, 0x0B, 0x31, 0x8F, 0xE3, 0x45, 0x0E};

// Calls per second, and the allocations made since `allocations_before`
// (there must be none).
void report(benchmark::State& state, long allocations_before) {
    const long allocated = allocations.load() - allocations_before;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocations"] = static_cast<double>(allocated);
    if (allocated != 0) {
        state.SkipWithError("a driver call allocated memory");
    }
}

// held_lock: the foreground holds the machine lock around each call, as
// playback control does while a song plays; every port access then nests.
void instrument_and_note_on(benchmark::State& state, bool held_lock) {
    Driver d;
    int voice = 0;
    uint8_t note = 24;
    const long allocations_before = allocations.load();
    for (auto _ : state) {
        if (held_lock) {
            std::lock_guard guard(d.lock);
            d.voices.fm_set_instrument(voice, additive_instrument);
            d.voices.fm_note_on(voice, note);
        } else {
            d.voices.fm_set_instrument(voice, additive_instrument);
            d.voices.fm_note_on(voice, note);
        }
        voice = voice == fm_voice_count - 1 ? 0 : voice + 1;
        note = note == 107 ? 24 : note + 1;
    }
    report(state, allocations_before);
}

void BM_InstrumentAndNoteOn(benchmark::State& state) {
    instrument_and_note_on(state, false);
}
BENCHMARK(BM_InstrumentAndNoteOn);

void BM_InstrumentAndNoteOnUnderHeldLock(benchmark::State& state) {
    instrument_and_note_on(state, true);
}
BENCHMARK(BM_InstrumentAndNoteOnUnderHeldLock);

// What one press of a master-volume key costs: a volume for each voice.
void BM_VolumeOfAllVoices(benchmark::State& state) {
    Driver d;
    for (int voice = 0; voice < fm_voice_count; ++voice) {
        d.voices.fm_set_instrument(voice, additive_instrument);
    }
    int volume = 0;
    const long allocations_before = allocations.load();
    for (auto _ : state) {
        std::lock_guard guard(d.lock);
        for (int voice = 0; voice < fm_voice_count; ++voice) {
            d.voices.fm_set_volume(voice, volume);
        }
        volume = (volume + 1) & 0x7F;
    }
    report(state, allocations_before);
}
BENCHMARK(BM_VolumeOfAllVoices);

}  // namespace
}  // namespace fmdeck
