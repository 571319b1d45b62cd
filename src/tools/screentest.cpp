// Shows the test screen of the text layer in a window or a terminal, or
// writes its picture to a PNG file. The bottom line shows the code of the
// last key read; Alt+P opens the file browser over it, as the player does,
// in the current directory (the line above then shows the path chosen);
// Esc or Alt+X quits. With --animate, a row of level meters and a frame
// count move on every pass of the loop, as the player's meters and position
// do while a song plays, so that the picture changes every frame.
//
//   screentest --ui window|terminal|none [--snapshot FILE.png]
//              [--window-capture FILE.png] [--window-size WxH] [--frames N]
//              [--mask MASK] [--animate]
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/signal_pipe.h"
#include "platform/host/snapshot.h"
#include "platform/host/terminal_renderer.h"
#include "platform/host/window_renderer.h"
#include "testing/screen_rig.h"
#include "ui/file_browser.h"
#include "ui/name_glyphs.h"
#include "ui/test_screen.h"

namespace {

using namespace fmdeck;

inline constexpr int meter_count = 24;
inline constexpr int meter_top_row = 40;
inline constexpr int meter_rows = 8;

// Meters that jump to a new level every 1/60 s, as a song's do, and the
// count of those steps; rows 40-47 of the test screen are free for them.
void drawMeters(TextVideo& video, UiPrimitives& ui, std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto step = static_cast<uint32_t>(elapsed / std::chrono::microseconds(16'667));
    for (int meter = 0; meter < meter_count; ++meter) {
        uint32_t mixed = (step * 2654435761u) ^ (static_cast<uint32_t>(meter) * 40503u);
        mixed ^= mixed >> 15;
        const int level = static_cast<int>(mixed % (meter_rows + 1));
        for (int row = 0; row < meter_rows; ++row) {
            const bool lit = meter_rows - row <= level;
            video.setColor(0, lit ? 10 : 8);
            video.fillRow(2 + meter * 3, meter_top_row + row, 2, lit ? 0xDB : 0xFA);
        }
    }
    video.setColor(3, 15);
    ui.printAt(74, meter_top_row + meter_rows - 1, "%05u", step % 100000);
}

struct Options {
    std::string ui_name = "none";
    std::string snapshot_path;
    std::string capture_path;
    int window_width = WindowRenderer::default_width;
    int window_height = WindowRenderer::default_height;
    int frames = 0;
    std::string mask{browserMask};
    bool animate = false;
};

// Reads the command line into `options`; a value when the tool is to end at
// once with that exit status (a usage error, or --help).
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    CLI::App app{"Shows the test screen of fmdeck's text layer."};
    app.add_option("--ui", options.ui_name, "where to show it: window, terminal or none")
        ->check(CLI::IsMember({"window", "terminal", "none"}));
    app.add_option("--snapshot", options.snapshot_path,
                   "write the screen's picture to this PNG file");
    app.add_option("--window-capture", options.capture_path,
                   "write the window's pixels, scaled as shown, to this PNG file");
    app.add_option_function<std::string>(
           "--window-size",
           [&](const std::string& size) {
               if (std::sscanf(size.c_str(), "%dx%d", &options.window_width,
                               &options.window_height) != 2 ||
                   options.window_width <= 0 || options.window_height <= 0) {
                   throw CLI::ValidationError("--window-size", "give it as WIDTHxHEIGHT");
               }
           },
           "the window's first size in pixels, as WIDTHxHEIGHT")
        ->default_str("960x720");
    app.add_option("--frames", options.frames, "quit after this many presented frames (0: never)");
    app.add_option("--mask", options.mask, "the files that the browser lists")
        ->capture_default_str();
    app.add_flag("--animate", options.animate,
                 "move level meters on every pass, changing every frame");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return std::nullopt;
}

// The test screen with the browser over it, as the player builds its own.
struct TestScreen : ScreenRig {
    DosDirectory directory;
    FileBrowser browser{video, ui, keys, directory};
};

// The window or the terminal that shows the screen; null, with the reason in
// `error`, when it cannot be opened.
std::unique_ptr<HostService> openHost(const Options& options, PcScreen& pc, SignalPipe& signals,
                                      WindowRenderer*& window, std::string& error) {
    if (options.ui_name == "window") {
        auto opened = WindowRenderer::open(pc.vga, pc.keyboard, error, options.window_width,
                                           options.window_height);
        window = opened.get();
        if (window != nullptr && !options.capture_path.empty()) {
            window->capture_next_frame(options.capture_path);
        }
        if (window != nullptr) {
            window->watch_signals(&signals);
        }
        return opened;
    }
    return TerminalRenderer::open(pc.vga, pc.keyboard, TerminalSettings{}, signals, error);
}

// A host that counts the frames it presents, for --frames.
class CountingHost : public HostService {
public:
    explicit CountingHost(HostService& inner) : inner_(inner) {}
    bool serve() override {
        const bool presented = inner_.serve();
        frames += presented ? 1 : 0;
        return presented;
    }
    int frames = 0;

private:
    HostService& inner_;
};

// The loop spins as the player's does: poll, redraw, flush. Ends on Esc or
// Alt+X, or after the frames asked for; gives the number of keys read.
int runKeyLoop(TestScreen& screen, const Options& options, const CountingHost& counting) {
    const auto start = std::chrono::steady_clock::now();
    int keysRead = 0;
    for (;;) {
        const KeyCode key = screen.keys.readKey();
        if (key == KEY_ESC || key == KEY_ALT_X ||
            (options.frames > 0 && counting.frames >= options.frames)) {
            break;
        }
        if (key != KEY_NONE) {
            drawTestScreenStatus(screen.video, screen.ui, key, ++keysRead);
        }
        if (key == KEY_ALT_P) {
            const std::optional<std::string> chosen = screen.browser.browseFile(
                browserX, browserY, browserFolderSlot, browserTitle, options.mask);
            // The path may hold any bytes: it is shown through the font's glyphs.
            screen.video.setColor(1, 15);
            screen.video.fillRow(0, 48, 80, ' ');
            screen.ui.printAt(2, 48, "browser: %s",
                              chosen ? nameGlyphs(*chosen, 67).c_str() : "cancelled");
        }
        if (options.animate) {
            drawMeters(screen.video, screen.ui, start);
        }
        screen.video.screenFlush();
    }
    while (screen.pc.keyboard.key_waiting()) {  // nothing typed may reach the shell
        screen.keys.readKey();
    }
    return keysRead;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = parseOptions(argc, argv, options)) {
        return *status;
    }

    TestScreen screen;
    if (const auto current = screen.directory.current_directory()) {
        screen.browser.songFolders()[0] = *current;
    }
    if (screen.video.shadowAlloc() == 0) {
        std::fprintf(stderr, "screentest: out of memory\n");
        return 1;
    }
    screen.video.screenInit();
    screen.video.fontUploadBuiltin();
    drawTestScreen(screen.video, screen.ui);
    screen.video.screenFlush();

    if (!options.snapshot_path.empty()) {
        if (const std::string error = write_snapshot(screen.pc.vga, options.snapshot_path);
            !error.empty()) {
            std::fprintf(stderr, "screentest: %s\n", error.c_str());
            return 1;
        }
    }
    if (options.ui_name == "none") {
        return 0;
    }

    std::string error;
    // Ctrl+Z suspends the tool; Ctrl+C and the like end it by the signal,
    // the terminal put back first.
    SignalPipe signals{SIGTSTP, SIGCONT, SIGWINCH};
    WindowRenderer* window = nullptr;
    std::unique_ptr<HostService> host = openHost(options, screen.pc, signals, window, error);
    if (host == nullptr) {
        std::fprintf(stderr, "screentest: %s\n", error.c_str());
        return 1;
    }
    CountingHost counting(*host);
    screen.pc.keyboard.set_host(&counting);
    const int keysRead = runKeyLoop(screen, options, counting);
    screen.video.shadowFree();
    screen.video.screenShutdown();
    screen.pc.keyboard.set_host(nullptr);
    if (window != nullptr && !window->capture_error().empty()) {
        std::fprintf(stderr, "screentest: %s\n", window->capture_error().c_str());
    }
    host.reset();
    std::printf("screentest: %d keys read\n", keysRead);
    return 0;
}
