// The player as the page runs it: the whole program (a Deck and its main
// program) with the page as the host of its screen and keyboard, its sound
// pulled by the page's audio output, its songs in the module's own file
// system. After Alt+X the exit text stands on the 80x25 screen, where DOS
// printed it, until the page starts the player again (a click, a key, a
// song): a fresh program, as when it is started anew from the prompt.
//
// The host's controls go around the program (program/host_controls.h): the
// host's keys (the page's keys, its buttons, the media keys), the queue of a
// link's songs, and the texts of the page's title and of its line under the
// screen. The machine's clock is the page's audio's, held there. A host key
// the user types goes into the keyboard's queue among the others, and acts
// in its turn, once the program has read every key before it (the player is
// the keyboard's gate).
//
// The page reaches it only while the player gives the page its turn: the
// player's loop waits in its key poll, or stands after its exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/host_keys.h"
#include "program/deck.h"
#include "program/host_controls.h"
#include "web/page_audio.h"
#include "web/page_host.h"

namespace fmdeck {

// What the program writes to its console, passed to the page a line at a
// time, each byte outside printable ASCII shown as '?'.
class ConsoleLines : public std::streambuf {
public:
    explicit ConsoleLines(PageDisplay& display) : display_(display) {}

protected:
    int_type overflow(int_type c) override;

private:
    static constexpr size_t maxLine = 160;

    PageDisplay& display_;
    std::string line_;
};

// What the page hears from the player besides the screen.
class PagePlayerEvents {
public:
    virtual ~PagePlayerEvents() = default;
    // A song asked for has been taken and started, or failed to start.
    virtual void songTaken(bool playing) = 0;
    // The program has ended (Alt+X); the exit text is on the screen.
    virtual void ended() = 0;
};

class PagePlayer : public HostService, public MachineHold, public KeyGate {
public:
    PagePlayer(PageDisplay& display, PagePlayerEvents& events);
    ~PagePlayer() override;
    PagePlayer(const PagePlayer&) = delete;
    PagePlayer& operator=(const PagePlayer&) = delete;

    // One run of the program, from its start-up (with the first song asked
    // for as the start-up song) to its exit.
    void run();
    // After the exit: serves the page until it asks for a start.
    void waitForStart();
    bool running() const { return running_; }

    // From the page.
    void resize(int width, int height);
    // A key for the keyboard; after the exit, a start.
    void type(KeyStroke stroke);
    void startAgain() { startAsked_ = true; }
    // A song to start between two passes of the key loop (or at the start,
    // after the exit); each is reported to the events when taken.
    void askForSong(std::string path);
    // The songs to play in turn, from the first, as the host's queue.
    void setQueue(std::vector<std::string> paths);
    // A host key (a button, a media key), while the program runs.
    void hostKey(HostKey key);
    // A host key typed among the keys, while the program runs: it acts in
    // its turn.
    void typeHostKey(HostKey key);
    bool paused() const { return controls_->paused(); }
    // The audio whose pump runs the machine, once the page has one.
    void useAudio(PageAudio* audio);
    void hold() override;
    void play() override;

    Deck& deck() { return *deck_; }
    // The screen's picture as the window shows it before scaling (720x400),
    // in canvasLayout.
    std::vector<uint32_t> picture() const;

    bool serve() override;
    void wait(std::chrono::microseconds longest) override;
    bool takes(const TypedKey& key) override;

private:
    void build();
    std::optional<std::string> nextSong();
    void showStatus();

    PageDisplay& display_;
    PagePlayerEvents& events_;
    ConsoleLines consoleLines_;
    std::ostream console_;
    std::unique_ptr<Deck> deck_;
    std::unique_ptr<PageHost> host_;
    int width_ = 0;
    int height_ = 0;
    bool fresh_ = false;  // the deck has not run yet
    bool running_ = false;
    bool startAsked_ = false;
    std::deque<std::string> songsAsked_;
    int songsToReport_ = 0;
    std::unique_ptr<HostControls> controls_;
    std::vector<std::string> queue_;
    std::string shown_;
    PageAudio* audio_ = nullptr;
    bool held_ = false;
};

}  // namespace fmdeck
