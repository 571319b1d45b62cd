#include "platform/host/window_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/host/png_file.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Runs with SDL's dummy video driver, so the window exists only in memory
// whatever display the machine has.
struct Window {
    MachineLock lock;
    PortBus ports{lock};
    MemoryBus memory;
    Vga vga;
    BiosKeyboard keyboard;
    std::unique_ptr<WindowRenderer> window;

    Window() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        vga.attach(ports, memory);
        keyboard.set_idle_sleep(std::chrono::microseconds(0));
        std::string error;
        window = WindowRenderer::open(vga, keyboard, error);
        if (window == nullptr) {
            ADD_FAILURE() << error;
        }
    }
    // Every stroke that reached the keyboard.
    std::vector<KeyStroke> strokes() {
        std::vector<KeyStroke> all;
        while (keyboard.key_waiting()) {
            BiosRegisters regs{.ax = 0};
            keyboard.int_16h(regs);
            all.push_back({regs.al(), regs.ah(), keyboard.shift_flags()});
        }
        return all;
    }
};

void push_key(SDL_Scancode scancode, Uint16 modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = modifiers;
    SDL_PushEvent(&event);
}

void push_text(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, text, sizeof event.text.text);
    SDL_PushEvent(&event);
}

TEST(WindowRenderer, PresentsWhenThePictureChangesAndOnlyThen) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    EXPECT_TRUE(w.window->serve());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(w.window->serve());  // nothing changed
    w.memory.write8(0xB8000, 'x');
    EXPECT_TRUE(w.window->serve());
}

// Each frame after the first paints only what changed into the window's
// surface; what is then shown equals the full redraw that an expose event
// makes, and the picture as the painter draws it afresh.
TEST(WindowRenderer, ChangedCellsLeaveTheSamePictureAsAFullRedraw) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    EXPECT_TRUE(w.window->drawing_in_software());  // the dummy driver has no GPU
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const auto next_frame = [&w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past one refresh
        return w.window->serve();
    };
    const std::vector<std::function<void()>> changes = {
        [&w] {
            for (uint32_t cell = 0; cell < 300; cell += 7) {
                w.memory.write8(0xB8000 + 2 * cell, static_cast<uint8_t>('A' + cell % 26));
                w.memory.write8(0xB8000 + 2 * cell + 1, static_cast<uint8_t>(cell));
            }
        },
        [&w] {  // DAC register 1, the navy of text colour 1, becomes orange
            w.ports.write(0x3C8, 1);
            for (const uint8_t level : {uint8_t{63}, uint8_t{32}, uint8_t{0}}) {
                w.ports.write(0x3C9, level);
            }
        },
        [&w] { w.memory.write8(0xB8000 + 2 * (24 * 80 + 79), 0xC4); },
        [&w] { w.memory.write8(0xB8000 + 2 * 1000 + 1, 0x9E); },
    };
    ASSERT_TRUE(w.window->serve());
    for (const auto& change : changes) {
        change();
        ASSERT_TRUE(next_frame());
    }
    w.window->capture_next_frame(folder.path() + "/changed.png");
    w.memory.write8(0xB8000 + 2 * 1500, '#');
    ASSERT_TRUE(next_frame());
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&exposed);
    w.window->capture_next_frame(folder.path() + "/full.png");
    ASSERT_TRUE(next_frame());
    EXPECT_EQ(w.window->capture_error(), "");

    RgbImage changed, full;
    ASSERT_EQ(read_png(folder.path() + "/changed.png", changed), "");
    ASSERT_EQ(read_png(folder.path() + "/full.png", full), "");
    ASSERT_EQ(changed.width, WindowRenderer::default_width);
    ASSERT_EQ(changed.height, WindowRenderer::default_height);
    EXPECT_TRUE(changed.pixels == full.pixels);
    WindowPainter painter;
    painter.set_target(changed.width, changed.height);
    std::vector<uint32_t> afresh(changed.pixels.size());
    painter.paint(w.vga, afresh.data(), changed.width);
    EXPECT_TRUE(changed.pixels == afresh);
}

// Full screen gives the window the display's size and a new surface: the
// next frame paints all of it, bars included.
TEST(WindowRenderer, FullScreenRepaintsTheNewSurface) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(w.window->serve());
    w.memory.write8(0xB8000, 'Q');
    push_key(SDL_SCANCODE_F11, KMOD_NONE);
    w.window->capture_next_frame(folder.path() + "/full-screen.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(w.window->serve());
    EXPECT_TRUE(w.window->fullscreen());
    RgbImage shown;
    ASSERT_EQ(read_png(folder.path() + "/full-screen.png", shown), "");
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(shown.width, desktop.w);
    EXPECT_EQ(shown.height, desktop.h);
    WindowPainter painter;
    painter.set_target(shown.width, shown.height);
    std::vector<uint32_t> afresh(shown.pixels.size());
    painter.paint(w.vga, afresh.data(), shown.width);
    EXPECT_TRUE(shown.pixels == afresh);
}

TEST(WindowRenderer, TellsMesasSoftwareRasterizersFromAGpu) {
    struct Case {
        const char* gl_renderer;
        bool software;
    };
    // clang-format off
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)",            true},
        {"softpipe",                                    true},
        {"Mesa X11 Software Rasterizer",                true},
        {"Mesa DRI swrast",                             true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)",   false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6)",   false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2",          false},
        {"",                                           false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(gl_renders_in_software(c.gl_renderer), c.software) << c.gl_renderer;
    }
}

TEST(WindowRenderer, KeysArriveAsAPcKeyboardGivesThem) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    push_key(SDL_SCANCODE_UP, KMOD_NONE);
    push_key(SDL_SCANCODE_DOWN, KMOD_LSHIFT);
    push_key(SDL_SCANCODE_PAGEDOWN, KMOD_RSHIFT);
    push_key(SDL_SCANCODE_RETURN, KMOD_NONE);
    push_key(SDL_SCANCODE_ESCAPE, KMOD_NONE);
    push_key(SDL_SCANCODE_X, KMOD_LALT);
    push_text("x");  // the text of the Alt key is not typed as well
    push_key(SDL_SCANCODE_P, KMOD_LALT);
    push_key(SDL_SCANCODE_C, KMOD_LCTRL);
    push_key(SDL_SCANCODE_A, KMOD_LSHIFT);
    push_text("A");
    push_text("é");
    push_key(SDL_SCANCODE_KP_8, KMOD_NONE);    // keypad Up, Num Lock off
    push_key(SDL_SCANCODE_KP_8, KMOD_NUM);     // with it on: the digit comes as text
    push_key(SDL_SCANCODE_F11, KMOD_NONE);     // full screen: no key
    push_key(SDL_SCANCODE_RETURN, KMOD_LALT);  // and back, as emulators do
    w.window->serve();
    // clang-format off
    const std::vector<KeyStroke> expected = {
        {   0, 0x48,           0},
        {   0, 0x50,  shift_left},
        {   0, 0x51, shift_right},
        {  13, 0x1C,           0},
        {  27, 0x01,           0},
        {   0, 0x2D,   shift_alt},
        {   0, 0x19,   shift_alt},
        {   3, 0x2E,  shift_ctrl},
        { 'A', 0x1E,  shift_left},
        {0x82,    0,           0},
        {   0, 0x48,           0},
    };
    // clang-format on
    EXPECT_EQ(w.strokes(), expected);
    EXPECT_FALSE(w.window->fullscreen());
}

// Esc first, so that a close request while the browser is open ends the
// player too; keys not yet read go, so that none acts before.
TEST(WindowRenderer, ClosingTheWindowTypesEscThenAltX) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    push_key(SDL_SCANCODE_RETURN, KMOD_NONE);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    w.window->serve();
    EXPECT_EQ(w.strokes(), (std::vector<KeyStroke>{{27, 0x01, 0}, {0, 0x2D, shift_alt}}));
}

}  // namespace
}  // namespace fmdeck
