/*
 * Shows the PC's text screen in an SDL window and turns the window's events into keystrokes for
 * the BIOS keyboard. open() starts SDL's video and settles for good on a GPU texture or the
 * window's own surface; present() follows that choice by whether renderer_ is null. serve() takes
 * signals, drains the events and then presents, if a frame is due and the screen's generation or
 * the window has changed. A key press comes as a key event and often as a text event after it, so
 * key_down() sets swallow_text_ to keep text_input() from typing the same key twice.
 */
#include "platform/host/window_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/formats/utf8.h"
#include "platform/host/host_output.h"
#include "platform/host/png_file.h"
#include "platform/host/printable_name.h"
#include "platform/host/snapshot.h"
#include "platform/host/window_icon.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/text_raster.h"

namespace fmdeck {

namespace {

// Keys that are not typed as text: the character the BIOS stores (0 for
// none) and the scan code.
struct SpecialKey {
    // A scancode names the key's position, so these keys work alike in every keyboard layout.
    SDL_Scancode sdl;
    uint8_t character;
    uint8_t scan_code;
};
// clang-format off
inline constexpr SpecialKey special_keys[] = {
    {   SDL_SCANCODE_RETURN, '\r',     scan_enter},
    { SDL_SCANCODE_KP_ENTER, '\r',     scan_enter},
    {   SDL_SCANCODE_ESCAPE, 0x1B,    scan_escape},
    {SDL_SCANCODE_BACKSPACE, 0x08, scan_backspace},
    {      SDL_SCANCODE_TAB, '\t',       scan_tab},
    {       SDL_SCANCODE_UP,    0,        scan_up},
    {     SDL_SCANCODE_DOWN,    0,      scan_down},
    {     SDL_SCANCODE_LEFT,    0,      scan_left},
    {    SDL_SCANCODE_RIGHT,    0,     scan_right},
    {     SDL_SCANCODE_HOME,    0,      scan_home},
    {      SDL_SCANCODE_END,    0,       scan_end},
    {   SDL_SCANCODE_PAGEUP,    0,   scan_page_up},
    { SDL_SCANCODE_PAGEDOWN,    0, scan_page_down},
    {   SDL_SCANCODE_INSERT,    0,    scan_insert},
    {   SDL_SCANCODE_DELETE,    0,    scan_delete},
    {       SDL_SCANCODE_F1,    0,        scan_f1},
    {       SDL_SCANCODE_F2,    0,    scan_f1 + 1},
    {       SDL_SCANCODE_F3,    0,    scan_f1 + 2},
    {       SDL_SCANCODE_F4,    0,    scan_f1 + 3},
    {       SDL_SCANCODE_F5,    0,    scan_f1 + 4},
    {       SDL_SCANCODE_F6,    0,    scan_f1 + 5},
    {       SDL_SCANCODE_F7,    0,    scan_f1 + 6},
    {       SDL_SCANCODE_F8,    0,    scan_f1 + 7},
    {       SDL_SCANCODE_F9,    0,    scan_f1 + 8},
    {      SDL_SCANCODE_F10,    0,    scan_f1 + 9},
};
// clang-format on

// The keypad's cursor block, while Num Lock is off (with it on the keys type
// digits as text).
// clang-format off
inline constexpr SpecialKey keypad_keys[] = {
    {     SDL_SCANCODE_KP_8, 0,        scan_up},
    {     SDL_SCANCODE_KP_2, 0,      scan_down},
    {     SDL_SCANCODE_KP_4, 0,      scan_left},
    {     SDL_SCANCODE_KP_6, 0,     scan_right},
    {     SDL_SCANCODE_KP_7, 0,      scan_home},
    {     SDL_SCANCODE_KP_1, 0,       scan_end},
    {     SDL_SCANCODE_KP_9, 0,   scan_page_up},
    {     SDL_SCANCODE_KP_3, 0, scan_page_down},
    {     SDL_SCANCODE_KP_0, 0,    scan_insert},
    {SDL_SCANCODE_KP_PERIOD, 0,    scan_delete},
};
// clang-format on

uint8_t shift_flags_of(Uint16 modifiers) {
    // Left and right Shift have a flag each; the two Ctrl keys share one, and so do the two Alt
    // keys.
    uint8_t flags = 0;
    if ((modifiers & KMOD_RSHIFT) != 0) {
        flags |= shift_right;
    }
    if ((modifiers & KMOD_LSHIFT) != 0) {
        flags |= shift_left;
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        flags |= shift_ctrl;
    }
    if ((modifiers & KMOD_ALT) != 0) {
        flags |= shift_alt;
    }
    return flags;
}

// The letter or digit on a key of the US layout, or 0.
uint8_t letter_or_digit(SDL_Scancode scancode) {
    // SDL numbers A to Z in one run, so the distance from A gives the letter: C lies 2 after A and
    // gives 'c'.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('a' + (scancode - SDL_SCANCODE_A));
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_1));
    }
    // SDL places 0 after 9, so it cannot be part of the run that starts at 1.
    return scancode == SDL_SCANCODE_0 ? '0' : 0;
}

// The keys that change no character on their own: they close no help.
bool is_modifier(SDL_Scancode scancode) {
    // The range from LCTRL to RGUI holds Ctrl, Shift, Alt and GUI of both sides.
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_MODE;
}

// The digit of a key of the row above the letters, or -1.
int digit_of(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return 1 + (scancode - SDL_SCANCODE_1);
    }
    // Zero is a digit here, so "no digit" has to be -1; callers test for >= 0.
    return scancode == SDL_SCANCODE_0 ? 0 : -1;
}

// The help's colours: white on the PC's blue, with a grey frame.
inline constexpr uint32_t help_text_rgb = 0xFFFFFF;
inline constexpr uint32_t help_back_rgb = 0x0000AA;
inline constexpr uint32_t help_frame_rgb = 0xAAAAAA;

inline constexpr unsigned gl_renderer_string = 0x1F01;  // GL_RENDERER, for glGetString
using GlGetString = const unsigned char* (*)(unsigned name);

// Whether `renderer` is SDL's OpenGL renderer on a rasterizer that runs on
// the processor. Its GL context is current on this thread just after it was
// made.
bool renders_gl_in_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    // The first six letters also match SDL's "opengles" and "opengles2" renderers; substr copes
    // with shorter names.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
        std::string_view(info.name).substr(0, 6) != "opengl") {
        return false;
    }
    const auto get_string = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
    // Without an answer from GL the renderer counts as hardware and is kept; the same holds for a
    // null name below.
    if (get_string == nullptr) {
        return false;
    }
    const auto* name = reinterpret_cast<const char*>(get_string(gl_renderer_string));
    return name != nullptr && gl_renders_in_software(name);
}

SDL_Rect sdl_rect(PixelRect rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

// What the environment names as displays, for the message when none
// answers.
std::string display_names() {
    // An empty list tells that the bracket is still to be opened, so two variables give "
    // (DISPLAY=..., WAYLAND_DISPLAY=...)". A variable set to nothing counts as not set.
    std::string names;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            names +=
                std::string(names.empty() ? " (" : ", ") + variable + "=" + printable_name(value);
        }
    }
    return names.empty() ? " (neither DISPLAY nor WAYLAND_DISPLAY is set)" : names + ")";
}

// The program's icon on the window, for its title bar and the task switcher.
// SDL copies the pixels; the surface only lends them.
void show_icon(SDL_Window* window) {
    // The cast is needed because SDL takes a pointer to non-const pixels. The row length is in
    // bytes, four for each pixel. If no surface can be made, the window simply goes without the
    // icon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(window_icon_argb.data()), window_icon_size, window_icon_size, 32,
        window_icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

}  // namespace

// Looks for the names anywhere in the string, with case respected, because Mesa adds details after
// them, as in "llvmpipe (LLVM ...)".
bool gl_renders_in_software(std::string_view gl_renderer) {
    for (const std::string_view software :
         {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (gl_renderer.find(software) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Each failure sets `error` before null is returned. The order matters: hints come before the
// calls that read them, and the renderer is settled before a window surface is asked for.
std::unique_ptr<WindowRenderer> WindowRenderer::open(Vga& vga, BiosKeyboard& keyboard,
                                                     std::string& error, int width, int height) {
    // Has to be set before the video subsystem starts, which is when SDL would install its
    // handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL_GetHint also sees the SDL_VIDEODRIVER environment variable, so a driver the user chose
    // is left alone.
    const bool driver_named = SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr;
    if (!driver_named) {
        // SDL tries the drivers of the list in turn, X11 first, and falls back on no other.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    }
    int started = 0;
    {
        // The display libraries tell of a missing server on standard error
        // themselves; the message below says it once.
        const QuietStandardError quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    // Takes back the hint set above. If it stayed, the next open() would find a driver named and
    // give the wrong kind of message.
    if (!driver_named) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    if (started != 0) {
        error = driver_named
                    ? std::string("cannot open a window: ") + SDL_GetError()
                    : "cannot open a window: no X11 or Wayland display answers" + display_names();
        return nullptr;
    }
    // From here on the destructor balances the successful SDL_InitSubSystem, so this object may
    // not be made before it. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<WindowRenderer> self(new WindowRenderer(vga, keyboard));
    self->window_ =
        SDL_CreateWindow("fmdeck", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (self->window_ == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;  // the destructor takes down what was made
    }
    show_icon(self->window_);
    // The ACCELERATED flag keeps SDL's own software renderer out. A null result is therefore no
    // error but leads to the surface path below.
    self->renderer_ =
        SDL_CreateRenderer(self->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // The renderer has to go before SDL_GetWindowSurface is called, as SDL does not let a window
    // use both.
    if (self->renderer_ != nullptr && renders_gl_in_software(self->renderer_)) {
        SDL_DestroyRenderer(self->renderer_);
        self->renderer_ = nullptr;
    }
    if (self->renderer_ != nullptr) {
        // SDL reads this hint when a texture is created, so it has to come first.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // The texture keeps the picture's size whatever the window's; the GPU scales it when it is
        // copied.
        self->texture_ = SDL_CreateTexture(self->renderer_, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, frame_width, frame_height);
        if (self->texture_ == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return nullptr;
        }
    } else {
        // Without this SDL would hand out a window surface that it copies
        // through a GL texture, the very cost the surface is here to avoid.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Asked for now only to learn of a failure while it can still be reported;
        // present_surface() fetches the surface again for each frame.
        if (SDL_GetWindowSurface(self->window_) == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return nullptr;
        }
    }
    SDL_DisplayMode mode{};
    // A rate of 0 means that SDL does not know it, and the pacer keeps its default. A rate of 60
    // gives 1,000,000 / 60 = 16,666 microseconds.
    if (SDL_GetWindowDisplayMode(self->window_, &mode) == 0 && mode.refresh_rate > 0) {
        self->pacer_.set_interval(std::chrono::microseconds(1'000'000 / mode.refresh_rate));
    }
    // Turns on the SDL_TEXTINPUT events, through which ordinary characters arrive.
    SDL_StartTextInput();
    return self;
}

WindowRenderer::WindowRenderer(Vga& vga, BiosKeyboard& keyboard) : vga_(vga), keyboard_(keyboard) {
    // The keyboard holds a plain pointer to this object from here on, which the destructor has to
    // take back.
    keyboard_.set_gate(this);
}

WindowRenderer::~WindowRenderer() {
    // First of all, so that the keyboard does not keep a pointer to an object that is going away.
    // Then the SDL objects go in reverse order of their making; each may be null when open() gave
    // up halfway.
    keyboard_.set_gate(nullptr);
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowRenderer::set_title(std::string_view title) {
    // The copy adds the ending zero that SDL needs and a string_view need not have.
    SDL_SetWindowTitle(window_, std::string(title).c_str());
}

bool WindowRenderer::serve() {
    if (signals_ != nullptr) {
        for (const int signal_number : signals_->take()) {
            // Only the first quitting signal is remembered and types the keys; later ones are
            // taken from the pipe and dropped, so the quit keys are not typed twice.
            if (SignalPipe::is_quitting(signal_number) && quit_signal_ == 0) {
                quit_signal_ = signal_number;
                type_quit_keys(keyboard_);
            }
        }
    }
    SDL_Event event;
    // The queue is emptied before the pacer is asked, so keys are taken on every call even when no
    // frame is due.
    while (SDL_PollEvent(&event) != 0) {
        handle(event);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!pacer_.due(now)) {
        return false;
    }
    // An empty shown_generation_ equals no number, so the first frame is drawn without a window
    // event.
    if (!window_changed_ && shown_generation_ == vga_.generation()) {
        return false;
    }
    const bool presented = present();
    // When nothing went to the display the pacer is not told, and the next change need not wait
    // out a refresh.
    if (presented) {
        pacer_.presented(now);
    }
    return presented;
}

void WindowRenderer::wait(std::chrono::microseconds longest) {
    const auto now = std::chrono::steady_clock::now();
    const auto until = pacer_.wait_until(now, longest);
    // Rounded up, as SDL waits in whole milliseconds: 300 microseconds left become 1 ms. Rounding
    // down would give 0 and make the caller spin until the frame is due. A moment already past
    // gives no wait.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (milliseconds > 0) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));  // the event stays queued
    }
}

void WindowRenderer::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Closing the window destroys nothing here; the player ends by reading the quit keys.
            type_quit_keys(keyboard_);
            break;
        case SDL_WINDOWEVENT:
            // Any window event counts, be it a resize or an uncovered part, and makes the next
            // present() draw even if the screen stayed the same.
            window_changed_ = true;
            break;
        case SDL_KEYDOWN:
            key_down(event);
            break;
        case SDL_TEXTINPUT:
            text_input(event.text.text);
            break;
        default:
            break;
    }
}

// The first case that fits takes the key, so their order matters: closing the help, full screen,
// the host's keys, then the keys of the BIOS. A key that none takes is left to text_input().
void WindowRenderer::key_down(const SDL_Event& event) {
    const SDL_Scancode scancode = event.key.keysym.scancode;
    const Uint16 modifiers = event.key.keysym.mod;
    const uint8_t flags = shift_flags_of(modifiers);
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // Drops a mark left by an earlier key that was followed by no text, which would otherwise
    // swallow this key's character.
    swallow_text_ = false;
    // Keys still queued close the help in their turn, through the gate;
    // with none, any key closes it at once, one that types nothing too.
    if (!is_modifier(scancode) && keyboard_.idle() && close_help()) {
        // The key has done its work by closing the help; its character must not reach the player
        // as well.
        swallow_text_ = true;
        return;
    }
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    // Tested before the table of special keys, so Alt+Enter does not also type a Return.
    if (scancode == SDL_SCANCODE_F11 || (enter && alt)) {
        fullscreen_ = !fullscreen_;
        // The desktop kind of full screen keeps the display's resolution and only enlarges the
        // window; 0 goes back to the window.
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_changed_ = true;
        return;
    }
    // With Alt or Ctrl, or while the host's keys are not taken, F1 goes on to the table below and
    // is typed as the PC's F1. Shift does not stop it from asking for help.
    if (scancode == SDL_SCANCODE_F1 && !alt && !ctrl && takes_host_keys()) {
        keyboard_.type_user_key(TypedKey{{0, scan_f1, flags}, HostKey{HostAction::help}});
        return;
    }
    // On layouts with AltGr the digit keys give other characters with it, so those are left to
    // text input.
    const bool alt_graph = (modifiers & KMOD_MODE) != 0;
    if (const int digit = digit_of(scancode); digit >= 0 && !alt && !ctrl && !alt_graph) {
        const bool shift = (flags & (shift_left | shift_right)) != 0;
        if (takes_host_keys()) {
            // The stroke carries the plain digit even when Shift is held; Shift only goes into the
            // choice of the host's key.
            keyboard_.type_user_key(TypedKey{character_stroke(static_cast<uint8_t>('0' + digit)),
                                             host_key_of_digit(digit, shift)});
            swallow_text_ = true;  // and the character the layout gives it
            return;
        }
    }
    for (const SpecialKey& key : special_keys) {
        if (key.sdl == scancode) {
            const bool shift_tab =
                key.scan_code == scan_tab && (flags & (shift_left | shift_right));
            // Alt leaves only the scan code, and so does Shift with Tab, which is how a program
            // tells Shift+Tab from Tab. Alt+Backspace, for instance, is stored as character 0 with
            // scan_backspace.
            const uint8_t character = alt || shift_tab ? 0 : key.character;
            keyboard_.type_user_key({{character, key.scan_code, flags}, std::nullopt});
            return;
        }
    }
    // With Num Lock on, the loop is skipped and the digits come as text events. With it off,
    // keypad 5 is in neither table and types nothing here.
    if ((modifiers & KMOD_NUM) == 0) {
        for (const SpecialKey& key : keypad_keys) {
            if (key.sdl == scancode) {
                keyboard_.type_user_key({{0, key.scan_code, flags}, std::nullopt});
                return;
            }
        }
    }
    const uint8_t on_key = letter_or_digit(scancode);
    if (on_key == 0 || !(alt || ctrl)) {
        return;  // typed as text, if at all
    }
    // Set even if no stroke results, so that a layout's character for the combination is not typed
    // in its place.
    swallow_text_ = true;
    // With both held, Alt wins. A scan code of 0 marks a combination that has no stroke.
    KeyStroke stroke = alt ? alt_stroke(on_key) : ctrl_stroke(on_key);
    if (stroke.scan_code != 0) {
        stroke.shift_flags = flags;
        keyboard_.type_user_key({stroke, std::nullopt});
    }
}

void WindowRenderer::text_input(const char* text) {
    // The mark holds for one text event only, then it is spent.
    if (swallow_text_) {
        swallow_text_ = false;
        return;
    }
    // UTF-8 to code points; each becomes the stroke that types it. What is
    // no well-formed character types nothing.
    std::string_view rest(text);
    while (!rest.empty()) {
        const Utf8Decoded decoded = decode_utf8(rest);
        // The text ends in the middle of a character, so nothing usable is left. An ill-formed
        // piece, by contrast, is skipped and the rest is still read.
        if (decoded.front == Utf8Front::cut_short) {
            return;
        }
        rest.remove_prefix(decoded.length);
        if (decoded.front == Utf8Front::ill_formed) {
            continue;
        }
        const char32_t character = decoded.character;
        // Host keys are matched by the character, after the layout has done its part, so they work
        // wherever the layout puts the symbol. When the host's keys are not taken, the character
        // is typed like any other.
        if (const std::optional<HostKey> host = host_key_of_symbol(character);
            host && takes_host_keys()) {
            keyboard_.type_user_key(
                TypedKey{character_stroke(static_cast<uint8_t>(character)), host});
            continue;
        }
        // Printable ASCII gets the stroke of its key. Other characters go in by their code page
        // 437 code with scan code 0, and those the code page lacks type nothing.
        if (character >= 0x20 && character < 0x7F) {
            keyboard_.type_user_key(
                {character_stroke(static_cast<uint8_t>(character)), std::nullopt});
        } else if (const int code = cp437_code_of(character); code > 0) {
            keyboard_.type_user_key({{static_cast<uint8_t>(code), 0, 0}, std::nullopt});
        }
    }
}

bool WindowRenderer::present() {
    const bool presented = renderer_ != nullptr ? present_texture() : present_surface();
    shown_generation_ = vga_.generation();
    window_changed_ = false;
    return presented;
}

void WindowRenderer::show_help(const std::vector<std::string>& lines) {
    help_ = lines;
    // Forces a full redraw, since the screen's generation does not change when the help appears.
    window_changed_ = true;
}

// The result tells the caller whether the key was used up; with no help shown the key goes its
// normal way.
bool WindowRenderer::close_help() {
    if (help_.empty()) {
        return false;
    }
    help_.clear();
    // The painter redraws only cells that it saw change and knows nothing of the box, which would
    // otherwise stay on the window.
    painter_.forget();
    window_changed_ = true;
    return true;
}

// A box of the help's lines in the middle of the picture, a cell of space
// around them, drawn in the screen's font and character height.
WindowRenderer::HelpBox WindowRenderer::help_box() const {
    std::vector<std::vector<uint8_t>> codes;
    size_t widest = 0;
    for (const std::string& line : help_) {
        std::vector<uint8_t>& row = codes.emplace_back();
        std::string_view rest(line);
        while (!rest.empty()) {
            const Utf8Decoded decoded = decode_utf8(rest);
            // At least one byte goes each time, so the loop ends even if the decoder reports a
            // length of 0.
            rest.remove_prefix(std::max<size_t>(decoded.length, 1));
            const int code = decoded.front == Utf8Front::character && decoded.character < 0x80
                                 ? static_cast<int>(decoded.character)
                                 : cp437_code_of(decoded.character);
            // A character that the screen's font cannot show still takes up a cell, as '?', which
            // keeps the columns in line.
            row.push_back(static_cast<uint8_t>(code > 0 ? code : '?'));
        }
        widest = std::max(widest, row.size());
    }
    const int height = vga_.character_height();
    HelpBox box;
    // Two cells on either side and one row above and below. Ten lines of at most 40 characters, 16
    // pixels high, give 44 * 9 = 396 by 12 * 16 = 192 pixels, placed at x = 162 and y = 104. The
    // limits keep the box inside the picture; text that does not fit is cut off.
    box.rect.width = std::min(static_cast<int>(widest + 4) * cell_width, frame_width);
    box.rect.height = std::min(static_cast<int>(codes.size() + 2) * height, frame_height);
    box.rect.x = (frame_width - box.rect.width) / 2;
    box.rect.y = (frame_height - box.rect.height) / 2;
    box.rgb.assign(static_cast<size_t>(box.rect.width) * box.rect.height, help_back_rgb);
    for (int y = 0; y < box.rect.height; ++y) {
        for (int x = 0; x < box.rect.width; ++x) {
            const bool frame =
                x < 2 || y < 2 || x >= box.rect.width - 2 || y >= box.rect.height - 2;
            // Takes off the margin: at height 16 the pixels y 0 to 15 give row -1 and y = 16
            // starts row 0; x = 18 starts column 0. Negative values are the empty border.
            const int row = y / height - 1;
            const int column = x / cell_width - 2;
            uint32_t rgb = frame ? help_frame_rgb : help_back_rgb;
            if (!frame && row >= 0 && row < static_cast<int>(codes.size()) && column >= 0 &&
                column < static_cast<int>(codes[static_cast<size_t>(row)].size())) {
                const uint8_t code = codes[static_cast<size_t>(row)][static_cast<size_t>(column)];
                const uint32_t bits = nine_pixels(code, vga_.glyph_row(code, y % height));
                // The leftmost of the nine pixels is the highest bit: x % 9 = 0 looks at bit 8,
                // and 8 looks at bit 0.
                if (((bits >> (cell_width - 1 - x % cell_width)) & 1) != 0) {
                    rgb = help_text_rgb;
                }
            }
            box.rgb[static_cast<size_t>(y) * box.rect.width + x] = rgb;
        }
    }
    return box;
}

bool WindowRenderer::present_texture() {
    // The whole picture is made anew for each frame, so a closed help leaves nothing behind on
    // this path.
    raster_text_screen(vga_, pixels_);
    if (!help_.empty()) {
        const HelpBox box = help_box();
        for (int y = 0; y < box.rect.height; ++y) {
            std::copy_n(&box.rgb[static_cast<size_t>(y) * box.rect.width], box.rect.width,
                        &pixels_[static_cast<size_t>(box.rect.y + y) * frame_width + box.rect.x]);
        }
    }
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), frame_width * 4);
    int width = 0, height = 0;
    // The size in pixels, which on a high-density display is larger than the window's nominal
    // size.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect area = sdl_rect(monitor_area(width, height));
    // Black for the parts of the window that the 4:3 area leaves free.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &area);
    if (!capture_path_.empty()) {
        RgbImage image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
        // Has to come before SDL_RenderPresent, after which the back buffer's contents are no
        // longer defined.
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, image.pixels.data(),
                                 width * 4) == 0) {
            for (uint32_t& pixel : image.pixels) {
                // The top byte of XRGB means nothing and may hold anything; the image wants plain
                // 0xRRGGBB.
                pixel &= 0xFFFFFF;
            }
            capture_error_ = write_png_file(capture_path_, image);
        } else {
            capture_error_ = std::string("cannot read the window: ") + SDL_GetError();
        }
        // Cleared whether or not it worked, so one request makes one attempt.
        capture_path_.clear();
    }
    SDL_RenderPresent(renderer_);
    return true;
}

// The painter draws straight into a surface of 32-bit pixels with 8-bit
// channels (what X11 and the dummy driver give); any other surface gets the
// picture drawn in XRGB beside it and converted rectangle by rectangle.
// Returns whether anything was sent to the display.
bool WindowRenderer::present_surface() {
    // Fetched for each frame, because SDL replaces the surface when the window is resized and the
    // old pointer is then dead.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return false;
    }
    const SDL_PixelFormat& format = *surface->format;
    // A loss of 0 means that the channel keeps all its 8 bits.
    const bool direct =
        format.BytesPerPixel == 4 && format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0;
    // A new surface or size holds nothing of what the painter drew before, so the painter gets a
    // new target and starts over.
    if (surface != painted_surface_ || surface->w != painter_.width() ||
        surface->h != painter_.height()) {
        PixelLayout layout;
        if (direct) {
            layout = {format.Rshift, format.Gshift, format.Bshift, format.Amask};
        }
        painter_.set_target(surface->w, surface->h, layout);
        surface_layout_ = layout;
        // The picture beside the surface has the window's size here, not the 720x400 of the
        // texture path; a direct surface needs none.
        pixels_.assign(direct ? 0 : static_cast<size_t>(surface->w) * surface->h, 0);
        painted_surface_ = surface;
    } else if (window_changed_) {
        // Same surface, but its contents on the display may be lost or the help has come or gone,
        // so every cell is to be painted again.
        painter_.forget();
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        return false;
    }
    auto* const surface_pixels = static_cast<uint8_t*>(surface->pixels);
    uint32_t* const target = direct ? reinterpret_cast<uint32_t*>(surface_pixels) : pixels_.data();
    // Counted in pixels, while SDL's pitch is in bytes, hence the division by 4.
    const int pitch = direct ? surface->pitch / 4 : surface->w;
    std::vector<PixelRect> changed = painter_.paint(vga_, target, pitch);
    // The area's width and height are divisors below, so a window too small for a picture has to
    // be left out.
    if (!help_.empty() && painter_.area().width > 0 && painter_.area().height > 0) {
        // Over what the painter drew, scaled as it scales the picture.
        const HelpBox box = help_box();
        const PixelRect area = painter_.area();
        const auto scaled = [](int at, int from, int length, int to) {
            // The product is taken in 64 bits so that it cannot overflow. In an area 960 wide that
            // starts at 0, x = 162 lands on 162 * 960 / 720 = 216.
            return from + static_cast<int>(int64_t{at} * length / to);
        };
        PixelRect over{scaled(box.rect.x, area.x, area.width, frame_width),
                       scaled(box.rect.y, area.y, area.height, frame_height), 0, 0};
        // Scales both edges and subtracts, so that each is rounded by itself. In an area 1000
        // wide, a box 387 wide at x = 166 runs from 230 to 768, which is 538 pixels; scaling the
        // width alone would give 537 and miss a column.
        over.width = scaled(box.rect.x + box.rect.width, area.x, area.width, frame_width) - over.x;
        over.height =
            scaled(box.rect.y + box.rect.height, area.y, area.height, frame_height) - over.y;
        for (int y = over.y; y < over.y + over.height; ++y) {
            // Goes back from each window pixel to the picture's pixel it shows, so enlarging
            // leaves no holes.
            const int source_y = static_cast<int>(int64_t{y - area.y} * frame_height / area.height);
            for (int x = over.x; x < over.x + over.width; ++x) {
                const int source_x =
                    static_cast<int>(int64_t{x - area.x} * frame_width / area.width);
                // Rounding down both ways can land just outside the box. With the 1000 wide area
                // above, x = 230 leads back to 165, one left of the box's 166, and is drawn with
                // the box's first column.
                const int box_x = std::clamp(source_x - box.rect.x, 0, box.rect.width - 1);
                const int box_y = std::clamp(source_y - box.rect.y, 0, box.rect.height - 1);
                target[static_cast<size_t>(y) * pitch + x] = surface_layout_.pixel_of(
                    box.rgb[static_cast<size_t>(box_y) * box.rect.width + box_x]);
            }
        }
        // The painter may have drawn cells beneath the box, so the box is drawn and sent again
        // with every frame while the help is up.
        changed.push_back(over);
    }
    std::vector<SDL_Rect> rects;
    rects.reserve(changed.size());
    for (const PixelRect& rect : changed) {
        if (!direct) {
            // The source is addressed in pixels and the target in bytes, as the surface may have
            // any number of bytes per pixel. Only the changed rectangles are converted; the rest
            // of the surface still holds the earlier frames.
            SDL_ConvertPixels(rect.width, rect.height, SDL_PIXELFORMAT_RGB888,
                              &pixels_[static_cast<size_t>(rect.y) * surface->w + rect.x],
                              surface->w * 4, format.format,
                              surface_pixels + static_cast<ptrdiff_t>(rect.y) * surface->pitch +
                                  rect.x * format.BytesPerPixel,
                              surface->pitch);
        }
        rects.push_back(sdl_rect(rect));
    }
    if (!capture_path_.empty()) {
        // After the conversion and before the unlocking, so the file shows the whole window with
        // this frame's changes in it.
        capture_error_ = capture_surface(surface);
        capture_path_.clear();
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    // The screen's generation can change without a visible cell changing; then nothing is sent and
    // no frame is counted.
    if (rects.empty()) {
        return false;
    }
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    return true;
}

// The window surface's pixels as a PNG file; called with the surface locked.
std::string WindowRenderer::capture_surface(SDL_Surface* surface) const {
    RgbImage image{surface->w, surface->h,
                   std::vector<uint32_t>(static_cast<size_t>(surface->w) * surface->h)};
    // Converting from the surface's own format serves both the direct and the converted case.
    if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_RGB888, image.pixels.data(),
                          surface->w * 4) != 0) {
        return std::string("cannot read the window: ") + SDL_GetError();
    }
    for (uint32_t& pixel : image.pixels) {
        pixel &= 0xFFFFFF;
    }
    return write_png_file(capture_path_, image);
}

}  // namespace fmdeck
