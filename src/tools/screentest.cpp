// Shows the test screen of the text layer in a window or a terminal, or
// writes its picture to a PNG file. The bottom line shows the code of the
// last key read; Esc or Alt+X quits.
//
//   screentest --ui window|terminal|none [--snapshot FILE.png]
//              [--window-capture FILE.png] [--window-size WxH] [--frames N]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/pc_screen.h"
#include "platform/snapshot.h"
#include "platform/terminal_renderer.h"
#include "platform/window_renderer.h"
#include "ui/test_screen.h"

int main(int argc, char** argv) {
    using namespace fmdeck;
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
    CLI11_PARSE(app, argc, argv);

    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    TextVideo video(ports, pc.memory, pc.bios_video);
    UiPrimitives ui(video);
    KeyReader keys(pc.keyboard);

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
    std::unique_ptr<HostService> host;
    WindowRenderer* window = nullptr;
    if (ui_name == "window") {
        auto opened = WindowRenderer::open(pc.vga, pc.keyboard, error, window_width, window_height);
        window = opened.get();
        if (window != nullptr && !capture_path.empty()) {
            window->capture_next_frame(capture_path);
        }
        host = std::move(opened);
    } else {
        host = TerminalRenderer::open(pc.vga, pc.keyboard, colour_depth_from_environment(), error);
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
    int keysRead = 0;
    for (;;) {
        const KeyCode key = keys.readKey();
        if (key == KEY_ESC || key == KEY_ALT_X || (frames > 0 && counting.frames >= frames)) {
            break;
        }
        if (key != KEY_NONE) {
            drawTestScreenStatus(video, ui, key, ++keysRead);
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
