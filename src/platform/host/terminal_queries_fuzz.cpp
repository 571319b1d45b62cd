// Whatever bytes a terminal sends while its answers are due, the filter
// never reads past its input, hands back no more than it was given, and
// keeps nothing once flushed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/host/terminal_queries.h"

// Seeds: the answers of xterm, kitty and mlterm, with keys among them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FMDECK_FUZZ_SEEDS_DIR");
    if (dir == nullptr) {
        return 0;
    }
    const std::string seeds[] = {
        // the first byte is the split point
        "\x10\x1b[?1;0;256S\x1b[?2;0;780;598Sa\x1b[1;2R\x1b[1;3R\x1b[?63;1;2;4;6;9;15;16;22;28c",
        "\x07\x1b_Gi=31;OK\x1b\\\x1b[6;17;8t\x1b[4;697;896tq\x1b[1;2R\x1b[?62;c\x1bx",
        "\x03\x1b[6;19;10t\x1b[4;874;1300t\x1b[?1;0;1024S\x1b[?1;3;0S\x1b[1;2R\x1b",
        "\x02\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[A\x1b_x",
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        std::ofstream(std::string(dir) + "/seed" + std::to_string(n++), std::ios::binary) << seed;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fmdeck::AnswerFilter filter;
    fmdeck::TerminalQuestions questions;
    questions.graphics = true;
    questions.width_samples = {"x", "y"};
    filter.expect(questions);
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string keys = filter.feed(bytes.substr(0, split));
    keys += filter.feed(bytes.substr(split));
    keys += filter.flush();
    if (keys.size() > size || filter.waiting()) {
        std::abort();
    }
    const fmdeck::TerminalAnswers& answers = filter.answers();
    if (answers.cursor_columns.size() > 2 && !answers.device_attributes) {
        std::abort();  // only the reports that were due are taken
    }
    return 0;
}
