#include "engine/song/sop_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "engine/song/sop_format.h"
#include "platform/formats/little_endian.h"

namespace fmdeck {
namespace {

// The open song file; closed on every way out of the loader.
class SopFile {
public:
    SopFile(DosFiles& dos, int handle) : dos_(dos), handle_(handle) {}
    ~SopFile() { dos_.close(handle_); }
    SopFile(const SopFile&) = delete;
    SopFile& operator=(const SopFile&) = delete;

    int byte() { return dos_.read_byte(handle_); }
    // True when all of the buffer could be filled.
    bool block(uint8_t* buffer, std::size_t count) {
        return dos_.read_block(handle_, buffer, count) == count;
    }
    template <std::size_t size>
    bool block(std::array<uint8_t, size>& buffer) {
        return block(buffer.data(), size);
    }
    void moveTo(int64_t offset) { dos_.set_position(handle_, offset, SeekFrom::start); }
    void skip(int64_t count) { dos_.set_position(handle_, count, SeekFrom::current); }

private:
    DosFiles& dos_;
    int handle_;
};

// Reads instrument record `index`; an entry of the table takes it only when
// the whole record lies inside the file. False at the end of the file.
bool readInstrument(SopFile& file, int index, Song& song) {
    const int type = file.byte();
    if (type < 0) {
        return false;
    }
    file.skip(sopInstrumentNameOffset - 1);
    std::array<uint8_t, sopInstrumentNameBytes> name{};
    if (!file.block(name)) {
        return false;
    }
    const bool hasFmData = type != sopInstrumentTypeWithoutFm;
    std::array<uint8_t, sopInstrumentFmBytes> fmData{};
    if (hasFmData && !file.block(fmData)) {
        return false;
    }
    if (index >= instrumentCount) {
        return true;  // read past: the table has no room for it
    }
    Instrument& entry = song.instruments[static_cast<std::size_t>(index)];
    entry.name.fill('\0');
    const auto nameEnd = std::find(name.begin(), name.end(), uint8_t{0});
    std::copy(name.begin(), nameEnd, entry.name.begin());
    if (hasFmData) {
        entry.fmData = fmData;
    }
    return true;
}

// Where the counted events of one chunk go: a channel track of the song, the
// control track, or nowhere (a channel track beyond the twentieth).
struct ChunkTarget {
    enum class Kind : uint8_t { channel, control, readPast };
    Kind kind;
    int track = 0;  // 0..trackCount-1 for a channel track
};

void store(Song& song, ChunkTarget target, uint16_t time, uint8_t type, uint8_t value,
           uint16_t duration) {
    if (target.kind == ChunkTarget::Kind::control) {
        if (type == sopTempo) {
            song.tempoList.append(time, value);
        } else if (type == sopMasterVolume) {
            song.masterVolumeList.append(time, value);
        }
        return;
    }
    if (target.kind != ChunkTarget::Kind::channel) {
        return;
    }
    const auto track = static_cast<std::size_t>(target.track);
    switch (type) {
        case sopNote:
            song.noteLists[track].append(time, value, duration);
            break;
        case sopVolume:
            song.volumeLists[track].append(time, value);
            break;
        case sopPitch:
            song.pitchLists[track].append(time, static_cast<int16_t>(value - sopPitchValueBias));
            break;
        case sopInstrument:
            song.instrumentLists[track].append(time, value);
            break;
        case sopPan:
            song.panLists[track].append(time, static_cast<int8_t>(value));
            break;
        default:  // tempo and master volume only advance a channel track's time
            break;
    }
}

// Reads one chunk and returns its final time, or nothing for a chunk that
// was passed over whole. An event cut by the end of the file is dropped: it
// neither advances the time nor is stored.
std::optional<uint32_t> readChunk(SopFile& file, Song& song, ChunkTarget target) {
    std::array<uint8_t, sopChunkHeaderBytes> header{};
    if (!file.block(header)) {
        return 0;
    }
    const uint16_t eventCount = le16_at(&header[0]);
    const uint32_t lengthField = le32_at(&header[2]);
    if (lengthField == sopPassedOverChunkLength) {
        file.skip(sopPassedOverChunkLength);
        return std::nullopt;
    }
    // At most 65535 deltas of at most 65535 ticks: the sum fits 32 bits.
    uint32_t time = 0;
    const bool notesHaveDuration = target.kind != ChunkTarget::Kind::control;
    for (int i = 0; i < eventCount; ++i) {
        std::array<uint8_t, sopEventBytes> event{};
        if (!file.block(event)) {
            break;
        }
        const uint8_t type = event[2];
        const uint8_t value = event[3];
        uint16_t duration = 0;
        if (type == sopNote && notesHaveDuration) {
            std::array<uint8_t, sopNoteDurationBytes> field{};
            if (!file.block(field)) {
                break;
            }
            duration = le16_at(field.data());
        }
        if (type < sopNote || type > sopMasterVolume) {
            continue;
        }
        time += le16_at(&event[0]);
        store(song, target, static_cast<uint16_t>(time), type, value, duration);
    }
    return time;
}

void reject(DosConsole& console) {
    console.write_text(std::string(corruptFileText) + "\n");
}

}  // namespace

int loadSop(const std::string& path, Song& song, DosFiles& dos, DosConsole& console) {
    const std::optional<int> handle = dos.open_read(path);
    if (!handle) {
        return -1;
    }
    SopFile file(dos, *handle);

    std::array<uint8_t, sopSignature.size()> signature{};
    if (!file.block(signature) ||
        !std::equal(signature.begin(), signature.end(), sopSignature.begin())) {
        reject(console);
        return -1;
    }

    // The header is read into locals first: a file too short to hold the two
    // counts is turned away before anything of the song has changed.
    file.moveTo(sopTitleOffset);
    static_assert(sopTitleBytes == titleSize);
    std::array<char, titleSize> title{};
    file.block(reinterpret_cast<uint8_t*>(title.data()), title.size());
    title[titleSize - 1] = '\0';
    const int percussive = file.byte();  // offset 54
    file.skip(1);
    const int ticksPerBeat = file.byte();  // 56
    file.skip(1);
    const int beatsPerMeasure = file.byte();  // 58
    file.moveTo(sopTrackCountOffset);
    const int channelTracks = file.byte();
    const int instrumentRecords = file.byte();
    if (instrumentRecords < 0) {
        reject(console);
        return -1;
    }
    song.title = title;
    song.percussive = percussive;
    song.ticksPerBeat = ticksPerBeat;
    song.beatsPerMeasure = beatsPerMeasure;

    file.moveTo(sopHeaderBytes);
    for (int i = 0; i < instrumentRecords; ++i) {
        if (!readInstrument(file, i, song)) {
            break;
        }
    }

    song.length = 0;
    for (int track = 0; track < channelTracks; ++track) {
        const bool held = track < trackCount;
        const ChunkTarget target{held ? ChunkTarget::Kind::channel : ChunkTarget::Kind::readPast,
                                 held ? track : 0};
        const std::optional<uint32_t> time = readChunk(file, song, target);
        if (held && time) {
            song.length = std::max(song.length, *time);
        }
    }
    if (const std::optional<uint32_t> time =
            readChunk(file, song, ChunkTarget{ChunkTarget::Kind::control});
        time) {
        song.length = std::max(song.length, *time);
    }
    return 1;
}

}  // namespace fmdeck
