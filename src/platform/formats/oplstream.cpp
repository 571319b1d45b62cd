/*
 * Turns text into timed register writes and back, and plays them on a chip. Reading checks each
 * line against the writes gathered so far, so a stream that parses has its samples in order and
 * its end past the last of them. The writer adjusts a sample that goes back or an end that comes
 * too early. The player leans on the order: it sends the writes now due, generates frames up to
 * the next one, and can stop and resume between calls.
 */
#include "platform/formats/oplstream.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>

namespace fmdeck {
namespace {

constexpr std::string_view header = "oplstream 1";

// A decimal count of frames: digits only, at most 2^32 - 1.
bool parse_count(std::string_view text, uint32_t& value) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past 32 bits sets the error code: 4294967295 is read, 4294967296 refused.
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Exactly two hexadecimal digits, either case.
bool parse_byte(std::string_view text, uint8_t& value) {
    if (text.size() != 2 || hex_digit(text[0]) < 0 || hex_digit(text[1]) < 0) {
        return false;
    }
    value = static_cast<uint8_t>(hex_digit(text[0]) * 16 + hex_digit(text[1]));
    return true;
}

// Splits at single spaces; an empty field (two spaces, a leading or a
// trailing one) stays empty and fails its check.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t space = line.find(' ', start);
        // With no space left the length is npos, which takes the rest of the line.
        fields.push_back(
            line.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos) {
            return fields;
        }
        start = space + 1;
    }
}

std::string at_line(size_t line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

// Marks each line of the comment, so that none of it is read as a write. A line feed at the very
// end adds no further line, while an empty line in the middle becomes a bare "# ".
void write_comment(std::ostream& out, std::string_view comment) {
    while (!comment.empty()) {
        const size_t end = comment.find('\n');
        out << "# " << comment.substr(0, end) << '\n';
        if (end == std::string_view::npos) {
            break;
        }
        comment.remove_prefix(end + 1);
    }
}

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Both digits are written even when the first is 0, since parse_byte refuses a single one: 0x0A
// splits into 0 and 10 and gives "0A".
void write_line(std::ostream& out, uint32_t sample, int bank, uint8_t reg, uint8_t value) {
    const std::string_view digits = hex_digits;
    out << sample << ' ' << bank << ' ' << digits[reg >> 4] << digits[reg & 15] << ' '
        << digits[value >> 4] << digits[value & 15] << '\n';
}

// The count of an "end N" line, which every write must stay below; the
// complaint, or nothing.
std::string read_end(std::string_view count, OplStream& stream, size_t last_write_line) {
    if (!parse_count(count, stream.frames)) {
        return "the end count must be a decimal number below 4294967296";
    }
    // Samples never decrease, so the last write stands for all of them. A write at sample 5 needs
    // an end of 6 or more; without writes even "end 0" is accepted.
    if (!stream.writes.empty() && stream.writes.back().sample >= stream.frames) {
        return "end " + std::to_string(stream.frames) +
               " does not pass the sample of the write on line " + std::to_string(last_write_line);
    }
    return {};
}

// A "SAMPLE BANK REG VALUE" line, after the writes read so far; the
// complaint, or nothing.
std::string read_write(const std::vector<std::string_view>& fields, const OplStream& stream,
                       OplStreamWrite& write) {
    if (fields.size() != 4) {
        return "expected \"SAMPLE BANK REG VALUE\" or \"end N\", fields separated by single "
               "spaces";
    }
    if (!parse_count(fields[0], write.sample)) {
        return "the sample must be a decimal number below 4294967296";
    }
    // Equal samples pass and keep their file order; only going back is refused. The player depends
    // on this, as it looks no further than the next write.
    if (!stream.writes.empty() && write.sample < stream.writes.back().sample) {
        return "sample " + std::to_string(write.sample) + " comes before the previous write's " +
               std::to_string(stream.writes.back().sample);
    }
    if (fields[1] != "0" && fields[1] != "1") {
        return "the bank must be 0 or 1";
    }
    write.bank = fields[1] == "1" ? 1 : 0;
    if (!parse_byte(fields[2], write.reg)) {
        return "the register must be two hexadecimal digits";
    }
    if (!parse_byte(fields[3], write.value)) {
        return "the value must be two hexadecimal digits";
    }
    return {};
}

}  // namespace

// Takes one line at a time off the front of the view. The stream is reset first, so an object used
// before can be read into again; error is touched only on failure.
bool parse_oplstream(std::string_view text, OplStream& stream, std::string& error) {
    stream = OplStream{};
    size_t line_number = 0;
    bool ended = false;
    size_t last_write_line = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = text.find('\n');
        // A last line without its line feed is taken as it stands.
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.find('\r') != std::string_view::npos) {
            error = at_line(line_number,
                            "carriage return in the line (lines end with a line feed alone)");
            return false;
        }
        if (line_number == 1) {
            if (line != header) {
                error = at_line(1, "expected the header \"oplstream 1\"");
                return false;
            }
            continue;
        }
        // Empty lines are skipped before the check on ended, comments after it: an empty line may
        // follow "end N", a comment may not.
        if (line.empty()) {
            continue;
        }
        if (ended) {
            error = at_line(line_number, "nothing may follow the end line");
            return false;
        }
        if (line[0] == '#') {
            continue;
        }
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() == 2 && fields[0] == "end") {
            if (const std::string complaint = read_end(fields[1], stream, last_write_line);
                !complaint.empty()) {
                error = at_line(line_number, complaint);
                return false;
            }
            ended = true;
            continue;
        }
        OplStreamWrite write;
        if (const std::string complaint = read_write(fields, stream, write); !complaint.empty()) {
            error = at_line(line_number, complaint);
            return false;
        }
        stream.writes.push_back(write);
        // Kept for read_end's message, since comments and empty lines may lie between the last
        // write and the end line.
        last_write_line = line_number;
    }
    if (line_number == 0) {
        error = at_line(1, "expected the header \"oplstream 1\" (the file is empty)");
        return false;
    }
    if (!ended) {
        error = at_line(line_number, "the stream stops without its \"end N\" line");
        return false;
    }
    return true;
}

bool load_oplstream(const std::string& path, OplStream& stream, std::string& error) {
    // Binary, so that carriage returns reach the parser and are refused, even where text mode
    // would drop them.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    if (!parse_oplstream(text, stream, error)) {
        // The parser knows only line numbers; the path goes in front here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

OplStreamWriter::OplStreamWriter(std::ostream& out, std::string_view comment) : out_(out) {
    out_ << header << '\n';
    write_comment(out_, comment);
}

void OplStreamWriter::add(uint32_t sample, int bank, uint8_t reg, uint8_t value) {
    // The reader would refuse a step back: after a write at 9, a sample of 3 is written as 9.
    sample = std::max(sample, last_sample_);
    write_line(out_, sample, bank != 0 ? 1 : 0, reg, value);
    last_sample_ = sample;
    any_write_ = true;
}

void OplStreamWriter::finish(uint32_t frames) {
    // With a last write at 9, finish(5) gives "end 10". Without any write the count stands as
    // given, even 0.
    if (any_write_ && frames <= last_sample_) {
        frames =
            last_sample_ == std::numeric_limits<uint32_t>::max() ? last_sample_ : last_sample_ + 1;
    }
    out_ << "end " << frames << '\n';
}

std::string format_oplstream(const OplStream& stream, std::string_view comment) {
    std::ostringstream out;
    OplStreamWriter writer(out, comment);
    for (const OplStreamWrite& write : stream.writes) {
        writer.add(write.sample, write.bank, write.reg, write.value);
    }
    writer.finish(stream.frames);
    return out.str();
}

int OplStreamPlayer::play(int frames, int16_t* out) {
    // A negative count is raised to 0 first, as the unsigned conversion would make it huge.
    const uint32_t wanted =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(frames, 0)), frames_left());
    uint32_t done = 0;
    while (done < wanted) {
        // Sends what is due before the frame is generated. A write due at the frame where this
        // call stops waits for the next call.
        while (next_write_ < stream_.writes.size() &&
               stream_.writes[next_write_].sample <= frame_) {
            const OplStreamWrite& write = stream_.writes[next_write_++];
            chip_.write_register(write.bank, write.reg, write.value);
        }
        // The run stops at the next write's frame: with 12 frames wanted from frame 0 and a write
        // at 5, the chip makes 5, takes the write, then makes 7. The loop above has sent
        // everything up to frame_, so the difference is at least 1 and the outer loop moves on.
        uint32_t run = wanted - done;
        if (next_write_ < stream_.writes.size()) {
            run = std::min(run, stream_.writes[next_write_].sample - frame_);
        }
        chip_.generate(static_cast<int>(run), out + 2 * static_cast<size_t>(done));
        done += run;
        frame_ += run;
    }
    return static_cast<int>(done);
}

std::vector<int16_t> render_oplstream(const OplStream& stream) {
    std::vector<int16_t> audio(2 * static_cast<size_t>(stream.frames));
    Opl3 chip;
    OplStreamPlayer player(stream, chip);
    size_t done = 0;
    // play() takes an int while the stream counts in 32 unsigned bits, so the audio is made in
    // blocks of 1048576 frames, with chip and player keeping their place between them.
    while (player.frames_left() > 0) {
        constexpr int block_frames = 1 << 20;
        done += static_cast<size_t>(player.play(block_frames, audio.data() + 2 * done));
    }
    return audio;
}

}  // namespace fmdeck
