/*
 * Collects the parts of a SOP file and writes them out as bytes. The setters store their values
 * and return the builder, so calls can be chained; build then lays out the header, the
 * instruments, the channel tracks and the control track in that order. bytes, layout and save all
 * rest on build, so they describe the same file. Counts and lengths are worked out from the
 * contents unless a caller has set them, which allows files whose fields disagree with their data.
 */
#include "engine/song/sop_builder.h"

#include <algorithm>
#include <fstream>

#include "platform/formats/little_endian.h"

namespace fmdeck {
namespace {

// Text into a fixed field: cut at its size, the rest NULs.
template <std::size_t size>
void putText(std::array<uint8_t, sopHeaderBytes>& header, std::size_t offset,
             std::string_view text) {
    // Writing the whole field wipes what a longer earlier text left behind. Text that fills the
    // field gets no NUL after it.
    for (std::size_t i = 0; i < size; ++i) {
        header[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }
}

void putInstrument(std::vector<uint8_t>& out, const SopInstrument& instrument) {
    out.push_back(instrument.type);
    out.insert(out.end(), instrument.unused.begin(), instrument.unused.end());
    for (std::size_t i = 0; i < sopInstrumentNameBytes; ++i) {
        out.push_back(i < instrument.name.size() ? static_cast<uint8_t>(instrument.name[i]) : 0);
    }
    // An instrument of this type has no FM data in its record, so records differ in length.
    if (instrument.type != sopInstrumentTypeWithoutFm) {
        out.insert(out.end(), instrument.fmData.begin(), instrument.fmData.end());
    }
}

void putTrack(std::vector<uint8_t>& out, const SopTrack& track, bool notesHaveDuration,
              std::vector<std::size_t>& eventOffsets) {
    // The body is built apart from the output because its length stands in front of it.
    std::vector<uint8_t> body;
    for (const SopEvent& event : track.events) {
        // This is the event's position in the whole file: the track's start, its chunk header and
        // the body so far. A channel track's note takes 6 bytes, so the event after it lies 6
        // further on; other events take 4.
        eventOffsets.push_back(out.size() + sopChunkHeaderBytes + body.size());
        append_le16(body, event.delta);
        body.push_back(event.type);
        body.push_back(event.value);
        // Notes in the control track are written without a duration.
        if (event.type == sopNote && notesHaveDuration) {
            append_le16(body, event.duration);
        }
    }
    body.insert(body.end(), track.extraBytes.begin(), track.extraBytes.end());
    // Padding only lengthens the body with zeros up to the stated length; a body that is already
    // longer is written whole.
    if (track.padToLengthField && track.lengthField && body.size() < *track.lengthField) {
        body.resize(*track.lengthField, 0);
    }
    append_le16(out, track.eventCount.value_or(static_cast<uint16_t>(track.events.size())));
    append_le32(out, track.lengthField.value_or(static_cast<uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
}

uint8_t countByte(std::size_t count) {
    // Caps the count instead of letting it wrap: 300 gives 255, not 44.
    return static_cast<uint8_t>(std::min<std::size_t>(count, 255));
}

}  // namespace

SopBuilder::SopBuilder() {
    signature(sopSignature);
}

SopBuilder& SopBuilder::signature(std::string_view text) {
    putText<sopSignature.size()>(header_, 0, text);
    return *this;
}

SopBuilder& SopBuilder::title(std::string_view text) {
    putText<sopTitleBytes>(header_, sopTitleOffset, text);
    return *this;
}

SopBuilder& SopBuilder::percussive(uint8_t flag) {
    header_[sopPercussiveOffset] = flag;
    return *this;
}

SopBuilder& SopBuilder::ticksPerBeat(uint8_t ticks) {
    header_[sopTicksPerBeatOffset] = ticks;
    return *this;
}

SopBuilder& SopBuilder::beatsPerMeasure(uint8_t beats) {
    header_[sopBeatsPerMeasureOffset] = beats;
    return *this;
}

SopBuilder& SopBuilder::headerByte(std::size_t offset, uint8_t value) {
    // An offset outside the header is ignored. The byte is kept aside until build, so it wins over
    // the named setters whatever the order of the calls.
    if (offset < header_.size()) {
        headerBytes_.emplace_back(offset, value);
    }
    return *this;
}

SopBuilder& SopBuilder::instrumentCount(uint8_t count) {
    // This changes the count in the header, not the number of records written.
    instrumentCount_ = count;
    return *this;
}

SopBuilder& SopBuilder::channelTrackCount(uint8_t count) {
    channelTrackCount_ = count;
    return *this;
}

SopBuilder& SopBuilder::addInstrument(SopInstrument instrument) {
    instruments_.push_back(std::move(instrument));
    return *this;
}

SopBuilder& SopBuilder::addTrack(SopTrack track) {
    channelTracks_.push_back(std::move(track));
    return *this;
}

SopBuilder& SopBuilder::controlTrack(SopTrack track) {
    // Replaces the earlier control track, whereas addTrack appends.
    controlTrack_ = std::move(track);
    return *this;
}

SopBuilder& SopBuilder::truncateAt(std::size_t size) {
    truncateAt_ = size;
    return *this;
}

std::vector<uint8_t> SopBuilder::bytes() const {
    return build(nullptr);
}

SopLayout SopBuilder::layout() const {
    SopLayout layout;
    build(&layout);
    return layout;
}

bool SopBuilder::save(const std::string& path) const {
    const std::vector<uint8_t> file = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // Closing flushes the buffered bytes, so a write that fails only then is still seen by the
    // check below. A failed open also shows there, as the stream keeps its failed state.
    out.close();
    return !out.fail();
}

std::vector<uint8_t> SopBuilder::build(SopLayout* layout) const {
    SopLayout where;
    // Working on a copy leaves the builder unchanged, so it can be built again or added to.
    std::array<uint8_t, sopHeaderBytes> header = header_;
    header[sopTrackCountOffset] = channelTrackCount_.value_or(countByte(channelTracks_.size()));
    header[sopInstrumentCountOffset] = instrumentCount_.value_or(countByte(instruments_.size()));
    // These come after the counts and so can override them too; for a repeated offset the last
    // value stands.
    for (const auto& [offset, value] : headerBytes_) {
        header[offset] = value;
    }
    std::vector<uint8_t> out(header.begin(), header.end());

    for (const SopInstrument& instrument : instruments_) {
        where.instrumentRecords.push_back(out.size());
        putInstrument(out, instrument);
    }
    for (const SopTrack& track : channelTracks_) {
        where.channelTracks.push_back(out.size());
        // Each track gets its own list of event offsets, in track order, and the control track's
        // list comes last.
        putTrack(out, track, true, where.events.emplace_back());
    }
    where.controlTrack = out.size();
    putTrack(out, controlTrack_, false, where.events.emplace_back());

    where.size = out.size();
    // The layout was recorded before this cut, so its size and offsets describe the full file. A
    // limit of 0 gives an empty file, and one beyond the end changes nothing.
    if (truncateAt_ && *truncateAt_ < out.size()) {
        out.resize(*truncateAt_);
    }
    if (layout != nullptr) {
        *layout = std::move(where);
    }
    return out;
}

}  // namespace fmdeck
