#include "platform/host/terminal_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/pc_screen.h"

namespace fmdeck {
namespace {

// A pseudo-terminal of 80x50 cells whose other end this test reads, so that
// the renderer never waits for room to write.
class PseudoTerminal {
public:
    PseudoTerminal() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 50;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            return;
        }
        reader_ = std::thread([this] {
            char bytes[4096];
            while (!stop_) {
                pollfd ready{master_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) {
                    continue;
                }
                const ssize_t got = ::read(master_, bytes, sizeof bytes);
                if (got <= 0) {
                    return;  // the master is closed
                }
                const std::lock_guard hold(lock_);
                shown_.append(bytes, static_cast<size_t>(got));
            }
        });
    }
    ~PseudoTerminal() {
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        hang_up();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    int slave() const { return slave_; }
    // What the renderer wrote since the last call.
    std::string take() {
        const std::lock_guard hold(lock_);
        std::string all;
        all.swap(shown_);
        return all;
    }
    void type(const std::string& keys) {
        [[maybe_unused]] const ssize_t written = ::write(master_, keys.data(), keys.size());
    }
    // The terminal emulator goes away.
    void hang_up() {
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string shown_;
};

struct Terminal {
    Terminal() {
        screen.keyboard.set_idle_sleep(std::chrono::microseconds(0));
        std::string error;
        renderer = TerminalRenderer::open(screen.vga, screen.keyboard, ColourDepth::true_colour,
                                          signals, error, pty.slave());
        if (renderer == nullptr) {
            ADD_FAILURE() << error;
        }
    }
    // Serves the renderer until `done` holds or a second has passed.
    template <typename Test>
    bool serve_until(Test done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline) {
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
        screen.keyboard.set_host(nullptr);
        while (screen.keyboard.key_waiting()) {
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

const std::vector<KeyStroke> quit_keys = {{27, 0x01, 0}, {0, 0x2D, shift_alt}};

// Ctrl+C, SIGTERM and a hangup end the player as Alt+X does: the quit keys,
// and the signal kept for the exit status.
TEST(TerminalRenderer, AQuittingSignalTypesTheQuitKeys) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        Terminal t;
        ASSERT_NE(t.renderer, nullptr);
        t.pty.type("\x1b[A");  // a key typed before: dropped, so that it does not act first
        ASSERT_TRUE(t.serve_until([&] { return t.screen.keyboard.key_waiting(); }));
        ::raise(signal_number);
        EXPECT_TRUE(t.serve_until([&] { return t.renderer->quit_signal() != 0; }));
        EXPECT_EQ(t.renderer->quit_signal(), signal_number);
        EXPECT_EQ(t.strokes(), quit_keys) << strsignal(signal_number);
    }
}

TEST(TerminalRenderer, SigcontPaintsTheWholePictureAgain) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    ASSERT_TRUE(t.serve_until([&] { return t.pty.take().size() > 1000; }));
    t.serve_until([] { return false; });  // the picture stands: nothing more is sent
    EXPECT_LT(t.pty.take().size(), 100u);
    ::raise(SIGCONT);
    std::string shown;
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
    int wakeups = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        t.renderer->serve();
        t.renderer->wait(std::chrono::milliseconds(100));
        ++wakeups;
    }
    EXPECT_LE(wakeups, 10) << "the wait wakes for a terminal that is gone";
    EXPECT_EQ(t.strokes(), quit_keys);
}

TEST(TerminalRenderer, ATerminalThatCannotMoveItsCursorIsRefused) {
    EXPECT_NE(TerminalRenderer::unusable_terminal_type(nullptr), "");
    EXPECT_NE(TerminalRenderer::unusable_terminal_type(""), "");
    EXPECT_NE(TerminalRenderer::unusable_terminal_type("dumb"), "");
    EXPECT_EQ(TerminalRenderer::unusable_terminal_type("xterm-256color"), "");
    EXPECT_EQ(TerminalRenderer::unusable_terminal_type("linux"), "");
}

TEST(TerminalRenderer, TheTitleNeverCarriesAControlCharacter) {
    Terminal t;
    ASSERT_NE(t.renderer, nullptr);
    t.pty.take();
    t.renderer->set_title("fmdeck - \x1b]2;owned\x07\xff - caf\xc3\xa9");
    std::string shown;
    t.serve_until([&] {
        shown += t.pty.take();
        return shown.find("caf") != std::string::npos;
    });
    const size_t start = shown.find("\x1b]2;");
    ASSERT_NE(start, std::string::npos);
    const size_t end = shown.find('\x07', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(shown.substr(start + 4, end - start - 4),
              "fmdeck - \\x1B]2;owned\\x07\\xFF - caf\xc3\xa9");
}

}  // namespace
}  // namespace fmdeck
