/*
 * Checks AnswerFilter on whole and cut byte strings, then ask_terminal over pipes that stand in
 * for the terminal. The filter tests compare the returned keys and the stored answers. The pipe
 * tests need no second thread: any replies are written before the call, and the questions are read
 * back after it.
 */
#include "platform/host/terminal_queries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace fmdeck {
namespace {

TerminalQuestions every_question() {
    TerminalQuestions questions;
    questions.graphics = true;
    // Two samples make two position reports due, as many as each answer string below holds; with
    // one sample the second report would come back as keys.
    questions.width_samples = {"\u2500", "\u00e9"};
    return questions;
}

// What xterm -ti vt340 answered, and kitty's answer to its query.
const std::string xterm_answers =
    "\x1b[?1;0;256S\x1b[?2;0;780;598S\x1b[1;2R\x1b[1;3R\x1b[?63;1;2;4;6;9;15;16;22;28c";
// The attributes hold no 4, so sixel must stay false, and both reports name column 2, one column
// for each sample.
const std::string kitty_answers =
    "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;1000;800t\x1b[1;2R\x1b[1;2R\x1b[?62;22;52c";

TEST(AnswerFilter, TakesTheAnswersOutWhereverTheyAreCut) {
    for (const bool byte_by_byte : {false, true}) {
        AnswerFilter filter;
        filter.expect(every_question());
        // Keys typed before, between and after the answers stay keys.
        const size_t first_answer = xterm_answers.find('S') + 1;
        // ESC [ A and ESC x begin like answers or with the same ESC, so they show that the filter
        // gives back what it first had to hold.
        const std::string sent = "a\x1b[A" + xterm_answers.substr(0, first_answer) + "b" +
                                 xterm_answers.substr(first_answer) + "\x1bx";
        std::string keys;
        if (byte_by_byte) {
            for (const char byte : sent) {
                // Fed this way, every answer is cut at every possible place, and feed must hold it
                // until its final byte comes.
                keys += filter.feed(std::string(1, byte));
            }
        } else {
            keys = filter.feed(sent);
        }
        keys += filter.flush();
        EXPECT_EQ(keys, "a\x1b[Ab\x1bx") << "byte by byte " << byte_by_byte;
        const TerminalAnswers& answers = filter.answers();
        EXPECT_TRUE(answers.device_attributes);
        EXPECT_TRUE(answers.sixel);
        EXPECT_FALSE(answers.kitty_graphics);
        EXPECT_EQ(answers.colour_registers, 256);
        EXPECT_EQ(answers.sixel_width, 780);
        EXPECT_EQ(answers.sixel_height, 598);
        EXPECT_EQ(answers.cursor_columns, (std::vector<int>{2, 3}));
    }
}

TEST(AnswerFilter, KittyAnswersWithItsGraphicsAndPixelSizes) {
    AnswerFilter filter;
    filter.expect(every_question());
    EXPECT_EQ(filter.feed(kitty_answers), "");
    const TerminalAnswers& answers = filter.answers();
    EXPECT_TRUE(answers.kitty_graphics);
    EXPECT_FALSE(answers.sixel);
    EXPECT_EQ(answers.cell_width, 10);
    EXPECT_EQ(answers.cell_height, 20);
    EXPECT_EQ(answers.text_width, 800);
    EXPECT_EQ(answers.text_height, 1000);

    AnswerFilter refused;
    // No expect is needed here: graphics answers and device attributes are recognised at any time,
    // only position reports depend on what is due.
    refused.feed("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c");
    EXPECT_FALSE(refused.answers().kitty_graphics);
}

TEST(AnswerFilter, OnlyAnswersAreTaken) {
    // expect is not called, so no position report is due anywhere in this test.
    AnswerFilter filter;
    // A position report that nobody asked for is Shift+F3; Alt+_ is a key.
    EXPECT_EQ(filter.feed("\x1b[1;2R"), "\x1b[1;2R");
    EXPECT_EQ(filter.feed("\x1b_x"), "\x1b_x");
    // Late answers of any kind never reach the keys.
    EXPECT_EQ(filter.feed("\x1b[?62;4c\x1b[6;16;8t\x1b[?1;0;16Sq"), "q");
    EXPECT_EQ(filter.feed("\x1b_Gi=31;OK\x1b\\"), "");
    // A lone ESC waits for what follows, then is handed back.
    EXPECT_EQ(filter.feed("\x1b"), "");
    EXPECT_TRUE(filter.waiting());
    EXPECT_EQ(filter.flush(), "\x1b");
    // A sequence longer than any answer is no answer.
    const std::string long_one = "\x1b[" + std::string(100, '1');
    // These 102 bytes have no final byte, so it is the limit of 64 that gives them back at once
    // instead of leaving them waiting.
    EXPECT_EQ(filter.feed(long_one), long_one);
}

// Owns both ends and closes them at the end of its scope, so it must not be copied.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        ::close(read_end);
        ::close(write_end);
    }
    std::string drain() const {
        std::string bytes;
        char buffer[1024];
        for (;;) {
            const ssize_t count = ::read(read_end, buffer, sizeof buffer);
            bytes.append(buffer, static_cast<size_t>(std::max<ssize_t>(count, 0)));
            // A short read is taken as the last one: the write end is still open, so another read
            // of the empty pipe would block. A failed read gives -1, adds nothing and ends here
            // too.
            if (count < static_cast<ssize_t>(sizeof buffer)) {
                return bytes;
            }
        }
    }
};

TEST(AskTerminal, AsksEverythingWithTheAttributesLastAndStopsAtTheirAnswer) {
    Pipe input, output;
    const std::string typed = "k" + kitty_answers + "z";
    // The replies already lie in the pipe when the questions go out, so the first read finds them.
    ASSERT_EQ(::write(input.write_end, typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    AnswerFilter filter;
    std::string keys;
    const auto start = std::chrono::steady_clock::now();
    ask_terminal(input.read_end, output.write_end, every_question(), std::chrono::seconds(5),
                 filter, keys);
    // Far below the timeout of 5 seconds, which shows that the device attributes ended the wait
    // and not the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The z stands behind the last answer but arrives in the same read, so it must not be lost.
    EXPECT_EQ(keys, "kz");
    EXPECT_TRUE(filter.answers().kitty_graphics);
    const std::string asked = output.drain();
    EXPECT_EQ(asked.find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), 0u);
    EXPECT_EQ(asked.substr(asked.size() - 3), "\x1b[c");
    EXPECT_NE(asked.find("\r\u2500\x1b[6n"), std::string::npos);
}

TEST(AskTerminal, ATerminalThatNeverAnswersCostsTheTimeoutOnly) {
    // Nothing is written, yet the write end stays open, so poll sees neither data nor a hangup and
    // the whole timeout runs.
    Pipe input, output;
    AnswerFilter filter;
    std::string keys;
    const auto start = std::chrono::steady_clock::now();
    ask_terminal(input.read_end, output.write_end, every_question(), std::chrono::milliseconds(100),
                 filter, keys);
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound lies 10 ms under the timeout, to leave room for timer differences.
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_FALSE(filter.answers().device_attributes);
    EXPECT_FALSE(filter.answers().sixel || filter.answers().kitty_graphics);
}

}  // namespace
}  // namespace fmdeck
