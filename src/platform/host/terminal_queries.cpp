/*
 * Sends a batch of questions to the terminal and sorts the bytes that come back into answers and
 * key presses. ask_terminal drives it: expect notes what is due, query_bytes builds the batch, and
 * the bytes of each read go through feed. There answer_length judges each ESC, take_answer stores
 * a whole answer in answers_, and everything else is returned as keys. A sequence cut short stays
 * in pending_ for the next feed or flush. Call expect before feeding position reports, or they
 * pass as keys.
 */
#include "platform/host/terminal_queries.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/host/full_writes.h"

namespace fmdeck {

namespace {

constexpr char escape = 0x1B;
constexpr char kitty_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Longer answers are no answers: what came is handed back as keys.
constexpr size_t longest_control_sequence = 64;
constexpr size_t longest_graphics_answer = 512;

// The numbers of a parameter string such as "62;4;22": empty ones are 0.
std::vector<int> numbers_of(std::string_view text) {
    std::vector<int> numbers;
    while (true) {
        const size_t semicolon = text.find(';');
        const std::string_view part = text.substr(0, semicolon);
        int value = 0;
        // from_chars leaves value untouched when it finds no digits or the number overflows an
        // int, so both count as 0. Even an empty text gives one entry, so numbers[0] exists for
        // any caller.
        std::from_chars(part.data(), part.data() + part.size(), value);
        numbers.push_back(value);
        if (semicolon == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(semicolon + 1);
    }
}

}  // namespace

std::string query_bytes(const TerminalQuestions& questions) {
    std::string bytes;
    if (questions.graphics) {
        bytes += kitty_query;
        bytes += "\x1b[16t\x1b[14t\x1b[?1;1;0S\x1b[?2;1;0S";
    }
    for (const std::string& sample : questions.width_samples) {
        // The carriage return puts each sample at column 1, over the one before, so the reported
        // column less one is the sample's width.
        bytes += "\r" + sample + "\x1b[6n";
    }
    if (!questions.width_samples.empty()) {
        bytes += "\r\x1b[K";  // the samples are wiped again
    }
    bytes += "\x1b[c";
    return bytes;
}

void AnswerFilter::expect(const TerminalQuestions& questions) {
    // Cleared so that ask_terminal waits for the new round's last answer; the other answers stay.
    // Reports still due from an earlier round stay counted too, hence the addition below.
    answers_.device_attributes = false;
    positions_due_ += static_cast<int>(questions.width_samples.size());
}

int AnswerFilter::answer_length(std::string_view bytes) {
    if (bytes.size() < 2) {
        return -1;
    }
    if (bytes[1] == '_') {  // ESC _ G ... ESC \ : a graphics answer
        if (bytes.size() < 3) {
            return -1;
        }
        if (bytes[2] != 'G') {
            return 0;
        }
        const size_t end = bytes.find("\x1b\\");
        if (end == std::string_view::npos) {
            return bytes.size() < longest_graphics_answer ? -1 : 0;
        }
        return static_cast<int>(end + 2);
    }
    if (bytes[1] != '[') {
        return 0;
    }
    size_t i = 2;
    // Skips the bytes that may stand before the final one. In ESC [6;17;8t the loop stops at index
    // 8, the 't': the parameters are "6;17;8" and the length is 9.
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) {
        ++i;
    }
    if (i == bytes.size()) {
        return bytes.size() < longest_control_sequence ? -1 : 0;
    }
    const char final = bytes[i];
    const std::string_view parameters = bytes.substr(2, i - 2);
    const bool private_marker = !parameters.empty() && parameters[0] == '?';
    // No key ends in 't', nor starts its parameters with '?'; a position
    // report looks like F3 with a modifier, so it counts only while due.
    const bool answer = (private_marker && (final == 'c' || final == 'S')) ||
                        (final == 't' && !private_marker) ||
                        (final == 'R' && positions_due_ > 0 && !private_marker &&
                         parameters.find(';') != std::string_view::npos);
    return answer ? static_cast<int>(i + 1) : 0;
}

void AnswerFilter::take_answer(std::string_view answer) {
    if (answer[1] == '_') {
        const std::string_view body = answer.substr(3, answer.size() - 5);
        const size_t semicolon = body.find(';');
        // Only the id that kitty_query sent counts. An answer with another id is still kept from
        // the keys but changes nothing.
        if (semicolon != std::string_view::npos && body.substr(0, semicolon) == "i=31") {
            answers_.kitty_graphics = body.substr(semicolon + 1) == "OK";
        }
        return;
    }
    const char final = answer.back();
    std::string_view parameters = answer.substr(2, answer.size() - 3);
    if (!parameters.empty() && parameters[0] == '?') {
        parameters.remove_prefix(1);
    }
    const std::vector<int> numbers = numbers_of(parameters);
    switch (final) {
        case 'c':
            answers_.device_attributes = true;
            // The first number is passed over, so a 4 counts only from the second on: 62;4;22 sets
            // sixel, 62;22;52 does not.
            for (size_t i = 1; i < numbers.size(); ++i) {
                answers_.sixel |= numbers[i] == 4;
            }
            positions_due_ = 0;  // every earlier answer has come
            break;
        case 't':
            // The height comes before the width: 6;20;10 is a cell 10 wide and 20 high.
            if (numbers.size() == 3 && numbers[0] == 6) {
                answers_.cell_height = numbers[1];
                answers_.cell_width = numbers[2];
            } else if (numbers.size() == 3 && numbers[0] == 4) {
                answers_.text_height = numbers[1];
                answers_.text_width = numbers[2];
            }
            break;
        case 'S':
            // The second number must be 0 for the values to be used: 1;3;0 leaves colour_registers
            // as it was.
            if (numbers.size() >= 3 && numbers[0] == 1 && numbers[1] == 0) {
                answers_.colour_registers = numbers[2];
            } else if (numbers.size() >= 4 && numbers[0] == 2 && numbers[1] == 0) {
                answers_.sixel_width = numbers[2];
                answers_.sixel_height = numbers[3];
            }
            break;
        case 'R':
            --positions_due_;
            answers_.cursor_columns.push_back(numbers.size() >= 2 ? numbers[1] : 0);
            break;
        default:
            break;
    }
}

std::string AnswerFilter::feed(std::string_view bytes) {
    pending_ += bytes;
    std::string keys;
    size_t i = 0;
    while (i < pending_.size()) {
        if (pending_[i] != escape) {
            keys += pending_[i++];
            continue;
        }
        // This view points into pending_, so pending_ must not change before the loop is done; the
        // erase waits until then.
        const std::string_view rest = std::string_view(pending_).substr(i);
        const int length = answer_length(rest);
        if (length < 0) {
            break;
        }
        if (length == 0) {
            // Only the ESC is handed back and the scan goes on at the next byte, so an answer
            // right behind a lone ESC is still found.
            keys += pending_[i++];
            continue;
        }
        take_answer(rest.substr(0, static_cast<size_t>(length)));
        i += static_cast<size_t>(length);
    }
    pending_.erase(0, i);
    return keys;
}

std::string AnswerFilter::flush() {
    std::string rest;
    rest.swap(pending_);
    return rest;
}

void ask_terminal(int in_fd, int out_fd, const TerminalQuestions& questions,
                  std::chrono::milliseconds timeout, AnswerFilter& filter, std::string& keys) {
    filter.expect(questions);
    const std::string query = query_bytes(questions);
    write_fully(out_fd, query.data(), query.size());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!filter.answers().device_attributes) {
        // Rounded up, so that a last 0.4 ms polls for 1 ms instead of counting as 0 and ending the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd input{in_fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout, a failed poll or a hangup without data ends the wait; answers taken so far
        // stay in the filter.
        if (ready <= 0 || (input.revents & POLLIN) == 0) {
            break;
        }
        char bytes[512];
        const ssize_t count = ::read(in_fd, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Bytes behind the last answer in the same read are sorted too. Nothing is flushed here: a
        // cut sequence stays in the filter, which the caller must keep using.
        keys += filter.feed({bytes, static_cast<size_t>(count)});
    }
}

}  // namespace fmdeck
