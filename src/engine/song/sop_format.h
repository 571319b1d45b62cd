// The layout of a SOP song file, as the loader reads it and the builder
// writes it. All numbers in the file are little-endian.
//
//   header (96 bytes)
//     0   7  signature "vanteul", no terminator
//    23  31  title; the 31st byte is replaced by a NUL
//    54   1  percussive flag          56   1  ticks per beat
//    58   1  beats per measure
//    73   1  N, channel tracks        74   1  M, instrument records
//     other bytes carry nothing the player uses
//   M instrument records (39 bytes, 28 when the type is 12)
//     0   1  type                      9  19  name, up to its first NUL
//    28  11  FM operator data, absent for type 12
//   N channel-track chunks, then the control-track chunk
//     0   2  event count               2   4  length of the events, in bytes
//     6      the events
//   event: delta time (2), type (1), value (1), and for a note in a channel
//     track the duration (2)
//
// The length field of a chunk is looked at once only: a chunk whose length
// field is 94725 is passed over whole, 94725 bytes from the end of the field.
#pragma once

#include <algorithm>

#include <cstdint>
#include <string_view>

namespace fmdeck {

inline constexpr std::string_view sopSignature = "vanteul";

inline constexpr int sopTitleOffset = 23;
inline constexpr int sopTitleBytes = 31;
inline constexpr int sopPercussiveOffset = 54;
inline constexpr int sopTicksPerBeatOffset = 56;
inline constexpr int sopBeatsPerMeasureOffset = 58;
inline constexpr int sopTrackCountOffset = 73;
inline constexpr int sopInstrumentCountOffset = 74;
inline constexpr int sopHeaderBytes = 96;

inline constexpr int sopInstrumentNameOffset = 9;
inline constexpr int sopInstrumentNameBytes = 19;
inline constexpr int sopInstrumentFmOffset = 28;
inline constexpr int sopInstrumentFmBytes = 11;
inline constexpr int sopInstrumentBytes = sopInstrumentFmOffset + sopInstrumentFmBytes;
static_assert(sopInstrumentBytes == 39);
// A record of this type has no FM data: it ends after its name.
inline constexpr uint8_t sopInstrumentTypeWithoutFm = 12;

inline constexpr int sopChunkHeaderBytes = 6;
inline constexpr uint32_t sopPassedOverChunkLength = 94725;

inline constexpr int sopEventBytes = 4;
inline constexpr int sopNoteDurationBytes = 2;  // after a note in a channel track

// The farthest byte the loader can reach: the header, 255 instrument
// records and 256 chunks of 65535 six-byte events (or one passed over
// whole). Bytes beyond it are never read.
inline constexpr int64_t sopReachBytes =
    sopHeaderBytes + int64_t{255} * sopInstrumentBytes +
    int64_t{256} * std::max<int64_t>(sopChunkHeaderBytes +
                                         int64_t{65535} * (sopEventBytes + sopNoteDurationBytes),
                                     sopChunkHeaderBytes + sopPassedOverChunkLength);

// Event types. Any other type (0, 1, 9..255) is ignored and its delta time
// is not counted.
enum SopEventType : uint8_t {
    sopNote = 2,
    sopTempo = 3,
    sopVolume = 4,
    sopPitch = 5,
    sopInstrument = 6,
    sopPan = 7,
    sopMasterVolume = 8,
};

// A pitch event's value byte is the offset plus this.
inline constexpr int sopPitchValueBias = 100;

}  // namespace fmdeck
