#include "platform/host/terminal_renderer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/pc/bios_registers.h"

namespace fmdeck {
namespace {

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
    narrow.cursor_columns = {2, 2};
    wide.cursor_columns = {2, 3};
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, narrow, true), AmbiguousWidth::narrow);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, wide, false), AmbiguousWidth::wide);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, nothing, true), AmbiguousWidth::wide);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::automatic, nothing, false),
              AmbiguousWidth::narrow);
    EXPECT_EQ(choose_ambiguous_width(WidthChoice::narrow, wide, true), AmbiguousWidth::narrow);
}

// A pseudo-terminal whose far side the test plays: it reads what the
// player sends and answers the questions as a terminal would.
struct FakeTerminal {
    int far = -1;
    int near = -1;
    FakeTerminal(int columns, int rows, int width_pixels, int height_pixels) {
        winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                     static_cast<unsigned short>(width_pixels),
                     static_cast<unsigned short>(height_pixels)};
        EXPECT_EQ(openpty(&far, &near, nullptr, nullptr, &size), 0);
    }
    ~FakeTerminal() {
        ::close(near);
        ::close(far);
    }
    // Reads until `text` has come (or a few seconds passed); returns all.
    std::string read_until(const std::string& text) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{far, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char bytes[4096];
                const ssize_t count = ::read(far, bytes, sizeof bytes);
                if (count > 0) {
                    got.append(bytes, static_cast<size_t>(count));
                }
            }
        }
        return got;
    }
    void send(const std::string& bytes) const {
        EXPECT_EQ(::write(far, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

struct Opened {
    Vga vga;
    BiosKeyboard keyboard;
    std::unique_ptr<TerminalRenderer> renderer;
    std::string error;
    std::string asked;
};

// Opens the display on `terminal`, which answers the questions with
// `answers` once they have all come.
void open_with(Opened& opened, FakeTerminal& terminal, const std::string& answers,
               const TerminalSettings& settings = {}) {
    std::thread far_side([&] {
        opened.asked = terminal.read_until("\x1b[c");
        if (!answers.empty()) {
            terminal.send(answers);
        }
    });
    opened.renderer = TerminalRenderer::open(opened.vga, opened.keyboard, settings, opened.error,
                                             terminal.near, terminal.near);
    far_side.join();
}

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
    FakeTerminal terminal(100, 40, 1000, 800);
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
    opened.keyboard.set_host(nullptr);
    opened.renderer.reset();
    EXPECT_NE(terminal.read_until("d=A").find("\x1b_Ga=d,d=A,q=2\x1b\\"), std::string::npos)
        << "the images go with the display";
}

TEST(TerminalRenderer, ASilentTerminalGetsTextAfterAShortWait) {
    FakeTerminal terminal(100, 52, 0, 0);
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
    FakeTerminal terminal(100, 52, 1000, 1040);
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
