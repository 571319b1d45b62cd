// A record of every register write that reaches the chip, each stamped with
// the chip frame before which it lands, for the user: an oplstream file
// (--dump-opl) and a VGM file (--vgm), either or both, each written as the
// writes come (a VGM file on a stream from its planned layout). It watches
// the chip as its write observer for as long as it lives.
//
// A render's end is heard in the interrupt where the song rewinds, after
// that rewind's own register writes; so the writes of the latest frame are
// held back until a later frame comes, and those at or after the end are
// left out. The VGM file loops back to the frame given to markLoop: the
// song's first rewind, so that a VGM player repeats the song as the
// sequencer does.
//
// The chip calls it on the machine thread with the machine lock held (or on
// the foreground with it held); markLoop and endAt come from the song-end
// hook inside the interrupt; finish takes the lock itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/oplstream.h"
#include "platform/formats/vgm_writer.h"
#include "platform/host/output_files.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/machine.h"

namespace fmdeck {

class RegisterDump : public OplWriteObserver {
public:
    // Starts watching; the records go to the outputs given (null: none).
    // `comment` heads the oplstream; a VGM output that cannot seek needs
    // `vgmLayout`, what finish() gave for the same writes on one that can.
    RegisterDump(Opl3& chip, Machine& machine, OutputFile* oplStream, ByteOutput* vgm,
                 const std::string& comment, std::optional<VgmLayout> vgmLayout = std::nullopt);
    // Stops watching.
    ~RegisterDump() override;
    RegisterDump(const RegisterDump&) = delete;
    RegisterDump& operator=(const RegisterDump&) = delete;

    void on_register_write(int bank, uint8_t reg, uint8_t value) override;

    // The VGM file's GD3 tag (the song's title is known once it is loaded).
    void setVgmTag(const VgmTag& tag);

    // The song's end at `frame`, as a render hears it: the first is where
    // the VGM file loops back to; the last (the render's end) is where the
    // record ends.
    void songEnded(int64_t frame, bool last);
    // Where the VGM file loops back to.
    void markLoop(int64_t frame);
    // Nothing that lands at or after `frame` is kept.
    void endAt(int64_t frame);
    // Completes the records for a recording of `frames` frames (an
    // OutputError when one cannot be written, std::runtime_error when the
    // VGM file cannot be made); their owner commits them. The VGM file's
    // layout, when there is one.
    std::optional<VgmLayout> finish(int64_t frames);

private:
    struct Write {
        uint32_t frame;
        uint8_t bank;
        uint8_t reg;
        uint8_t value;
    };
    static uint32_t frameStamp(int64_t frame);
    void passOnHeld();

    Opl3& chip_;
    Machine& machine_;
    std::optional<OplStreamWriter> oplStream_;
    std::optional<VgmWriter> vgm_;
    std::vector<Write> held_;  // the writes of the latest frame
    std::optional<uint32_t> end_;
    bool looped_ = false;
};

}  // namespace fmdeck
