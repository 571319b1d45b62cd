// A pseudo-terminal whose far side the test plays, as a terminal emulator
// would: a thread of its own reads everything the program sends, so that the
// program never waits for room to write, and the test takes what came, waits
// for a text, types keys or answers, or closes the terminal. The program
// gets the near side, by its descriptor or by its path.
//
// The test's thread, and any thread the test makes to play the far side while
// its own opens the display.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fmdeck {

class PseudoTerminal {
public:
    // A terminal of that many cells and, where known, pixels (0 when not).
    explicit PseudoTerminal(int columns = 80, int rows = 50, int width_pixels = 0,
                            int height_pixels = 0);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Whether the host gave a pseudo-terminal.
    bool opened() const { return program_fd_ >= 0; }
    // The program's side, and its device's path.
    int program_fd() const { return program_fd_; }
    const std::string& path() const { return path_; }

    // What the program wrote since the last take() or read_until().
    std::string take();
    // What the program wrote since then, once it holds `text` or the timeout
    // has passed.
    std::string read_until(std::string_view text,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Bytes as the terminal sends them: keys, or answers to questions.
    bool type(std::string_view bytes);
    // The terminal emulator goes away: the program's side is hung up.
    void hang_up();

private:
    void read_all();

    int far_fd_ = -1;
    int program_fd_ = -1;
    std::string path_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::string shown_;  // under lock_
};

}  // namespace fmdeck
