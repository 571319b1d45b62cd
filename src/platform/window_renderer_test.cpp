/*
 * Feeds made-up SDL events and video memory writes to a WindowRenderer and checks what comes out
 * the other side: whether serve presents a picture, and which strokes reach the BIOS keyboard.
 * Events are only queued when pushed; a call to serve turns them into strokes, which the tests
 * then drain and compare as a list. That comparison is exact, so an event that should type nothing
 * would show up as an extra stroke.
 */
#include "platform/window_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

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
    // Declared last so that it is destroyed first, while the card and keyboard it was opened with
    // still exist.
    std::unique_ptr<WindowRenderer> window;

    Window() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        vga.attach(ports, memory);
        keyboard.set_idle_sleep(std::chrono::microseconds(0));
        std::string error;
        window = WindowRenderer::open(vga, keyboard, error);
        if (window == nullptr) {
            // A constructor cannot use the fatal ASSERT macros, so the failure is recorded here
            // and the tests check for null before using the window.
            ADD_FAILURE() << error;
        }
    }
    // Every stroke that reached the keyboard.
    std::vector<KeyStroke> strokes() {
        std::vector<KeyStroke> all;
        while (keyboard.key_waiting()) {
            BiosRegisters regs{.ax = 0};
            keyboard.int_16h(regs);
            // The flags are read after int_16h takes the stroke: strokes queued together still
            // come out with different flags.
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
    // An 'x' over the blank raises the card's generation; writing a space would leave it
    // unchanged.
    w.memory.write8(0xB8000, 'x');
    EXPECT_TRUE(w.window->serve());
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
    // This key and the text after it make one stroke: the character 'A' with scan code 0x1E.
    push_key(SDL_SCANCODE_A, KMOD_LSHIFT);
    push_text("A");
    // Text with no key before it arrives with scan code 0, as 0x82, the code page 437 byte for
    // this letter.
    push_text("é");
    push_key(SDL_SCANCODE_KP_8, KMOD_NONE);  // keypad Up, Num Lock off
    push_key(SDL_SCANCODE_KP_8, KMOD_NUM);   // with it on: the digit comes as text
    push_key(SDL_SCANCODE_F11, KMOD_NONE);   // full screen: no key
    // The second press undoes the first, so the window ends up out of full screen.
    push_key(SDL_SCANCODE_F11, KMOD_NONE);
    w.window->serve();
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
    EXPECT_EQ(w.strokes(), expected);
    EXPECT_FALSE(w.window->fullscreen());
}

TEST(WindowRenderer, ClosingTheWindowTypesAltX) {
    Window w;
    ASSERT_NE(w.window, nullptr);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    w.window->serve();
    EXPECT_EQ(w.strokes(), (std::vector<KeyStroke>{
                               {0, 0x2D, shift_alt}
    }));
}

}  // namespace
}  // namespace fmdeck
