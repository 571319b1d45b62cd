#include "shell/player_host.h"

#include <chrono>
#include <memory>
#include <sstream>

#include "platform/host/audio_backend.h"
#include "platform/host/host_output.h"
#include "platform/host/snapshot.h"
#include "platform/host/terminal_renderer.h"
#include "platform/host/window_renderer.h"
#include "shell/command_line.h"
#include "shell/deck.h"
#include "shell/main_program.h"

namespace fmdeck {
namespace {

enum class Display { window, terminal };

// The renderer the keyboard serves, with a snapshot taken once, a while
// after the start.
class SnapshotTaker : public HostService {
public:
    SnapshotTaker(HostService& renderer, Vga& vga, std::string path, double afterSeconds)
        : renderer_(renderer),
          vga_(vga),
          path_(std::move(path)),
          due_(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(afterSeconds))) {}

    bool serve() override {
        const bool presented = renderer_.serve();
        if (!path_.empty() && std::chrono::steady_clock::now() >= due_) {
            error_ = write_snapshot(vga_, path_);
            path_.clear();
        }
        return presented;
    }
    void wait(std::chrono::microseconds longest) override { renderer_.wait(longest); }
    const std::string& error() const { return error_; }

private:
    HostService& renderer_;
    Vga& vga_;
    std::string path_;  // empty once taken
    std::chrono::steady_clock::time_point due_;
    std::string error_;
};

struct OpenedDisplay {
    std::unique_ptr<WindowRenderer> window;
    std::unique_ptr<TerminalRenderer> terminal;
    HostService* renderer() const {
        return window ? static_cast<HostService*>(window.get()) : terminal.get();
    }
    void setTitle(const std::string& title) {
        if (window) {
            window->set_title(title);
        } else if (terminal) {
            terminal->set_title(title);
        }
    }
    void close() {
        window.reset();
        terminal.reset();
    }
};

}  // namespace

int runPlayer(const PlayerOptions& options, std::ostream& out, std::ostream& err) {
    const bool terminalThere = is_terminal(0) && is_terminal(1);
    bool tryWindow = options.ui == UiChoice::window;
    if (options.ui == UiChoice::automatic) {
        tryWindow = has_display();
    }
    if (!tryWindow && options.ui != UiChoice::window && !terminalThere) {
        err << "fmdeck: there is no display for a window and no terminal for the player screen\n"
               "  (try fmdeck --render OUT.wav SONG.sop to render the song to a file)\n";
        return exitUsage;
    }

    // What the program prints on its standard output while the terminal shows
    // the player waits here.
    std::ostringstream held;
    Deck deck(out);

    // The sound first: its notice must reach the user before a terminal
    // screen covers standard error. Sound libraries report a missing device
    // themselves, at length; the notice says it once.
    std::unique_ptr<AudioBackend> audio;
    {
        QuietStandardError quiet;
        audio = open_realtime_audio(deck.machine);
    }
    if (!audio->has_sound()) {
        err << "fmdeck: " << audio->description() << "; the songs play silently\n";
    }

    OpenedDisplay display;
    std::string error;
    if (tryWindow) {
        display.window =
            WindowRenderer::open(deck.machine.screen.vga, deck.machine.screen.keyboard, error);
        if (!display.window) {
            if (options.ui == UiChoice::window || !terminalThere) {
                err << "fmdeck: " << error << '\n';
                return exitFailed;
            }
            err << "fmdeck: " << error << "; using the terminal\n";
        }
    }
    if (!display.window) {
        display.terminal = TerminalRenderer::open(
            deck.machine.screen.vga, deck.machine.screen.keyboard, options.terminal, error);
        if (!display.terminal) {
            err << "fmdeck: " << error << '\n';
            return exitFailed;
        }
        deck.console.redirect(held);
    }
    display.setTitle(audio->has_sound() ? "fmdeck" : "fmdeck (no sound)");

    SnapshotTaker host(*display.renderer(), deck.machine.screen.vga, options.snapshotPath,
                       options.snapshotAfterSeconds);
    BiosKeyboard& keyboard = deck.machine.screen.keyboard;
    keyboard.set_host(&host);
    const auto giveBackDisplay = [&] {
        keyboard.set_host(nullptr);
        display.close();
        deck.console.redirect(out);
        out << held.str();
        held.str("");
    };

    MainProgram program(deck, out);
    const bool ran = program.run(options.song, giveBackDisplay);
    if (!ran) {
        giveBackDisplay();
        err << "fmdeck: there is not enough memory for the screen\n";
        return exitFailed;
    }
    if (!host.error().empty()) {
        err << "fmdeck: " << host.error() << '\n';
    }
    return exitDone;
}

}  // namespace fmdeck
