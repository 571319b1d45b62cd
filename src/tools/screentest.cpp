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
#include <string>

#include "platform/host/signal_pipe.h"
#include "platform/host/snapshot.h"
#include "platform/host/terminal_renderer.h"
#include "platform/host/window_renderer.h"
#include "platform/pc/pc_screen.h"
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Shows the test screen of fmdeck's text layer."};
    std::string ui_name = "none";
    std::string snapshot_path;
    app.add_option("--ui", ui_name, "where to show it: window, terminal or none")
        ->check(CLI::IsMember({"window", "terminal", "none"}));
    std::string capture_path;
    int frames = 0;
    app.add_option("--snapshot", snapshot_path, "write the screen's picture to this PNG file");
    app.add_option("--window-capture", capture_path,
                   "write the window's pixels, scaled as shown, to this PNG file");
    int window_width = WindowRenderer::default_width;
    int window_height = WindowRenderer::default_height;
    app.add_option_function<std::string>(
           "--window-size",
           [&](const std::string& size) {
               if (std::sscanf(size.c_str(), "%dx%d", &window_width, &window_height) != 2 ||
                   window_width <= 0 || window_height <= 0) {
                   throw CLI::ValidationError("--window-size", "give it as WIDTHxHEIGHT");
               }
           },
           "the window's first size in pixels, as WIDTHxHEIGHT")
        ->default_str("960x720");
    app.add_option("--frames", frames, "quit after this many presented frames (0: never)");
    std::string mask = "*.sop";
    app.add_option("--mask", mask, "the files that the browser lists")->capture_default_str();
    bool animate = false;
    app.add_flag("--animate", animate, "move level meters on every pass, changing every frame");
    CLI11_PARSE(app, argc, argv);

    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    TextVideo video(ports, pc.memory, pc.bios_video);
    UiPrimitives ui(video);
    KeyReader keys(pc.keyboard);
    DosDirectory directory;
    FileBrowser browser(video, ui, keys, directory);
    if (const auto current = directory.current_directory()) {
        browser.songFolders()[0] = *current;
    }

    if (video.shadowAlloc() == 0) {
        std::fprintf(stderr, "screentest: out of memory\n");
        return 1;
    }
    video.screenInit();
    video.fontUploadBuiltin();
    drawTestScreen(video, ui);
    video.screenFlush();

    if (!snapshot_path.empty()) {
        if (const std::string error = write_snapshot(pc.vga, snapshot_path); !error.empty()) {
            std::fprintf(stderr, "screentest: %s\n", error.c_str());
            return 1;
        }
    }
    if (ui_name == "none") {
        return 0;
    }

    std::string error;
    // Ctrl+Z suspends the tool; Ctrl+C and the like end it by the signal,
    // the terminal put back first.
    SignalPipe signals{SIGTSTP, SIGCONT, SIGWINCH};
    std::unique_ptr<HostService> host;
    WindowRenderer* window = nullptr;
    if (ui_name == "window") {
        auto opened = WindowRenderer::open(pc.vga, pc.keyboard, error, window_width, window_height);
        window = opened.get();
        if (window != nullptr && !capture_path.empty()) {
            window->capture_next_frame(capture_path);
        }
        if (window != nullptr) {
            window->watch_signals(&signals);
        }
        host = std::move(opened);
    } else {
        host = TerminalRenderer::open(pc.vga, pc.keyboard, colour_depth_from_environment(), signals,
                                      error);
    }
    if (host == nullptr) {
        std::fprintf(stderr, "screentest: %s\n", error.c_str());
        return 1;
    }
    // Counts the frames it presents for --frames.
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
    } counting(*host);
    pc.keyboard.set_host(&counting);

    // The loop spins as the player's does: poll, redraw, flush.
    const auto start = std::chrono::steady_clock::now();
    int keysRead = 0;
    for (;;) {
        const KeyCode key = keys.readKey();
        if (key == KEY_ESC || key == KEY_ALT_X || (frames > 0 && counting.frames >= frames)) {
            break;
        }
        if (key != KEY_NONE) {
            drawTestScreenStatus(video, ui, key, ++keysRead);
        }
        if (key == KEY_ALT_P) {
            const std::optional<std::string> chosen =
                browser.browseFile(17, 7, 0, "Load W1M/SOP/IMS(Not Yet..)", mask);
            // The path may hold any bytes: it is shown through the font's glyphs.
            video.setColor(1, 15);
            video.fillRow(0, 48, 80, ' ');
            ui.printAt(2, 48, "browser: %s",
                       chosen ? nameGlyphs(*chosen, 67).c_str() : "cancelled");
        }
        if (animate) {
            drawMeters(video, ui, start);
        }
        video.screenFlush();
    }

    while (pc.keyboard.key_waiting()) {  // nothing typed may reach the shell
        keys.readKey();
    }
    video.shadowFree();
    video.screenShutdown();
    pc.keyboard.set_host(nullptr);
    if (window != nullptr && !window->capture_error().empty()) {
        std::fprintf(stderr, "screentest: %s\n", window->capture_error().c_str());
    }
    host.reset();
    std::printf("screentest: %d keys read\n", keysRead);
    return 0;
}
