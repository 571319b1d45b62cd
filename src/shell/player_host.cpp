#include "shell/player_host.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "platform/formats/utf8.h"
#include "platform/host/host_output.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "platform/host/signal_pipe.h"
#include "platform/host/snapshot.h"
#include "platform/host/terminal_renderer.h"
#include "platform/host/window_renderer.h"
#include "program/deck.h"
#include "program/host_controls.h"
#include "program/host_texts.h"
#include "program/main_program.h"
#include "shell/demo_songs.h"
#include "shell/exit_codes.h"
#include "shell/live_audio.h"
#include "shell/mpris_service.h"
#include "shell/song_check.h"

namespace fmdeck {
namespace {

// The renderer the keyboard serves, with a snapshot taken once, a while
// after the start, into an output opened before the screen was.
class SnapshotTaker : public HostService {
public:
    SnapshotTaker(HostService& renderer, Vga& vga, OutputFiles* outputs, OutputFile* out,
                  double afterSeconds)
        : renderer_(renderer),
          vga_(vga),
          outputs_(outputs),
          out_(out),
          due_(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(afterSeconds))) {}

    bool serve() override {
        const bool presented = renderer_.serve();
        if (out_ != nullptr && std::chrono::steady_clock::now() >= due_) {
            error_ = write_snapshot(vga_, *out_);
            if (error_.empty()) {
                try {
                    outputs_->commit();
                } catch (const OutputError& e) {
                    error_ = e.what();
                }
            }
            out_ = nullptr;
            taken_ = true;
        }
        return presented;
    }
    void wait(std::chrono::microseconds longest) override { renderer_.wait(longest); }
    // What went wrong, once the player has ended.
    std::string error() const {
        if (outputs_ != nullptr && !taken_) {
            return "the player ended before the snapshot was taken";
        }
        return error_;
    }

private:
    HostService& renderer_;
    Vga& vga_;
    OutputFiles* outputs_;
    OutputFile* out_;  // null once taken
    std::chrono::steady_clock::time_point due_;
    std::string error_;
    bool taken_ = false;
};

// The file's name without its folder.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The display with the host's controls around it: each poll serves the
// controls, then the desktop's calls through MPRIS (whose bus the
// display's wait watches beside its input), then the display, and the
// host's texts go to the title and the display's lines when they change;
// the host's keys go to the controls, but the help, which the display
// shows.
class ControlledDisplay : public HostService, public HostKeyListener {
public:
    ControlledDisplay(Display& display, HostControls& controls, MprisService& mpris, bool sound)
        : display_(display),
          controls_(controls),
          mpris_(mpris),
          base_(sound ? "fmdeck" : "fmdeck (no sound)") {
        display_.set_title(base_);
        display_.take_host_keys(this);
        display_.watch_beside_input(mpris_.fd());
    }

    // The texts first: what the last key did shows in the frame the display
    // presents for it.
    bool serve() override {
        controls_.tick();
        mpris_.serve();
        display_.watch_beside_input(mpris_.fd());
        show();
        return display_.serve();
    }
    void wait(std::chrono::microseconds longest) override { display_.wait(longest); }
    void host_key(HostKey key) override {
        if (key.action == HostAction::help) {
            display_.show_help(HostControls::helpLines());
        }
        controls_.hostKey(key);
        show();
    }

private:
    void show() {
        const HostStatus status = controls_.status();
        const std::string text =
            hostText(status, [](std::string_view name) { return utf8_name(name); });
        if (text != shown_) {
            shown_ = text;
            display_.set_title(text.empty() ? base_ : base_ + " - " + text);
            display_.set_host_line(text);
        }
        display_.set_player_line(playerText(status));
    }

    Display& display_;
    HostControls& controls_;
    MprisService& mpris_;
    std::string base_;
    std::string shown_;
};

// The master volume and the tempo as if typed at once, in the program's
// own steps.
void typeSettings(Engine& engine, int masterVolume, int tempo) {
    PlaybackControl& control = engine.control;
    while (engine.settings.masterVol > masterVolume && engine.settings.masterVol > masterVolMin) {
        control.lowerMasterVol();
    }
    while (engine.settings.accelTempo < tempo && engine.settings.accelTempo < accelTempoMax) {
        control.raiseAccelTempo();
    }
    while (engine.settings.accelTempo > tempo && engine.settings.accelTempo > accelTempoMin) {
        control.lowerAccelTempo();
    }
}

// Where the screen can be shown, or why not (exit status 2).
struct DisplayChoice {
    bool tryWindow = false;
    bool terminal = false;
    std::string refusal;
};

DisplayChoice chooseDisplay(UiChoice ui) {
    DisplayChoice choice;
    choice.tryWindow = ui == UiChoice::window || (ui == UiChoice::automatic && has_display());
    if (ui == UiChoice::window) {
        return choice;
    }
    const std::string unusable = TerminalRenderer::unusable_terminal_type(std::getenv("TERM"));
    const bool terminalThere = has_terminal();
    if (!choice.tryWindow && !terminalThere) {
        choice.refusal = "there is no display for a window and no terminal for the player screen";
    } else if (!choice.tryWindow && !unusable.empty()) {
        choice.refusal = unusable;
    }
    choice.terminal = unusable.empty();
    return choice;
}

}  // namespace

int runPlayer(const PlayerOptions& options, std::ostream& out, std::ostream& err) {
    const DisplayChoice choice = chooseDisplay(options.ui);
    if (!choice.refusal.empty()) {
        err << "fmdeck: " << choice.refusal
            << "\n  (try fmdeck --render OUT.wav SONG.sop to render the song to a file)\n";
        return exitUsage;
    }

    // The snapshot's file is checked before anything shows; standard output
    // that carries the picture carries nothing else.
    std::optional<OutputFiles> snapshotOutputs;
    OutputFile* snapshotFile = nullptr;
    if (!options.snapshotPath.empty()) {
        try {
            snapshotFile =
                &snapshotOutputs.emplace().open(options.snapshotPath, OntoTerminal::refused);
        } catch (const OutputError& e) {
            err << "fmdeck: " << e.what() << '\n';
            return dynamic_cast<const UnsafeLinkError*>(&e) != nullptr ? exitFailed : exitUsage;
        }
        for (const std::string& notice : snapshotOutputs->notices()) {
            err << "fmdeck: " << notice << '\n';
        }
    }
    std::ostream& console = options.snapshotPath == "-" ? err : out;

    // A song that cannot be loaded is said before the screen covers the
    // terminal; the queue passes over it when its turn comes (with no song
    // the player starts as the DOS program did).
    std::set<std::string> reported;
    for (const std::string& song : options.songs) {
        std::ostringstream dropped;  // the load on the screen prints the loader's own text
        if (const std::optional<std::string> problem = songLoadProblem(song, dropped)) {
            if (reported.insert(song).second) {
                err << "fmdeck: cannot load " << quoted_name(song) << ": " << *problem << '\n';
            }
        }
    }
    const bool songFailed = !reported.empty();

    // What the program prints on its standard output while the terminal shows
    // the player waits here.
    std::ostringstream held;
    Deck deck(console);
    typeSettings(deck.engine, options.masterVolume, options.tempo);

    // The sound first: its notice must reach the user before a terminal
    // screen covers standard error. Sound libraries report a missing device
    // themselves, at length; the notice says it once.
    std::optional<LiveAudio> audio;
    {
        QuietStandardError quiet;
        audio.emplace(deck.engine);
    }
    if (!audio->hasSound()) {
        err << "fmdeck: " << audio->description() << "; the songs play silently\n";
    }

    // Ctrl+C, SIGTERM and a hangup end the player as Alt+X does; Ctrl+Z
    // suspends it. The pipe outlives the screen that watches it.
    SignalPipe signals{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
    Vga& vga = deck.engine.machine.screen.vga;
    BiosKeyboard& keyboard = deck.engine.machine.screen.keyboard;
    std::unique_ptr<Display> display;
    std::string error;
    if (choice.tryWindow) {
        std::unique_ptr<WindowRenderer> window = WindowRenderer::open(vga, keyboard, error);
        if (!window) {
            if (options.ui == UiChoice::window) {
                err << "fmdeck: " << error << '\n';
                return exitFailed;
            }
            if (!choice.terminal) {
                err << "fmdeck: " << error << "; and "
                    << TerminalRenderer::unusable_terminal_type(std::getenv("TERM"))
                    << "\n  (try fmdeck --render OUT.wav SONG.sop to render the song to a file)\n";
                return exitUsage;
            }
            err << "fmdeck: " << error << "; using the terminal\n";
        } else {
            window->watch_signals(&signals);
            display = std::move(window);
        }
    }
    if (!display) {
        display = TerminalRenderer::open(vga, keyboard, options.terminal, signals, error);
        if (!display) {
            err << "fmdeck: " << error << '\n';
            return exitFailed;
        }
        deck.engine.console.redirect(held);
    }
    // A song of the queue that fails later is named after the exit.
    std::vector<std::string> failures;
    HostControls controls(
        deck, *audio,
        SongQueue(options.songs, options.shuffle, options.repeat, std::random_device{}()),
        HostPlay{options.passes, options.startSeconds, options.mutedTracks},
        [&](const std::string& path) {
            const std::string why = whySongDidNotLoad(path);
            if (reported.insert(path).second) {
                failures.push_back("cannot load " + quoted_name(path) + ": " + why);
            }
            return "cannot load " + utf8_name(baseName(path)) + ": " + why;
        });
    // The desktop's media keys and players' widgets, while a session bus
    // is there.
    MprisService mpris(deck, controls, options.repeat);
    ControlledDisplay controlled(*display, controls, mpris, audio->hasSound());

    SnapshotTaker host(controlled, vga, snapshotOutputs ? &*snapshotOutputs : nullptr, snapshotFile,
                       options.snapshotAfterSeconds);
    keyboard.set_host(&host);
    int quitSignal = 0;
    const auto giveBackDisplay = [&] {
        keyboard.set_host(nullptr);
        if (display) {
            quitSignal = display->quit_signal();
            display.reset();
        }
        deck.engine.console.redirect(console);
        console << held.str();
        held.str("");
    };

    MainProgram program(deck, console);
    if (const std::optional<std::string> demo = demoFolder()) {
        program.offerSongFolder(*demo);
    }
    controls.attach(program);
    const bool ran = program.run(controls.firstSong(), giveBackDisplay);
    if (!ran) {
        giveBackDisplay();
        err << "fmdeck: there is not enough memory for the screen\n";
        return exitFailed;
    }
    for (const std::string& failure : failures) {
        err << "fmdeck: " << failure << '\n';
    }
    if (snapshotOutputs) {
        if (const std::string snapshotError = host.error(); !snapshotError.empty()) {
            err << "fmdeck: " << snapshotError << '\n';
            return exitFailed;
        }
    }
    if (quitSignal != 0) {
        return exitBySignalBase + quitSignal;
    }
    return songFailed ? exitFailed : exitDone;
}

}  // namespace fmdeck
