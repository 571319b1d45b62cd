/*
 * Passes the chip's register writes on to the oplstream and VGM writers with a delay. A write is
 * stamped from the machine clock and waits in held_ until one with another frame arrives, so that
 * a song end reported in the meantime can still drop it or put the loop mark before it. held_
 * therefore contains writes of a single frame at a time. finish flushes what is left and closes
 * both records.
 */
#include "shell/register_dump.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace fmdeck {

namespace {

// Room for the writes of one frame before the held writes need more: a
// chip reset at the song's start writes about 500 registers at once.
constexpr size_t heldWritesReserved = 1024;

}  // namespace

RegisterDump::RegisterDump(Opl3& chip, Machine& machine, OutputFile* oplStream, ByteOutput* vgm,
                           const std::string& comment, std::optional<VgmLayout> vgmLayout)
    : chip_(chip), machine_(machine) {
    if (oplStream != nullptr) {
        oplStream_.emplace(oplStream->stream(), comment);
    }
    if (vgm != nullptr) {
        vgm_.emplace(*vgm, vgmLayout);
    }
    held_.reserve(heldWritesReserved);
    // The writers are set up by now, as the chip may call in as soon as the observer is set.
    std::lock_guard hold(machine_.lock);
    chip_.set_write_observer(this);
}

RegisterDump::~RegisterDump() {
    std::lock_guard hold(machine_.lock);
    chip_.set_write_observer(nullptr);
}

void RegisterDump::on_register_write(int bank, uint8_t reg, uint8_t value) {
    const uint32_t frame = frameStamp(machine_.clock.frames());
    if (end_ && frame >= *end_) {
        return;
    }
    if (!held_.empty() && held_.back().frame != frame) {
        passOnHeld();
    }
    held_.push_back({frame, static_cast<uint8_t>(bank == 0 ? 0 : 1), reg, value});
}

void RegisterDump::setVgmTag(const VgmTag& tag) {
    if (vgm_) {
        vgm_->set_tag(tag);
    }
}

void RegisterDump::songEnded(int64_t frame, bool last) {
    if (!looped_) {
        markLoop(frame);
    }
    if (last) {
        endAt(frame);
    }
}

void RegisterDump::markLoop(int64_t frame) {
    looped_ = true;
    const uint32_t stamp = frameStamp(frame);
    // Writes before the mark must reach the writer ahead of it; those on the mark's own frame stay
    // held and fall inside the loop. With writes held at 500, a mark at 500 keeps them and one at
    // 501 passes them on.
    if (!held_.empty() && held_.back().frame < stamp) {
        passOnHeld();
    }
    if (vgm_) {
        vgm_->mark_loop(stamp);
    }
}

void RegisterDump::endAt(int64_t frame) {
    const uint32_t stamp = frameStamp(frame);
    end_ = end_ ? std::min(*end_, stamp) : stamp;
    // One frame stamps all of held_, so the last write decides for the whole list.
    if (!held_.empty() && held_.back().frame >= *end_) {
        held_.clear();
    }
}

std::optional<VgmLayout> RegisterDump::finish(int64_t frames) {
    std::lock_guard hold(machine_.lock);
    endAt(frames);
    passOnHeld();
    const uint32_t total = frameStamp(frames);
    if (oplStream_) {
        oplStream_->finish(total);
    }
    if (vgm_) {
        return vgm_->finish(total);
    }
    return std::nullopt;
}

uint32_t RegisterDump::frameStamp(int64_t frame) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(frame, 0, std::numeric_limits<uint32_t>::max()));
}

void RegisterDump::passOnHeld() {
    for (const Write& w : held_) {
        if (oplStream_) {
            oplStream_->add(w.frame, w.bank, w.reg, w.value);
        }
        if (vgm_) {
            vgm_->write(w.frame, w.bank, w.reg, w.value);
        }
    }
    held_.clear();
}

}  // namespace fmdeck
