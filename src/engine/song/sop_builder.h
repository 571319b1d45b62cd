// Builds the bytes of a SOP song file from data in code. The tests' fixtures,
// the fuzz target's seed inputs and the bundled demo songs are made with it.
//
// Every byte of the file can be chosen, including what a loader must live
// with: a wrong signature, counts that disagree with the records and tracks
// that follow, length fields that do not match the events, events of any
// type and value, and an end of file at any byte.
//
//     const std::vector<uint8_t> file =
//         SopBuilder()
//             .title("Morning")
//             .ticksPerBeat(24)
//             .beatsPerMeasure(4)
//             .addInstrument(SopInstrument::withFm("Piano", {0x21, 0x01, ...}))
//             .addTrack({SopEvent::instrument(0, 0),
//                        SopEvent::note(0, 60, 24),
//                        SopEvent::note(24, 64, 24)})
//             .controlTrack({SopEvent::tempo(0, 120)})
//             .bytes();
//
// Event times are deltas, as the file holds them: the ticks since the
// previous counted event of the same chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/song/sop_format.h"

namespace fmdeck {

// One event as the file holds it.
struct SopEvent {
    uint16_t delta = 0;  // ticks since the previous counted event of the chunk
    uint8_t type = 0;
    uint8_t value = 0;
    uint16_t duration = 0;  // written only after a note (type 2) in a channel track

    // Any event, of any type; the duration is written only for type 2 in a
    // channel track.
    static SopEvent raw(uint16_t delta, uint8_t type, uint8_t value, uint16_t duration = 0) {
        return {delta, type, value, duration};
    }
    static SopEvent note(uint16_t delta, uint8_t note, uint16_t duration) {
        return {delta, sopNote, note, duration};
    }
    static SopEvent tempo(uint16_t delta, uint8_t beatsPerMinute) {
        return {delta, sopTempo, beatsPerMinute};
    }
    static SopEvent volume(uint16_t delta, uint8_t volume) { return {delta, sopVolume, volume}; }
    // `value` is the byte in the file: the pitch offset plus 100.
    static SopEvent pitch(uint16_t delta, uint8_t value) { return {delta, sopPitch, value}; }
    static SopEvent instrument(uint16_t delta, uint8_t number) {
        return {delta, sopInstrument, number};
    }
    // `value` is the byte in the file, which is read as a signed number.
    static SopEvent pan(uint16_t delta, uint8_t value) { return {delta, sopPan, value}; }
    static SopEvent masterVolume(uint16_t delta, uint8_t volume) {
        return {delta, sopMasterVolume, volume};
    }
};

// One instrument record: 39 bytes, or 28 without FM data when the type is 12.
struct SopInstrument {
    uint8_t type = 0;
    std::string name{};  // its first 19 bytes are written, padded with NULs
    std::array<uint8_t, sopInstrumentFmBytes> fmData{};
    std::array<uint8_t, 8> unused{};  // bytes 1..8 of the record

    // A record of type 0 with its FM data.
    static SopInstrument withFm(std::string name,
                                std::array<uint8_t, sopInstrumentFmBytes> fmData) {
        return {0, std::move(name), fmData};
    }
    // A record of type 12: its name only.
    static SopInstrument withoutFm(std::string name) {
        return {sopInstrumentTypeWithoutFm, std::move(name)};
    }
};

// One track chunk: the event count, the length field, then the body (the
// events and any extra bytes). By default the count and the length field
// tell the truth about the events.
struct SopTrack {
    SopTrack() = default;
    SopTrack(std::initializer_list<SopEvent> list) : events(list) {}
    explicit SopTrack(std::vector<SopEvent> list) : events(std::move(list)) {}

    // A chunk that a loader passes over whole: length field 94725 and a body
    // of that size, which holds these events.
    static SopTrack passedOver(std::vector<SopEvent> events) {
        SopTrack track(std::move(events));
        track.lengthField = sopPassedOverChunkLength;
        track.padToLengthField = true;
        return track;
    }

    std::vector<SopEvent> events;
    std::optional<uint16_t> eventCount;   // written in place of the number of events
    std::optional<uint32_t> lengthField;  // written in place of the body's size
    bool padToLengthField = false;        // zero bytes lengthen the body to lengthField
    std::vector<uint8_t> extraBytes;      // raw bytes after the events
};

// Where the parts of a built file begin, as byte offsets.
struct SopLayout {
    std::vector<std::size_t> instrumentRecords{};
    std::vector<std::size_t> channelTracks{};  // each chunk's event count
    std::size_t controlTrack = 0;
    // The events of each channel track, then those of the control track.
    std::vector<std::vector<std::size_t>> events{};
    std::size_t size = 0;  // the whole file before any truncation
};

class SopBuilder {
public:
    // The signature, an empty title, zero header values, no instruments, no
    // channel tracks and an empty control track.
    SopBuilder();

    // The first seven bytes (NUL-padded, cut after seven).
    SopBuilder& signature(std::string_view text);
    // The 31-byte title field (NUL-padded, cut after 31).
    SopBuilder& title(std::string_view text);
    SopBuilder& percussive(uint8_t flag);
    SopBuilder& ticksPerBeat(uint8_t ticks);
    SopBuilder& beatsPerMeasure(uint8_t beats);
    // Any byte of the 96-byte header; applied last, so it wins over every
    // other setting (the counts included). Offsets past the header are ignored.
    SopBuilder& headerByte(std::size_t offset, uint8_t value);
    // The counts in the header; without these, the number of records and of
    // channel tracks added (at most 255).
    SopBuilder& instrumentCount(uint8_t count);
    SopBuilder& channelTrackCount(uint8_t count);

    SopBuilder& addInstrument(SopInstrument instrument);
    SopBuilder& addTrack(SopTrack track);
    SopBuilder& controlTrack(SopTrack track);

    // The file ends after `size` bytes.
    SopBuilder& truncateAt(std::size_t size);

    std::vector<uint8_t> bytes() const;
    SopLayout layout() const;
    // Writes the bytes to a file; false when it could not be written whole.
    bool save(const std::string& path) const;

private:
    std::vector<uint8_t> build(SopLayout* layout) const;

    std::array<uint8_t, sopHeaderBytes> header_{};
    std::vector<std::pair<std::size_t, uint8_t>> headerBytes_;
    std::optional<uint8_t> instrumentCount_;
    std::optional<uint8_t> channelTrackCount_;
    std::vector<SopInstrument> instruments_;
    std::vector<SopTrack> channelTracks_;
    SopTrack controlTrack_;
    std::optional<std::size_t> truncateAt_;
};

}  // namespace fmdeck
