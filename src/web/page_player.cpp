/*
 * Runs the program again and again on a deck, a screen host and host controls that are replaced
 * between runs, and carries the page's requests into them. Those requests wait in members that
 * outlive a rebuild (startAsked_, songsAsked_, queue_), and the program picks them up through
 * serve, nextSong and takes. run and waitForStart alternate, and running_ decides whether a key
 * reaches the live program or asks for the next start.
 */
#include "web/page_player.h"

#include "platform/pc/text_raster.h"
#include "program/host_texts.h"
#include "program/main_program.h"
#include "web/screen_console.h"

namespace fmdeck {

// No put area is ever set, so every byte written to the console comes through here. Bytes past
// maxLine are lost until a newline sends the line, and text without a newline stays in line_.
ConsoleLines::int_type ConsoleLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const auto byte = static_cast<unsigned char>(traits_type::to_char_type(c));
    if (byte == '\n') {
        display_.message(line_);
        line_.clear();
    } else if (byte != '\r' && line_.size() < maxLine) {
        line_ += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return c;
}

PagePlayer::PagePlayer(PageDisplay& display, PagePlayerEvents& events)
    : display_(display), events_(events), consoleLines_(display), console_(&consoleLines_) {
    build();
}

// Members are destroyed in reverse order, so deck_ outlives host_ and controls_; its keyboard must
// let go of this object first.
PagePlayer::~PagePlayer() {
    deck_->engine.machine.screen.keyboard.set_host(nullptr);
    deck_->engine.machine.screen.keyboard.set_gate(nullptr);
}

// host_ and controls_ were built on the old deck, so they go before it is replaced. width_,
// height_ and queue_ survive and set up the new ones.
void PagePlayer::build() {
    if (deck_) {
        deck_->engine.machine.screen.keyboard.set_host(nullptr);
        deck_->engine.machine.screen.keyboard.set_gate(nullptr);
    }
    host_.reset();
    controls_.reset();
    // A hold left from the last run would otherwise stay in held_ and in the audio.
    if (held_) {
        play();  // a fresh program runs
    }
    deck_ = std::make_unique<Deck>(console_);
    controls_ = std::make_unique<HostControls>(
        *deck_, *this, SongQueue(queue_, false, false, 0), HostPlay{}, [](const std::string& path) {
            // "/songs/A.SOP" becomes "cannot load A.SOP"; a path without a slash is kept whole.
            const size_t slash = path.rfind('/');
            return "cannot load " + path.substr(slash == std::string::npos ? 0 : slash + 1);
        });
    host_ = std::make_unique<PageHost>(deck_->engine.machine.screen.vga, display_);
    host_->resize(width_, height_);
    deck_->engine.machine.screen.keyboard.set_host(this);
    deck_->engine.machine.screen.keyboard.set_gate(this);
    fresh_ = true;
}

void PagePlayer::run() {
    // The constructor's deck serves the first run. Later runs rebuild only here, so the exit
    // screen can be shown and read until then.
    if (!fresh_) {
        build();
    }
    fresh_ = false;
    running_ = true;
    startAsked_ = false;
    // The exit text goes to the screen once the program has given it back
    // in the standard text mode.
    std::optional<ScreenConsole> screen;
    // With no buffer the stream is in a bad state and drops what it is given; rdbuf in
    // displayReleased attaches the screen and clears that state.
    std::ostream exitText(nullptr);
    const auto displayReleased = [&] {
        screen.emplace(deck_->engine.machine.screen.memory, deck_->engine.machine.screen.bios_video,
                       deck_->engine.machine.screen.vga);
        exitText.rdbuf(&*screen);
    };
    MainProgram program(*deck_, exitText);
    program.setSongRequests([this] { return nextSong(); });
    program.onSongStart(
        [this](const std::string& path, bool playing) { controls_->songStarted(path, playing); });
    // The page's songs come first, then a request of the controls, and firstSong only when there
    // is neither.
    std::optional<std::string> startUp = nextSong();
    if (!startUp) {
        startUp = controls_->firstSong();
    }
    if (!program.run(startUp, displayReleased)) {
        display_.message("there is not enough memory for the screen");
    }
    // Cleared before ended() is called, so a key or song that comes from then on asks for a new
    // start.
    running_ = false;
    host_->present();
    events_.ended();
}

void PagePlayer::waitForStart() {
    while (!startAsked_) {
        serve();
        // The page gets its turn in this wait, and only there can it set startAsked_.
        wait(std::chrono::milliseconds(100));
    }
}

std::optional<std::string> PagePlayer::nextSong() {
    if (songsAsked_.empty()) {
        return controls_->takeRequest();
    }
    std::string path = std::move(songsAsked_.front());
    songsAsked_.pop_front();
    // Only songs the page asked for are counted; one that comes from the controls is not reported
    // by songTaken.
    ++songsToReport_;
    return path;
}

void PagePlayer::resize(int width, int height) {
    width_ = width;
    height_ = height;
    host_->resize(width, height);
}

void PagePlayer::type(KeyStroke stroke) {
    if (running_) {
        deck_->engine.machine.screen.keyboard.type(stroke);
    } else {
        startAsked_ = true;
    }
}

void PagePlayer::setQueue(std::vector<std::string> paths) {
    queue_ = std::move(paths);
    controls_->setQueue(SongQueue(queue_, false, false, 0));
    if (!running_) {
        startAsked_ = true;
    }
}

void PagePlayer::hostKey(HostKey key) {
    if (!running_) {
        return;
    }
    if (key.action == HostAction::help) {
        display_.help(HostControls::helpLines());
    }
    controls_->hostKey(key);
    showStatus();
}

void PagePlayer::typeHostKey(HostKey key) {
    if (running_) {
        deck_->engine.machine.screen.keyboard.type_user_key({KeyStroke{}, key});
    }
}

bool PagePlayer::takes(const TypedKey& key) {
    if (!key.host) {
        return false;
    }
    hostKey(*key.host);
    return true;
}

void PagePlayer::useAudio(PageAudio* audio) {
    audio_ = audio;
    // The hold may have come before the page opened its sound, so the new audio has to be told of
    // it.
    if (audio_ != nullptr && held_) {
        audio_->hold();
    }
}

void PagePlayer::hold() {
    held_ = true;
    if (audio_ != nullptr) {
        audio_->hold();
    }
}

void PagePlayer::play() {
    held_ = false;
    if (audio_ != nullptr) {
        audio_->play();
    }
}

void PagePlayer::showStatus() {
    const std::string text =
        hostText(controls_->status(), [](std::string_view name) { return std::string(name); });
    // serve comes here on each call while the program runs, so unchanged text is not sent again.
    if (text != shown_) {
        shown_ = text;
        display_.status(text, controls_->paused());
    }
}

void PagePlayer::askForSong(std::string path) {
    songsAsked_.push_back(std::move(path));
    if (!running_) {
        startAsked_ = true;
    }
}

std::vector<uint32_t> PagePlayer::picture() const {
    std::vector<uint32_t> pixels;
    raster_text_screen(deck_->engine.machine.screen.vga, pixels);
    for (uint32_t& pixel : pixels) {
        pixel = canvasLayout.pixel_of(pixel);
    }
    return pixels;
}

// A song taken at the start of a pass has been loaded by the time the pass
// polls the keyboard.
bool PagePlayer::serve() {
    for (; songsToReport_ > 0; --songsToReport_) {
        events_.songTaken(deck_->engine.sequencer.playback().songPlaying != 0);
    }
    const bool presented = host_->serve();
    if (running_) {
        controls_->tick();
        showStatus();
    }
    return presented;
}

void PagePlayer::wait(std::chrono::microseconds longest) {
    host_->wait(longest);
}

}  // namespace fmdeck
