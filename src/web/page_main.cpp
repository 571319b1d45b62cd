// The web page's module: the player and the page's hook around it, compiled
// with emscripten (built by web/CMakeLists.txt, not by the host's build).
//
// main() owns everything (it never returns: the player runs, stands after
// its exit, runs again) and hands the page one handle, which every function
// the page calls takes first. The player's key poll gives the page its turn
// by Asyncify: fmdeck_page_wait unwinds the player's stack into the module's
// memory and the browser runs (keys, sound, the hook) until the page wakes
// it, when the stack is wound back and the poll returns as a poll does. The
// page calls into the module only while the player so waits. All the C
// names of the module are fmdeck_page_*: the page's calls, and the page's
// side that the module calls.
//
// What the page gets back from a call stays valid until its next call of
// the same kind.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/page_audio.h"
#include "web/page_keys.h"
#include "web/page_player.h"
#include "web/page_render.h"
#include "web/page_songs.h"

namespace {

constexpr const char* songFolder = "/songs";  // the demo songs are built in there

}  // namespace

// The page's side, in the page's script (web/fmdeck-page.js).
// clang-format off
EM_JS(void, fmdeck_page_started, (void* app), { Module.page.started(Module, app); });
EM_JS(void, fmdeck_page_show, (const uint32_t* pixels, int width, int height, const int* rects,
                        int count), {
    Module.page.show(pixels, width, height, rects, count);
});
EM_JS(void, fmdeck_page_wait, (double milliseconds, int untilFrame), {
    return Asyncify.handleSleep(function(wake) {
        Module.page.wait(milliseconds, untilFrame !== 0, wake);
    });
});
EM_JS(void, fmdeck_page_message, (const char* text), { Module.page.message(UTF8ToString(text)); });
EM_JS(void, fmdeck_page_song_taken, (int playing), { Module.page.songTaken(playing !== 0); });
EM_JS(void, fmdeck_page_status, (const char* text, int paused), {
    Module.page.status(UTF8ToString(text), paused !== 0);
});
EM_JS(void, fmdeck_page_help, (const char* text), { Module.page.help(UTF8ToString(text)); });
EM_JS(void, fmdeck_page_ended, (), { Module.page.ended(); });
// clang-format on

namespace fmdeck {

class PageApp : public PageDisplay, public PagePlayerEvents {
public:
    PageApp() : player_(*this, *this) {}

    void show(const uint32_t* pixels, int width, int height,
              const std::vector<PixelRect>& changed) override {
        static_assert(sizeof(PixelRect) == 4 * sizeof(int));
        fmdeck_page_show(pixels, width, height, reinterpret_cast<const int*>(changed.data()),
                         static_cast<int>(changed.size()));
    }
    void wait(std::chrono::microseconds longest, bool untilFrame) override {
        fmdeck_page_wait(static_cast<double>(longest.count()) / 1000, untilFrame ? 1 : 0);
    }
    void message(std::string_view line) override { fmdeck_page_message(std::string(line).c_str()); }
    void status(std::string_view text, bool paused) override {
        fmdeck_page_status(std::string(text).c_str(), paused ? 1 : 0);
    }
    void help(const std::vector<std::string>& lines) override {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        fmdeck_page_help(text.c_str());
    }
    void songTaken(bool playing) override { fmdeck_page_song_taken(playing ? 1 : 0); }
    void ended() override { fmdeck_page_ended(); }

    PagePlayer& player() { return player_; }
    std::unique_ptr<PageAudio>& audio() { return audio_; }
    std::string& result() { return result_; }
    std::vector<uint32_t>& picture() { return picture_; }
    PageRender& render() { return render_; }

private:
    PagePlayer player_;
    std::unique_ptr<PageAudio> audio_;
    std::string result_;
    std::vector<uint32_t> picture_;
    PageRender render_;
};

}  // namespace fmdeck

using fmdeck::PageApp;

extern "C" {

// A DOM key event: bit 0 of the result asks the page to keep the key from
// the browser, bit 1 says that a key was typed, bit 2 that the host took it.
EMSCRIPTEN_KEEPALIVE int fmdeck_page_key(PageApp* app, const char* name, uint32_t character,
                                         const char* code, int modifiers) {
    const fmdeck::PageKey key = fmdeck::pageKey(
        {name, static_cast<char32_t>(character), code, static_cast<uint8_t>(modifiers)});
    if (key.stroke) {
        app->player().type(*key.stroke);
    }
    if (key.host) {
        app->player().typeHostKey(*key.host);
    }
    return (key.keepFromBrowser ? 1 : 0) | (key.stroke ? 2 : 0) | (key.host ? 4 : 0);
}

// A host key by its action (HostAction's order: pause, back, forward,
// backLong, forwardLong, previousSong, nextSong, muteTrack, help) and the
// track it mutes: the page's buttons and the media keys. 0 for no action.
EMSCRIPTEN_KEEPALIVE int fmdeck_page_host(PageApp* app, int action, int track) {
    if (action < 0 || action > static_cast<int>(fmdeck::HostAction::help)) {
        return 0;
    }
    app->player().hostKey({static_cast<fmdeck::HostAction>(action), track});
    return 1;
}

EMSCRIPTEN_KEEPALIVE int fmdeck_page_paused(PageApp* app) {
    return app->player().paused() ? 1 : 0;
}

// The songs of a link (their names in the song folder, a line each) as the
// host's queue, played in turn from the first.
EMSCRIPTEN_KEEPALIVE void fmdeck_page_queue(PageApp* app, const char* names) {
    std::vector<std::string> paths;
    std::string_view rest(names);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view name = rest.substr(0, end);
        if (!name.empty()) {
            paths.push_back(std::string(songFolder) + "/" + std::string(name));
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    app->player().setQueue(std::move(paths));
}

// A player's key code: 0 when no key gives it.
EMSCRIPTEN_KEEPALIVE int fmdeck_page_press(PageApp* app, unsigned code) {
    const std::optional<fmdeck::KeyStroke> stroke = fmdeck::keyCodeStroke(code);
    if (stroke) {
        app->player().type(*stroke);
    }
    return stroke ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void fmdeck_page_click(PageApp* app) {
    if (!app->player().running()) {
        app->player().startAgain();
    }
}

EMSCRIPTEN_KEEPALIVE void fmdeck_page_resize(PageApp* app, int width, int height) {
    app->player().resize(width, height);
}

EMSCRIPTEN_KEEPALIVE void fmdeck_page_audio_open(PageApp* app, int rateHz) {
    app->audio() = std::make_unique<fmdeck::PageAudio>(rateHz);
    app->player().useAudio(app->audio().get());
}

// `frames` frames of sound at the rate opened, left and right in turn.
EMSCRIPTEN_KEEPALIVE const float* fmdeck_page_audio(PageApp* app, int frames) {
    return app->audio()->produce(app->player().deck().engine, frames).data();
}

// Without sound: the machine runs by the page's clock and drops its frames.
EMSCRIPTEN_KEEPALIVE void fmdeck_page_run_silent(PageApp* app, int chipFrames) {
    if (!app->audio()) {
        app->audio() = std::make_unique<fmdeck::PageAudio>(fmdeck::chip_frames_per_second);
        app->player().useAudio(app->audio().get());
    }
    app->audio()->runSilent(app->player().deck().engine, chipFrames);
}

// Adds a song file; with `play`, asks the player to start it. "+NAME" with
// the name it is stored under, or "-WHY".
EMSCRIPTEN_KEEPALIVE const char* fmdeck_page_add_song(PageApp* app, const char* name,
                                                      const uint8_t* bytes, size_t size, int play) {
    const fmdeck::AddedSong added = fmdeck::addSong(songFolder, name, {bytes, size});
    if (!added.error.empty()) {
        app->result() = "-" + added.error;
    } else {
        if (play != 0) {
            app->player().askForSong(added.path);
        }
        app->result() = "+" + added.name;
    }
    return app->result().c_str();
}

// The screen's picture, 720x400, RGBA.
EMSCRIPTEN_KEEPALIVE const uint32_t* fmdeck_page_picture(PageApp* app) {
    app->picture() = app->player().picture();
    return app->picture().data();
}

// Renders; the frames (or the error) stay until the next render or
// fmdeck_page_render_done.
EMSCRIPTEN_KEEPALIVE const int16_t* fmdeck_page_render(PageApp* app, const uint8_t* bytes,
                                                       size_t size, double seconds, int rateHz) {
    app->render() = fmdeck::renderSong({bytes, size}, seconds, rateHz);
    return app->render().frames.data();
}
EMSCRIPTEN_KEEPALIVE size_t fmdeck_page_render_samples(PageApp* app) {
    return app->render().frames.size();
}
EMSCRIPTEN_KEEPALIVE const char* fmdeck_page_render_error(PageApp* app) {
    return app->render().error.c_str();
}
EMSCRIPTEN_KEEPALIVE void fmdeck_page_render_done(PageApp* app) {
    app->render() = {};
}

}  // extern "C"

int main() {
    ::mkdir(songFolder, 0755);
    if (::chdir(songFolder) != 0) {
        fmdeck_page_message("the song folder cannot be entered");
    }
    PageApp app;
    fmdeck_page_started(&app);
    for (;;) {
        app.player().run();
        app.player().waitForStart();
    }
}
