// Questions to the terminal, asked once when the terminal display opens,
// and its answers, which arrive on its input among the keys:
//   ESC _ G i=31,a=q ... ESC \     kitty graphics: "OK" when it can show them
//   ESC [ 16 t                     the cell's size in pixels: ESC [ 6 ; h ; w t
//   ESC [ 14 t                     the text area's: ESC [ 4 ; h ; w t
//   ESC [ ? 1 ; 1 ; 0 S            sixel colour registers: ESC [ ? 1 ; 0 ; n S
//   ESC [ ? 2 ; 1 ; 0 S            the largest sixel image: ESC [ ? 2 ; 0 ; w ; h S
//   CR, a character, ESC [ 6 n     where the cursor went: ESC [ row ; column R,
//                                  so column 3 means the character took two
//   ESC [ c                        the device attributes: ESC [ ? 62 ; 4 ; ... c,
//                                  4 meaning sixel graphics
// A terminal answers in order and every terminal answers the device
// attributes, so that answer, asked last, says that all have come; a
// terminal that ignores a question simply leaves it out. The AnswerFilter
// takes the answers out of what the terminal sends, so that no answer,
// however late, reaches the player as keys; the rest it hands back.
// Foreground only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace fmdeck {

struct TerminalAnswers {
    bool device_attributes = false;  // the last answer came
    bool sixel = false;
    bool kitty_graphics = false;
    int cell_width = 0;  // pixels; 0 when not told
    int cell_height = 0;
    int text_width = 0;
    int text_height = 0;
    int colour_registers = 0;
    int sixel_width = 0;  // the largest sixel image
    int sixel_height = 0;
    std::vector<int> cursor_columns;  // of each position report, 1-based
};

struct TerminalQuestions {
    bool graphics = false;                   // kitty, sixel and the pixel sizes
    std::vector<std::string> width_samples;  // characters whose width to measure
};

// The bytes that ask `questions`, the device attributes last.
std::string query_bytes(const TerminalQuestions& questions);

class AnswerFilter {
public:
    // Expect the answers to `questions`.
    void expect(const TerminalQuestions& questions);
    // Takes what the terminal sent; returns the bytes that are not answers.
    // An answer cut at the end waits for the rest.
    std::string feed(std::string_view bytes);
    // Nothing more came: what waits is handed back as it stands.
    std::string flush();
    bool waiting() const { return !pending_.empty(); }
    const TerminalAnswers& answers() const { return answers_; }

private:
    // At an ESC at the front of pending_: the length of the answer there,
    // 0 when it is no answer, -1 when it may be one cut short.
    int answer_length(std::string_view bytes);
    void take_answer(std::string_view answer);

    TerminalAnswers answers_;
    int positions_due_ = 0;
    std::string pending_;
};

// Asks the terminal and waits up to `timeout` for the answers (less when
// the device attributes come). Keys typed meanwhile go to `keys`.
void ask_terminal(int in_fd, int out_fd, const TerminalQuestions& questions,
                  std::chrono::milliseconds timeout, AnswerFilter& filter, std::string& keys);

}  // namespace fmdeck
