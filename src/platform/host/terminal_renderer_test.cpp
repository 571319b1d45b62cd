#include "platform/host/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pc/bios_registers.h"
#include "platform/pc/pc_screen.h"
#include "testing/pseudo_terminal.h"

namespace fmdeck {
namespace {

// The display keeps references to the screen's VGA and keyboard and to the signal pipe, so the
// renderer is the last member: it is built after them and destroyed first, while the pseudo
// terminal can still take its closing output.
struct Terminal {
    Terminal() {
        screen.keyboard.set_idle_sleep(std::chrono::microseconds(0));
        std::string error;
        TerminalSettings settings;  // text, with nothing to ask the terminal
        settings.colours = ColourDepth::direct;
        settings.picture = PictureChoice::text;
        settings.ambiguous_width = WidthChoice::narrow;
        renderer = TerminalRenderer::open(screen.vga, screen.keyboard, settings, signals, error,
                                          pty.program_fd());
        // A constructor cannot use the fatal ASSERT macros, so this only records the failure; each
        // test checks the renderer for null before using it.
        if (renderer == nullptr) {
            ADD_FAILURE() << error;
        }
    }
    // Serves the renderer until `done` holds or a second has passed.
    template <typename Test>
    bool serve_until(Test done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline) {
            // Serving comes before the test, so that done sees the effect of the latest pass. The
            // wait is capped at 10 ms to keep the deadline in sight even when nothing arrives. A
            // test that never holds makes this run for the whole second.
            renderer->serve();
            if (done()) {
                return true;
            }
            renderer->wait(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<KeyStroke> strokes() {
        std::vector<KeyStroke> all;
        // Without a host the key polls below no longer serve a display, so only strokes already
        // queued are collected. The host is not put back.
        screen.keyboard.set_host(nullptr);
        while (screen.keyboard.key_waiting()) {
            // AH = 0 asks INT 16h to take the next stroke, which would wait on an empty buffer;
            // hence the key_waiting check first. The character comes back in AL and the scan code
            // in AH.
            BiosRegisters regs{.ax = 0};
            screen.keyboard.int_16h(regs);
            all.push_back({regs.al(), regs.ah(), screen.keyboard.shift_flags()});
        }
        return all;
    }

    PseudoTerminal pty;
    MachineLock lock;
    PortBus ports{lock};
    PcScreen screen{ports};
    SignalPipe signals{SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH};
    std::unique_ptr<TerminalRenderer> renderer;
};

// Esc is character 27 with scan code 1; Alt+X has no character, so it is 0 with scan code 0x2D and
// the Alt flag.
const std::vector<KeyStroke> quit_keys = {{27, 0x01, 0}, {0, 0x2D, shift_alt}};

// Ctrl+C, SIGTERM and a hangup end the player as Alt+X does: the quit keys,
// and the signal kept for the exit status.
TEST(TerminalRenderer, AQuittingSignalTypesTheQuitKeys) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        Terminal t;
        ASSERT_NE(t.renderer, nullptr);
        t.pty.type("\x1b[A");  // a key typed before: dropped, so that it does not act first
        // The arrow key must be in the keyboard before the signal is raised, or the comparison
        // below would not show that it was dropped.
        ASSERT_TRUE(t.serve_until([&] { return t.screen.keyboard.key_waiting(); }));
        ::raise(signal_number);
        EXPECT_TRUE(t.serve_until([&] { return t.renderer->quit_signal() != 0; }));
        EXPECT_EQ(t.renderer->quit_signal(), signal_number);
        EXPECT_EQ(t.strokes(), quit_keys) << strsignal(signal_number);
    }
}

// The keys the program reads, as it reads them: each once the one before
// it has been taken, serving the renderer meanwhile.
std::vector<KeyStroke> read_keys(BiosKeyboard& keyboard, size_t count) {
    std::vector<KeyStroke> read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (keyboard.key_waiting()) {
            BiosRegisters regs{.ax = 0};
            keyboard.int_16h(regs);
            read.push_back({regs.al(), regs.ah(), keyboard.shift_flags()});
        }
    }
    return read;
}

// However many keys come at once, each reaches the program, in order; the
// terminal holds what the keyboard's queue does not, and a sequence cut
// there waits for its end rather than becoming Esc.
TEST(TerminalRenderer, ABurstOfKeysArrivesWholeAndInOrder) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    const size_t letters = 5 * 256 - 1;  // the Down key's ESC last in a read
    std::string burst(letters, 'a');
    burst += "\x1b[Bb";
    ASSERT_TRUE(t.pty.type(burst));
    t.screen.keyboard.set_host(t.renderer.get());
    std::vector<KeyStroke> read = read_keys(t.screen.keyboard, 100);
    EXPECT_LE(t.screen.keyboard.queued(), TerminalRenderer::keys_read_ahead + 256);
    std::this_thread::sleep_for(TerminalRenderer::escape_wait * 2);
    const std::vector<KeyStroke> rest = read_keys(t.screen.keyboard, letters + 2 - read.size());
    read.insert(read.end(), rest.begin(), rest.end());
    ASSERT_EQ(read.size(), letters + 2);
    EXPECT_EQ(std::count(read.begin(), read.begin() + letters, KeyStroke{'a', 0x1E, 0}),
              static_cast<long>(letters));
    EXPECT_EQ(read[letters], (KeyStroke{0, 0x50, 0})) << "Down";
    EXPECT_EQ(read[letters + 1], (KeyStroke{'b', 0x30, 0}));
}

// What the host's keys do, noted with how many keys the program had read;
// the help shown as the player's host shows it.
struct HostKeysHeard : HostKeyListener {
    void host_key(HostKey key) override {
        heard.push_back({key.action, *read});
        if (key.action == HostAction::help) {
            display->show_help({"help"});
        }
    }
    Display* display = nullptr;
    const size_t* read = nullptr;
    std::vector<std::pair<HostAction, size_t>> heard;
};

// A host key in a burst acts in its turn, once the program has read the
// keys before it; the key after the help closes it and does nothing else.
TEST(TerminalRenderer, HostKeysInABurstActInTheirTurn) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    std::vector<KeyStroke> read;
    size_t count = 0;
    HostKeysHeard listener;
    listener.read = &count;
    listener.display = t.renderer.get();
    t.renderer->take_host_keys(&listener);
    ASSERT_TRUE(t.pty.type("ab c?xd"));  // Space pauses, ? shows the help, x closes it
    t.screen.keyboard.set_host(t.renderer.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (read.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        if (t.screen.keyboard.key_waiting()) {
            BiosRegisters regs{.ax = 0};
            t.screen.keyboard.int_16h(regs);
            read.push_back({regs.al(), regs.ah(), 0});
            count = read.size();
        }
    }
    std::string characters;
    for (const KeyStroke& stroke : read) {
        characters += static_cast<char>(stroke.character);
    }
    EXPECT_EQ(characters, "abcd");
    const std::vector<std::pair<HostAction, size_t>> heard = {{HostAction::pause, 2},
                                                              {HostAction::help, 3}};
    EXPECT_EQ(listener.heard, heard);
}

// A key's effect is shown as soon as the program has read it, whether a
// frame is due or not.
TEST(TerminalRenderer, WhatAKeyDidIsShownAtOnce) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    ASSERT_TRUE(t.serve_until([&] { return t.pty.take().size() > 1000; }));
    t.screen.memory.write8(0xB8000, 'Q');  // a change of the screen's own: it waits for its frame
    const auto painted = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.pty.type("k"));
    while (t.screen.keyboard.idle() &&
           std::chrono::steady_clock::now() < painted + std::chrono::seconds(1)) {
        t.renderer->serve();
    }
    BiosRegisters regs{.ax = 0};
    t.screen.keyboard.key_waiting();
    t.screen.keyboard.int_16h(regs);
    EXPECT_EQ(regs.al(), 'k');
    t.screen.memory.write8(0xB8002, 'K');  // what the key did
    const bool presented = t.renderer->serve();
    if (std::chrono::steady_clock::now() - painted < TerminalRenderer::frame_interval) {
        EXPECT_TRUE(presented) << "before the next frame was due";
    }
    EXPECT_NE(t.pty.read_until("K").find('K'), std::string::npos);
}

TEST(TerminalRenderer, SigcontPaintsTheWholePictureAgain) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    ASSERT_TRUE(t.serve_until([&] { return t.pty.take().size() > 1000; }));
    // A full second spans more than four blink phases of about 229 ms, so blinking alone must not
    // cause a repaint either.
    t.serve_until([] { return false; });  // the picture stands: nothing more is sent
    EXPECT_LT(t.pty.take().size(), 100u);
    ::raise(SIGCONT);
    std::string shown;
    // The output is gathered over several takes, because the sequences looked for below may come
    // in an earlier piece than the one that passes 1000 bytes.
    EXPECT_TRUE(t.serve_until([&] {
        shown += t.pty.take();
        return shown.size() > 1000;
    }));
    EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos) << "the alternate screen again";
    EXPECT_NE(shown.find("\x1b[2J"), std::string::npos) << "cleared, then painted whole";
}

// The terminal emulator closes: the player is asked to end, as by a hangup,
// and the wait goes on waiting rather than waking at once for ever.
TEST(TerminalRenderer, ATerminalThatGoesAwayEndsThePlayerWithoutSpinning) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    t.pty.hang_up();
    EXPECT_TRUE(t.serve_until([&] { return t.renderer->quit_signal() != 0; }));
    EXPECT_EQ(t.renderer->quit_signal(), SIGHUP);
    // Waits of 100 ms over 300 ms give about three or four rounds; a wait that returned at once
    // would give far more than ten.
    int wakeups = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        t.renderer->serve();
        t.renderer->wait(std::chrono::milliseconds(100));
        ++wakeups;
    }
    EXPECT_LE(wakeups, 10) << "the wait wakes for a terminal that is gone";
    // Exactly one pair of quit keys, although the display was served many times after the hangup.
    EXPECT_EQ(t.strokes(), quit_keys);
}

TEST(TerminalRenderer, ATerminalThatCannotMoveItsCursorIsRefused) {
    // A null pointer is what getenv gives when TERM is unset.
    EXPECT_NE(TerminalRenderer::unusable_terminal_type(nullptr), "");
    EXPECT_NE(TerminalRenderer::unusable_terminal_type(""), "");
    EXPECT_NE(TerminalRenderer::unusable_terminal_type("dumb"), "");
    EXPECT_EQ(TerminalRenderer::unusable_terminal_type("xterm-256color"), "");
    EXPECT_EQ(TerminalRenderer::unusable_terminal_type("linux"), "");
}

// In the locale's character set, escaped once: outside UTF-8 no byte of
// 0x80-0x9F, which 8-bit terminals take for controls, reaches the title.
TEST(TerminalRenderer, TheTitleNeverCarriesAControlCharacter) {
    struct Case {
        const char* locale;
        std::string shown;
    };
    const Case cases[] = {
        {"C.UTF-8", "fmdeck - \\x1B]2;owned\\x07\\xFF - caf\xc3\xa9 \xe2\x95\x9b - a\\x1Bb.sop"},
        {"C", "fmdeck - \\x1B]2;owned\\x07\\xFF - caf\\xC3\\xA9 \\xE2\\x95\\x9B - a\\x1Bb.sop"},
    };
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        Terminal t;
        ASSERT_NE(t.renderer, nullptr);
        t.pty.take();
        t.renderer->set_title(
            "fmdeck - \x1b]2;owned\x07\xff - caf\xc3\xa9 \xe2\x95\x9b - a\\x1Bb.sop");
        std::string shown;
        t.serve_until([&] {
            shown += t.pty.take();
            return shown.find(".sop") != std::string::npos;
        });
        const size_t start = shown.find("\x1b]2;");
        ASSERT_NE(start, std::string::npos) << c.locale;
        const size_t end = shown.find('\x07', start);
        ASSERT_NE(end, std::string::npos) << c.locale;
        EXPECT_EQ(shown.substr(start + 4, end - start - 4), c.shown) << c.locale;
    }
    if (saved != nullptr) {
        ::setenv("LC_ALL", before.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

TEST(TerminalRenderer, PicturesWhereTheTerminalShowsThem) {
    TerminalAnswers kitty;
    kitty.kitty_graphics = true;
    kitty.sixel = true;
    TerminalAnswers sixel;
    sixel.sixel = true;
    TerminalAnswers few_registers = sixel;
    few_registers.colour_registers = 8;
    const TerminalAnswers nothing;
    struct Case {
        PictureChoice choice;
        const TerminalAnswers* answers;
        bool pixels;
        std::optional<PictureProtocol> protocol;
    };
    // Cases 6 and 7 name a protocol that the answers do not offer, and case 6 has no cell size
    // either: a named protocol is taken regardless.
    const Case cases[] = {
        {PictureChoice::automatic, &kitty, true, PictureProtocol::kitty},
        {PictureChoice::automatic, &sixel, true, PictureProtocol::sixel},
        {PictureChoice::automatic, &few_registers, true, std::nullopt},
        {PictureChoice::automatic, &kitty, false, std::nullopt},  // its cells' size unknown
        {PictureChoice::automatic, &nothing, true, std::nullopt},
        {PictureChoice::text, &kitty, true, std::nullopt},
        {PictureChoice::sixel, &nothing, false, PictureProtocol::sixel},
        {PictureChoice::kitty, &sixel, true, PictureProtocol::kitty},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(choose_picture(c.choice, *c.answers, c.pixels), c.protocol) << "case " << i;
    }

    TerminalAnswers narrow, wide;
    // Cursor columns count from 1, so a sample one column wide leaves the cursor at 2 and a sample
    // two columns wide at 3.
    narrow.cursor_columns = {2, 2};
    wide.cursor_columns = {2, 3};
    // The locale argument contradicts the measurement here and in the next check, to show that the
    // measurement wins; it decides only when there are no answers.
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, narrow, true), AmbiguousWidth::narrow);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, wide, false), AmbiguousWidth::wide);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, nothing, true), AmbiguousWidth::wide);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, nothing, false),
              AmbiguousWidth::narrow);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::narrow, wide, true), AmbiguousWidth::narrow);
}

struct Opened {
    Vga vga;
    BiosKeyboard keyboard;
    SignalPipe signals{SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH};
    std::unique_ptr<TerminalRenderer> renderer;
    std::string error;
    std::string asked;
};

// Opens the display on `terminal`, which answers the questions with
// `answers` once they have all come.
void open_with(Opened& opened, PseudoTerminal& terminal, const std::string& answers,
               const TerminalSettings& settings = {}) {
    // Opening blocks while it waits for answers, so the far end needs its own thread. The join
    // below comes before the captured references go away and before a test reads what was asked.
    std::thread far_side([&] {
        opened.asked = terminal.read_until("\x1b[c");
        if (!answers.empty()) {
            EXPECT_TRUE(terminal.type(answers));
        }
    });
    opened.renderer = TerminalRenderer::open(opened.vga, opened.keyboard, settings, opened.signals,
                                             opened.error, terminal.program_fd());
    far_side.join();
}

// Unlike strokes, this leaves the host attached, so the polls themselves serve the display and let
// it read the terminal.
std::string typed_keys(BiosKeyboard& keyboard) {
    std::string keys;
    while (keyboard.key_waiting()) {
        BiosRegisters regs{};
        keyboard.int_16h(regs);
        keys += static_cast<char>(regs.ax & 0xFF);
    }
    return keys;
}

TEST(TerminalRenderer, AKittyTerminalGetsPicturesAndItsAnswersNeverBecomeKeys) {
    PseudoTerminal terminal(100, 40, 1000, 800);
    Opened opened;
    opened.keyboard.set_idle_sleep(std::chrono::microseconds(0));
    open_with(opened, terminal,
              "a\x1b_Gi=31;OK\x1b\\b\x1b[1;2R\x1b[1;2Rc\x1b[?62;22c"
              "\x1b[6;20;10t");  // a late answer
    ASSERT_NE(opened.renderer, nullptr) << opened.error;
    EXPECT_EQ(opened.renderer->picture_protocol(), PictureProtocol::kitty);
    EXPECT_NE(opened.asked.find("\x1b_Gi=31,"), std::string::npos);
    opened.keyboard.set_host(opened.renderer.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(typed_keys(opened.keyboard), "abc");
    // The first frame is a picture.
    EXPECT_NE(terminal.read_until("\x1b_Ga=T,f=100").find("\x1b_Ga=T,f=100"), std::string::npos);
    // The picture's 4:3 area takes 38 of the 40 rows; the host's line goes
    // below it.
    opened.renderer->set_host_line("a song - 0:01");
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (shown.find("0:01") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        opened.keyboard.key_waiting();
        shown += terminal.take();
    }
    EXPECT_NE(shown.find("\x1b[39;1H\x1b[2Ka song - 0:01"), std::string::npos);
    opened.keyboard.set_host(nullptr);
    opened.renderer.reset();
    EXPECT_NE(terminal.read_until("d=A").find("\x1b_Ga=d,d=A,q=2\x1b\\"), std::string::npos)
        << "the images go with the display";
}

TEST(TerminalRenderer, ASilentTerminalGetsTextAfterAShortWait) {
    PseudoTerminal terminal(100, 52, 0, 0);
    Opened opened;
    const auto start = std::chrono::steady_clock::now();
    open_with(opened, terminal, "");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(opened.renderer, nullptr) << opened.error;
    EXPECT_EQ(opened.renderer->picture_protocol(), std::nullopt);
    EXPECT_GE(took, TerminalRenderer::answer_wait);
    EXPECT_LT(took, TerminalRenderer::answer_wait + std::chrono::seconds(1));
}

TEST(TerminalRenderer, TextModeAsksNothingOfGraphics) {
    // This terminal has a pixel size and its answer lists sixel (the 4), so text can only come
    // from the setting. The width is still automatic, which leaves questions to ask.
    PseudoTerminal terminal(100, 52, 1000, 1040);
    Opened opened;
    TerminalSettings settings;
    settings.picture = PictureChoice::text;
    open_with(opened, terminal, "\x1b[1;2R\x1b[1;2R\x1b[?62;4c", settings);
    ASSERT_NE(opened.renderer, nullptr) << opened.error;
    EXPECT_EQ(opened.renderer->picture_protocol(), std::nullopt);
    EXPECT_EQ(opened.asked.find("\x1b_G"), std::string::npos);
}

}  // namespace
}  // namespace fmdeck
