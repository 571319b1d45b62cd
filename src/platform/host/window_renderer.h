// The window display (SDL2): the VGA's 720x400-pixel picture, 9x8 cells with
// the ninth-column rule and the DAC's colours, shown at the aspect of a 4:3
// monitor and scaled into a resizable window; F11 and Alt+Enter (the PC
// emulators' key) switch full screen on and off (no key of the player's uses
// them). It is the keyboard's host: every key poll serves it in the
// foreground (SDL wants its video on that thread). The host's keys go by
// the character they type, but for the digits, which go by the key (Shift
// with them too, whatever the layout prints); the host's help is drawn over
// the picture, in the screen's font, until the next key. It presents when the
// picture changed, at most once per refresh of the display and in step with
// it. Its key events reach the BIOS buffer as a PC keyboard would give them;
// closing the window types the quit keys (Esc, then Alt+X), so that it ends
// the player from the browser too.
//
// With a graphics processor, the picture goes to a texture that the GPU
// scales with filtering. Without one (no renderer that is not software, or
// OpenGL that Mesa rasterizes on the processor, as under a virtual X server
// or on a machine without a GPU driver) a GL renderer would cost a core's
// worth of threads for every frame; the window then draws into its own
// surface with the WindowPainter, only the cells that changed, and sends
// only their rectangles to the display.
//
// It opens only on a display that answers: an X11 or Wayland connection
// that opens (unless SDL_VIDEODRIVER names a driver), never on SDL's
// offscreen stand-in, where nobody would see it. Signals reach it through a
// SignalPipe, looked at on every poll: SIGINT, SIGTERM and SIGHUP type the
// quit keys as closing the window does, and are remembered for the exit
// status. SDL's own signal handlers are not installed.
//
// It starts and stops SDL's video subsystem only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/frame_pacer.h"
#include "platform/display/window_painter.h"
#include "platform/host/signal_pipe.h"
#include "platform/pc/bios_keyboard.h"
#include "platform/pc/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace fmdeck {

// Whether an OpenGL renderer string (GL_RENDERER) names one of Mesa's
// rasterizers that run on the processor.
bool gl_renders_in_software(std::string_view gl_renderer);

class WindowRenderer : public Display {
public:
    static constexpr int default_width = 960;  // 4:3, the picture scaled by 4/3 and 9/5
    static constexpr int default_height = 720;

    // Null, with `error` saying why, when no window can be opened.
    static std::unique_ptr<WindowRenderer> open(Vga& vga, BiosKeyboard& keyboard,
                                                std::string& error, int width = default_width,
                                                int height = default_height);
    ~WindowRenderer() override;
    WindowRenderer(const WindowRenderer&) = delete;
    WindowRenderer& operator=(const WindowRenderer&) = delete;

    bool serve() override;
    // Waits for a window event, until a frame is due, or `longest` at most.
    void wait(std::chrono::microseconds longest) override;
    bool fullscreen() const { return fullscreen_; }
    void set_title(std::string_view title) override;
    void show_help(const std::vector<std::string>& lines) override;
    // Signals to take on every poll (null: none).
    void watch_signals(SignalPipe* signals) { signals_ = signals; }
    // The signal that ended the player, or 0.
    int quit_signal() const override { return quit_signal_; }
    // True when the window draws into its surface itself, changed cells
    // only; false when a GPU scales a texture.
    bool drawing_in_software() const { return renderer_ == nullptr; }
    // Writes the window's pixels, as presented next, to a PNG file (for
    // looking at the scaling under a virtual display).
    void capture_next_frame(const std::string& path) { capture_path_ = path; }
    // What went wrong with the last capture; empty when it worked.
    const std::string& capture_error() const { return capture_error_; }

private:
    WindowRenderer(Vga& vga, BiosKeyboard& keyboard);
    void handle(const SDL_Event& event);
    void key_down(const SDL_Event& event);
    void text_input(const char* text);
    bool present();
    bool present_texture();
    bool present_surface();
    std::string capture_surface(SDL_Surface* surface) const;
    // The help's box: where it lies in the picture and its pixels there.
    struct HelpBox {
        PixelRect rect;
        std::vector<uint32_t> rgb;  // 0xRRGGBB, row after row
    };
    HelpBox help_box() const;
    // Closes the help, if it is shown, taking the key that closes it.
    bool close_help() override;

    Vga& vga_;
    BiosKeyboard& keyboard_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<uint32_t> pixels_;  // the picture (texture) or the window (surface) in XRGB
    WindowPainter painter_;
    SDL_Surface* painted_surface_ = nullptr;  // what the painter last drew into
    PixelLayout surface_layout_;              // how the painter's pixels hold colours
    std::vector<std::string> help_;           // the help shown, a line each
    FramePacer pacer_{std::chrono::microseconds(1'000'000 / 60)};  // the display's refresh
    // The screen's generation that the picture shows; none when it is to be
    // drawn anew.
    std::optional<uint64_t> shown_generation_;
    bool window_changed_ = false;
    bool fullscreen_ = false;
    bool swallow_text_ = false;  // the key just typed had Alt or Ctrl
    std::string capture_path_;
    std::string capture_error_;
    SignalPipe* signals_ = nullptr;
    int quit_signal_ = 0;
};

}  // namespace fmdeck
