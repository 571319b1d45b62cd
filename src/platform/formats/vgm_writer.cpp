#include "platform/formats/vgm_writer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "platform/formats/little_endian.h"
#include "platform/formats/utf8.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {
namespace {

// VGM 1.51 header: 0x80 bytes, little-endian 32-bit fields.
//   0x00 "Vgm "             0x04 end of file, relative to 0x04
//   0x08 version (BCD)      0x14 GD3 tag, relative to 0x14 (0: none)
//   0x18 total samples
//   0x1C loop offset, relative to 0x1C (0: no loop)
//   0x20 samples in the loop
//   0x34 data offset, relative to 0x34
//   0x5C YMF262 clock
inline constexpr uint32_t header_bytes = 0x80;
inline constexpr uint32_t version_bcd = 0x151;

// Commands.
inline constexpr uint8_t command_ymf262_bank0 = 0x5E;  // then register, value
inline constexpr uint8_t command_ymf262_bank1 = 0x5F;
inline constexpr uint8_t command_wait = 0x61;        // then 16-bit count
inline constexpr uint8_t command_wait_short = 0x70;  // 0x70 + n waits n + 1
inline constexpr uint8_t command_end = 0x66;

// GD3 tag, after the end command:
//   "Gd3 "   version 1.00 (0x100)   the length of what follows
//   then eleven texts, UTF-16LE, each ended by a 0 code unit: the track's
//   name in English and in Japanese, the game's, the system's, the
//   author's (each English then Japanese), the release date, the VGM's
//   creator, notes.
inline constexpr uint32_t gd3_version = 0x100;
inline constexpr int gd3_texts = 11;
inline constexpr int gd3_track = 0;
inline constexpr int gd3_system = 4;
inline constexpr int gd3_creator = 9;

std::vector<uint8_t> gd3_bytes(const VgmTag& tag) {
    std::vector<uint8_t> texts;
    for (int i = 0; i < gd3_texts; ++i) {
        const std::string& text = i == gd3_track     ? tag.track
                                  : i == gd3_system  ? tag.system
                                  : i == gd3_creator ? tag.creator
                                                     : std::string();
        for (const char16_t unit : utf16_of_utf8(text)) {
            // A 0 inside a text would end it early.
            append_le16(texts, unit == 0 ? u'\uFFFD' : static_cast<uint16_t>(unit));
        }
        append_le16(texts, 0);
    }
    std::vector<uint8_t> bytes = {'G', 'd', '3', ' '};
    append_le32(bytes, gd3_version);
    append_le32(bytes, static_cast<uint32_t>(texts.size()));
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

}  // namespace

VgmWriter::VgmWriter(ByteOutput& out, std::optional<VgmLayout> planned)
    : out_(out), planned_(planned) {
    if (!out.can_seek() && !planned) {
        throw std::logic_error("a VGM file on a stream needs its layout planned");
    }
    block_.reserve(block_bytes);
}

void VgmWriter::set_tag(const VgmTag& tag) {
    has_tag_ = true;
    tag_ = tag;
}

uint32_t VgmWriter::sample_of_frame(uint32_t frame) {
    return static_cast<uint32_t>(uint64_t{frame} * vgm_sample_rate_hz / chip_frames_per_second);
}

void VgmWriter::wait_until(uint32_t sample) {
    while (sample_ < sample) {
        const uint32_t gap = std::min<uint32_t>(sample - sample_, 0xFFFF);
        if (gap <= 16) {
            put(static_cast<uint8_t>(command_wait_short + gap - 1));
        } else {
            put(command_wait);
            put(static_cast<uint8_t>(gap & 0xFF));
            put(static_cast<uint8_t>(gap >> 8));
        }
        sample_ += gap;
    }
}

void VgmWriter::write(uint32_t frame, int bank, uint8_t reg, uint8_t value) {
    last_frame_ = std::max(last_frame_, frame);
    wait_until(sample_of_frame(last_frame_));
    put(bank == 0 ? command_ymf262_bank0 : command_ymf262_bank1);
    put(reg);
    put(value);
}

void VgmWriter::mark_loop(uint32_t frame) {
    last_frame_ = std::max(last_frame_, frame);
    wait_until(sample_of_frame(last_frame_));
    layout_.has_loop = true;
    layout_.loop_sample = sample_;
    layout_.loop_offset = layout_.command_bytes + block_.size();
}

void VgmWriter::pass_on_block() {
    if (!started_) {
        // A blank to be written over, or on a stream the planned header.
        const std::vector<uint8_t> first =
            out_.can_seek() ? std::vector<uint8_t>(header_bytes, 0) : header(*planned_);
        out_.write(first.data(), first.size());
        started_ = true;
    }
    out_.write(block_.data(), block_.size());
    layout_.command_bytes += block_.size();
    block_.clear();
}

std::vector<uint8_t> VgmWriter::header(const VgmLayout& layout) const {
    const uint64_t end = header_bytes + layout.command_bytes + 1;  // past the end command
    const uint64_t size = end + (has_tag_ ? gd3_bytes(tag_).size() : 0);
    if (size > UINT32_MAX) {
        throw std::runtime_error("the VGM file would pass 4 GiB, farther than its offsets reach");
    }
    std::vector<uint8_t> file(header_bytes, 0);
    file[0] = 'V';
    file[1] = 'g';
    file[2] = 'm';
    file[3] = ' ';
    put_le32(&file[0x04], static_cast<uint32_t>(size - 0x04));
    put_le32(&file[0x08], version_bcd);
    if (has_tag_) {
        put_le32(&file[0x14], static_cast<uint32_t>(end - 0x14));
    }
    put_le32(&file[0x18], layout.total_samples);
    if (layout.has_loop) {
        put_le32(&file[0x1C], static_cast<uint32_t>(header_bytes + layout.loop_offset - 0x1C));
        put_le32(&file[0x20], layout.total_samples - layout.loop_sample);
    }
    put_le32(&file[0x34], header_bytes - 0x34);
    put_le32(&file[0x5C], vgm_ymf262_clock_hz);
    return file;
}

VgmLayout VgmWriter::finish(uint32_t frames) {
    wait_until(sample_of_frame(std::max(frames, last_frame_)));
    layout_.total_samples = sample_;
    layout_.has_loop = layout_.has_loop && layout_.loop_sample < sample_;
    if (!layout_.has_loop) {
        layout_.loop_sample = 0;
        layout_.loop_offset = 0;
    }
    const uint64_t commands = layout_.command_bytes + block_.size();
    VgmLayout whole = layout_;
    whole.command_bytes = commands;
    const std::vector<uint8_t> head = header(whole);  // throws past 4 GiB
    if (!out_.can_seek() && planned_ && whole != *planned_) {
        throw std::runtime_error("the VGM file came out otherwise than planned");
    }
    block_.push_back(command_end);
    if (has_tag_) {
        const std::vector<uint8_t> gd3 = gd3_bytes(tag_);
        block_.insert(block_.end(), gd3.begin(), gd3.end());
    }
    pass_on_block();
    if (out_.can_seek()) {
        out_.write_at(0, head.data(), head.size());
    }
    layout_ = whole;
    return whole;
}

}  // namespace fmdeck
