#include "shell/player_host.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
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
#include "program/main_program.h"
#include "shell/demo_songs.h"
#include "shell/exit_codes.h"
#include "shell/live_audio.h"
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

// The song's title as the screen's font shows it, in UTF-8: a title is DOS
// text, each byte a code page 437 character.
std::string titleText(const Song& song) {
    std::string text = utf8_of_cp437(fieldText(song.title));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The window's or terminal's title: what plays, or why a song did not.
class Titles {
public:
    Titles(Display& display, const Song& song, bool sound)
        : display_(display), song_(song), base_(sound ? "fmdeck" : "fmdeck (no sound)") {
        display_.set_title(base_);
    }

    void songStarted(const std::string& path, bool playing) {
        if (playing) {
            const std::string title = titleText(song_);
            display_.set_title(base_ + " - " + (title.empty() ? "" : title + " - ") +
                               utf8_name(baseName(path)));
            return;
        }
        const std::string why = whySongDidNotLoad(path);
        display_.set_title(base_ + " - cannot load " + utf8_name(baseName(path)) + ": " + why);
        failures_.push_back("cannot load " + quoted_name(path) + ": " + why);
    }
    const std::vector<std::string>& failures() const { return failures_; }

private:
    Display& display_;
    const Song& song_;
    std::string base_;
    std::vector<std::string> failures_;
};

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
    // terminal; the player then starts as the DOS program did, with no song.
    bool songFailed = false;
    if (options.song) {
        std::ostringstream dropped;  // the load on the screen prints the loader's own text
        if (const std::optional<std::string> problem = songLoadProblem(*options.song, dropped)) {
            err << "fmdeck: cannot load " << quoted_name(*options.song) << ": " << *problem << '\n';
            songFailed = true;
        }
    }

    // What the program prints on its standard output while the terminal shows
    // the player waits here.
    std::ostringstream held;
    Deck deck(console);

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
    Titles titles(*display, deck.engine.song, audio->hasSound());

    SnapshotTaker host(*display, vga, snapshotOutputs ? &*snapshotOutputs : nullptr, snapshotFile,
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
    program.onSongStart(
        [&titles](const std::string& path, bool playing) { titles.songStarted(path, playing); });
    const bool ran = program.run(options.song, giveBackDisplay);
    if (!ran) {
        giveBackDisplay();
        err << "fmdeck: there is not enough memory for the screen\n";
        return exitFailed;
    }
    // The song on the command line was reported before the screen opened.
    const std::vector<std::string>& failures = titles.failures();
    for (size_t i = options.song && songFailed ? 1 : 0; i < failures.size(); ++i) {
        err << "fmdeck: " << failures[i] << '\n';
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
