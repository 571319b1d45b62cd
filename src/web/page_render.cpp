#include "web/page_render.h"

#include <unistd.h>

#include <cmath>
#include <sstream>

#include "platform/formats/wav_writer.h"
#include "platform/pc/sound_chip.h"
#include "shell/deck.h"
#include "shell/song_render.h"

namespace fmdeck {
namespace {

class KeptFrames : public FrameSink {
public:
    explicit KeptFrames(std::vector<int16_t>& frames) : frames_(frames) {}
    void write(const int16_t* frames, int count) override {
        frames_.insert(frames_.end(), frames, frames + 2 * static_cast<size_t>(count));
    }

private:
    std::vector<int16_t>& frames_;
};

// The chip's frames as they are.
class SameRate : public RateConverter {
public:
    explicit SameRate(FrameSink& next) : next_(next) {}
    void write(const int16_t* frames, int count) override { next_.write(frames, count); }
    void finish() override {}

private:
    FrameSink& next_;
};

// The song's bytes in a file of a new name, removed when this goes.
class SongFile {
public:
    SongFile(const std::string& folder, std::span<const uint8_t> bytes) {
        std::string name = folder + "/render-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            return;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        path_ = name;
        if (::close(fd) != 0 || done != bytes.size()) {
            path_.clear();
            ::unlink(name.c_str());
        }
    }
    ~SongFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    SongFile(const SongFile&) = delete;
    SongFile& operator=(const SongFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;  // empty when the file could not be made
};

}  // namespace

// Renders at other rates take the resampler that fmdeck --render converts
// with, wrapped here as a RateConverter once this build has one: libsoxr,
// which the command line converts with today, is not built for the page.
std::unique_ptr<RateConverter> rate_converter(int rate_hz, FrameSink& next) {
    if (rate_hz == chip_frames_per_second) {
        return std::make_unique<SameRate>(next);
    }
    return nullptr;
}

PageRender render_song(std::span<const uint8_t> song, double seconds, int rate_hz,
                       const std::string& scratch_folder) {
    PageRender render;
    const auto frames = std::isfinite(seconds) ? std::llround(seconds * chip_frames_per_second) : 0;
    if (!(seconds > 0 && seconds <= max_page_render_seconds && frames > 0)) {
        render.error = "the length must be above 0 seconds and at most " +
                       std::to_string(static_cast<int>(max_page_render_seconds));
        return render;
    }
    if (rate_hz < wav_min_rate_hz || rate_hz > wav_max_rate_hz) {
        render.error = "the rate must be from " + std::to_string(wav_min_rate_hz) + " to " +
                       std::to_string(wav_max_rate_hz) + " Hz";
        return render;
    }
    KeptFrames kept(render.frames);
    const std::unique_ptr<RateConverter> converter = rate_converter(rate_hz, kept);
    if (!converter) {
        render.error = "this build renders at " + std::to_string(chip_frames_per_second) +
                       " Hz only, the chip's own rate";
        return render;
    }
    std::ostringstream console;
    Deck deck(console);
    {
        const SongFile file(scratch_folder, song);
        if (file.path().empty()) {
            render.error = "the song could not be put in a file to load";
            return render;
        }
        deck.control.loadAndStartSong(file.path());
    }
    if (deck.sequencer.playback().songPlaying == 0) {
        render.error = "this is not a SOP song";
        return render;
    }
    render.frames.reserve(2 * static_cast<size_t>(frames) * static_cast<size_t>(rate_hz) /
                              chip_frames_per_second +
                          64);
    RenderLength length;
    length.frames = frames;
    renderPlayingSong(deck, length, *converter);
    converter->finish();
    return render;
}

}  // namespace fmdeck
