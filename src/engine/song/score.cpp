/*
 * Compiles a score written as text into a song. readScore splits the text into lines and tokens,
 * fills in the header and instruments at once and only stores the tokens of each block. buildSong
 * then runs a BlockCompiler over each stored block, when the timing and all instruments are known,
 * whatever order the lines came in. An error in the score is thrown as a Failure with its line
 * number, and compileScore turns that into the result's error text.
 */
#include "engine/song/score.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

namespace fmdeck {
namespace {

inline constexpr int maxTracks = 20;
inline constexpr int maxInstruments = 128;
// The error texts in readHeaderLine and readInstrument spell out this limit and the next as 30 and
// 19, so they must change together.
inline constexpr int maxTitleCharacters = sopTitleBytes - 1;
inline constexpr int maxNameCharacters = sopInstrumentNameBytes;
inline constexpr long maxTick = 0xFFFF;  // event times are 16 bits wide
// A note sounds for this share of its length until g= changes it: 48 ticks give 43.
inline constexpr int defaultGatePercent = 90;
inline constexpr uint8_t defaultDrumNote = 48;
inline constexpr int pitchValueOffset = 100;  // the file holds the pitch plus 100

// Pan positions as the file holds them.
inline constexpr uint8_t panRight = 0;
inline constexpr uint8_t panCentre = 1;
inline constexpr uint8_t panLeft = 2;

// Keeps its own line number because a block's tokens come from many lines and an error must name
// the right one.
struct Token {
    int line = 0;
    std::string text;
};

// Thrown from any depth of the compiler and caught in compileScore; text() puts the line number
// before the message.
class Failure {
public:
    Failure(int line, std::string message) : line_(line), message_(std::move(message)) {}
    std::string text() const { return std::to_string(line_) + ": " + message_; }

private:
    int line_;
    std::string message_;
};

// The tokens of one line, a quoted text being one token (without its quotes),
// and nothing from a # that starts a token on (a # inside a token is a sharp).
std::vector<std::string> splitLine(std::string_view line, int lineNumber) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                throw Failure(lineNumber, "a quoted text has no closing quote");
            }
            // A quoted text makes a token even when empty, so title "" still has its value.
            // Reading resumes right after the closing quote.
            tokens.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' &&
                   line[end] != '\r') {
                ++end;
            }
            tokens.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// from_chars takes no leading blank, plus sign or 0x, and the end check refuses leftovers, so 12a
// fails where 12 passes. A number too large for a long is reported as not a number, before the
// range test.
long parseNumber(std::string_view text, int line, long low, long high, std::string_view what,
                 int base = 10) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) {
        throw Failure(line, std::string(what) + " \"" + std::string(text) + "\" is not a number");
    }
    if (value < low || value > high) {
        throw Failure(line, std::string(what) + " " + std::string(text) + " is outside " +
                                std::to_string(low) + ".." + std::to_string(high));
    }
    return value;
}

// A note name: a letter, an optional # or b, an octave; c5 is note 60.
std::optional<int> parseNoteName(std::string_view text) {
    // Semitones above the octave's c, indexed by letter from a. The octave number changes at c, so
    // a5 is 60 + 9 = 69.
    static constexpr std::array<int, 7> semitoneOfLetter = {9, 11, 0, 2, 4, 5, 7};  // a..g
    if (text.size() < 2 || text[0] < 'a' || text[0] > 'g') {
        return std::nullopt;
    }
    int semitone = semitoneOfLetter[text[0] - 'a'];
    std::size_t i = 1;
    if (text[i] == '#') {
        ++semitone;
        ++i;
    } else if (text[i] == 'b' && text.size() > 2) {
        --semitone;
        ++i;
    }
    int octave = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), octave);
    if (i == text.size() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Tested after the sum, since a sharp or flat can cross an end: cb5 gives 59, but cb0 gives -1
    // and is refused.
    const int note = octave * 12 + semitone;
    if (note < 0 || note > 255) {
        return std::nullopt;
    }
    return note;
}

struct Block {
    int line = 0;
    bool control = false;
    std::vector<Token> tokens;
};

// An event at its absolute tick; the delta inside `event` stays 0 until compile() fills it in.
struct TimedEvent {
    long tick = 0;
    SopEvent event;
};

// Compiles one block with a running state: the tick, length, gate and drum note carry from token
// to token until changed, so c5:2 d5 makes both notes two beats long. The state is not reset, so
// compile() is for one call. The block and the defined table are held by reference and must
// outlive the compiler.
class BlockCompiler {
public:
    BlockCompiler(const Block& block, int ticksPerBeat, int ticksPerBar,
                  const std::array<bool, maxInstruments>& defined)
        : block_(block),
          ticksPerBeat_(ticksPerBeat),
          ticksPerBar_(ticksPerBar),
          defined_(defined),
          lengthTicks_(ticksPerBeat) {}

    // Repeats are written out first, then each token is applied in order to collect events at
    // absolute ticks, and last those ticks become deltas: 0, 48 and 60 become 0, 48 and 12.
    std::vector<SopEvent> compile() {
        std::size_t next = 0;
        const std::vector<Token> flat = expand(next, /*inside=*/false);
        for (const Token& token : flat) {
            apply(token);
        }
        // The song ends where its longest block ends, rests and the last
        // note's length included: the player loops when its tick count
        // reaches the time of the latest event. A counted event that stores
        // nothing marks that time (a tempo event in a channel track, a note
        // in the control track).
        if (events_.empty() || events_.back().tick < tick_) {
            events_.push_back({tick_, SopEvent::raw(0, block_.control ? sopNote : sopTempo, 0)});
        }
        std::vector<SopEvent> events;
        long previous = 0;
        for (const TimedEvent& timed : events_) {
            SopEvent event = timed.event;
            // Fits 16 bits, since ticks never go back and advance() refuses those past 65535.
            event.delta = static_cast<uint16_t>(timed.tick - previous);
            previous = timed.tick;
            events.push_back(event);
        }
        return events;
    }

    long endTick() const { return tick_; }

private:
    // The tokens from `next` on, with every [ ... ]xN written out.
    std::vector<Token> expand(std::size_t& next, bool inside) {
        // Each [ calls this again for its body, and the ]x token ends that call with `next` just
        // past it, so the caller finds it at next - 1. [ c5 [ d5 ]x2 ]x3 gives c5 d5 d5 three
        // times.
        std::vector<Token> out;
        while (next < block_.tokens.size()) {
            const Token& token = block_.tokens[next++];
            if (token.text == "[") {
                const std::vector<Token> body = expand(next, true);
                const Token& close = block_.tokens[next - 1];
                const long times = parseNumber(std::string_view(close.text).substr(2), close.line,
                                               1, 1000, "the repeat count");
                for (long i = 0; i < times; ++i) {
                    out.insert(out.end(), body.begin(), body.end());
                }
            } else if (token.text.rfind("]x", 0) == 0) {
                if (!inside) {
                    throw Failure(token.line, "\"" + token.text + "\" closes no [");
                }
                return out;
            } else {
                out.push_back(token);
            }
        }
        if (inside) {
            throw Failure(block_.line, "a [ in this block has no ]xN");
        }
        return out;
    }

    // Tries a bar line, then a setting, then a rest or note, so a token holding = is never read as
    // a note. The length is taken before the name is looked at, so a rest's length also carries on
    // to the notes after it.
    void apply(const Token& token) {
        const std::string_view text = token.text;
        if (text == "|") {
            // With 48 ticks a beat and 4 beats a bar, ticks 0 and 192 pass, while 240 fails and is
            // reported as beat 5.
            if (tick_ % ticksPerBar_ != 0) {
                throw Failure(token.line, "bar line at beat " + beatText(tick_) +
                                              ", which is not the start of a bar");
            }
            return;
        }
        if (const std::size_t equals = text.find('='); equals != std::string_view::npos) {
            setting(token, text.substr(0, equals), text.substr(equals + 1));
            return;
        }
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            lengthTicks_ = parseLength(text.substr(colon + 1), token.line);
        }
        const std::string_view name = text.substr(0, colon);
        if (name == "r") {
            advance(token.line);
            return;
        }
        std::optional<int> note = name == "x" ? std::optional<int>(drumNote_) : parseNoteName(name);
        if (!note) {
            throw Failure(token.line,
                          "\"" + token.text + "\" is neither a note, a rest nor a setting");
        }
        // Rests have already returned above, so a control block can use them to place its tempo
        // and volume events in time.
        if (block_.control) {
            throw Failure(token.line, "the control block holds no notes");
        }
        // The gate shortens only the sound; advance() still moves by the full length. A 1-tick
        // note at 90 percent comes to 0 and is raised to 1 tick.
        const long duration = std::max(1L, lengthTicks_ * gatePercent_ / 100);
        // The cap keeps the cast within 16 bits, because advance() checks the time only
        // afterwards.
        add(token.line, SopEvent::note(0, static_cast<uint8_t>(*note),
                                       static_cast<uint16_t>(std::min(duration, maxTick))));
        advance(token.line);
    }

    // One test keeps the two sets of keys apart: t and mv need the control block, and any other
    // key, even an unknown one, needs a track. g and drum only change the running state; the other
    // known keys add an event.
    void setting(const Token& token, std::string_view key, std::string_view value) {
        const int line = token.line;
        const bool controlKey = key == "t" || key == "mv";
        if (controlKey != block_.control) {
            throw Failure(line, "\"" + std::string(key) + "=\" does not belong in " +
                                    (block_.control ? "the control block" : "a track"));
        }
        if (key == "t") {
            add(line, SopEvent::tempo(
                          0, static_cast<uint8_t>(parseNumber(value, line, 1, 255, "the tempo"))));
        } else if (key == "mv") {
            add(line, SopEvent::masterVolume(0, static_cast<uint8_t>(parseNumber(
                                                    value, line, 0, 255, "the master volume"))));
        } else if (key == "i") {
            const long number = parseNumber(value, line, 0, maxInstruments - 1, "the instrument");
            // An instrument line may come after the track that uses it, because blocks are
            // compiled once the whole score is read.
            if (!defined_[number]) {
                throw Failure(line, "instrument " + std::string(value) + " is not defined");
            }
            add(line, SopEvent::instrument(0, static_cast<uint8_t>(number)));
        } else if (key == "v") {
            add(line, SopEvent::volume(
                          0, static_cast<uint8_t>(parseNumber(value, line, 0, 255, "the volume"))));
        } else if (key == "bend") {
            // The bend is signed in the score: -100..155 is stored as 0..255, and a bend of 0 as
            // 100.
            const long bend =
                parseNumber(value, line, -pitchValueOffset, 255 - pitchValueOffset, "the bend");
            add(line, SopEvent::pitch(0, static_cast<uint8_t>(bend + pitchValueOffset)));
        } else if (key == "pan") {
            const uint8_t pan = value == "L" ? panLeft : value == "C" ? panCentre : panRight;
            if (value != "L" && value != "C" && value != "R") {
                throw Failure(line, "pan is L, C or R, not \"" + std::string(value) + "\"");
            }
            add(line, SopEvent::pan(0, pan));
        } else if (key == "g") {
            gatePercent_ = parseNumber(value, line, 1, 100, "the gate");
        } else if (key == "drum") {
            const std::optional<int> note = parseNoteName(value);
            if (!note) {
                throw Failure(line, "drum=\"" + std::string(value) + "\" is not a note");
            }
            drumNote_ = static_cast<uint8_t>(*note);
        } else {
            throw Failure(line, "unknown setting \"" + std::string(key) + "=\"");
        }
    }

    // Takes beats or a fraction of beats and demands whole ticks, so that no rounding shifts the
    // notes that follow. At 48 ticks a beat, 1/3 gives 16 and 3/4 gives 36, but 1/5 is refused.
    long parseLength(std::string_view text, int line) {
        const std::size_t slash = text.find('/');
        const long beats = parseNumber(text.substr(0, slash), line, 0, maxTick, "the length");
        const long per = slash == std::string_view::npos
                             ? 1
                             : parseNumber(text.substr(slash + 1), line, 1, maxTick, "the length");
        if (beats * ticksPerBeat_ % per != 0) {
            throw Failure(
                line, "a length of " + std::string(text) + " beats is not a whole number of ticks");
        }
        return beats * ticksPerBeat_ / per;
    }

    // One event at the current time. The player applies at most one event of
    // each kind per track and tick, so a second one would never sound.
    void add(int line, const SopEvent& event) {
        // events_ is in tick order, so walking back until the tick differs sees every event at
        // this time. A volume and a note may share a tick, two volumes may not.
        for (auto it = events_.rbegin(); it != events_.rend() && it->tick == tick_; ++it) {
            if (it->event.type == event.type) {
                throw Failure(line, "two events of one kind at beat " + beatText(tick_) +
                                        "; the player would skip the second");
            }
        }
        events_.push_back({tick_, event});
    }

    // The only place where time moves, and never backwards, as a length cannot be negative. add()
    // and the deltas in compile() rely on that order. Tick 65535 itself is still allowed.
    void advance(int line) {
        tick_ += lengthTicks_;
        if (tick_ > maxTick) {
            throw Failure(line, "the block runs past tick 65535, which a song file cannot time");
        }
    }

    // Beats count from 0: at 48 ticks a beat, tick 60 reads "1 and 12/48".
    std::string beatText(long tick) const {
        std::string text = std::to_string(tick / ticksPerBeat_);
        if (const long rest = tick % ticksPerBeat_; rest != 0) {
            text += " and " + std::to_string(rest) + "/" + std::to_string(ticksPerBeat_);
        }
        return text;
    }

    const Block& block_;
    const int ticksPerBeat_;
    const int ticksPerBar_;
    const std::array<bool, maxInstruments>& defined_;
    long tick_ = 0;
    long lengthTicks_;
    long gatePercent_ = defaultGatePercent;
    uint8_t drumNote_ = defaultDrumNote;
    std::vector<TimedEvent> events_;
};

// 0 in either timing field means it was not given, which works because their lines accept 1..255.
// The title and percussive may be left out.
struct Header {
    std::string title;
    int percussive = 0;
    int ticksPerBeat = 0;
    int beatsPerMeasure = 0;
};

// What the lines of a score give before its blocks are compiled.
struct ScoreParts {
    Header header;
    std::array<std::optional<SopInstrument>, maxInstruments> instruments;
    std::array<bool, maxInstruments> defined{};
    std::map<int, Block> tracks;
    std::optional<Block> control;
    // Points into `control` or `tracks`; the nodes of a std::map do not move when others are
    // added, so it stays valid.
    Block* current = nullptr;  // the block that event lines go to
};

void expectCount(const std::vector<std::string>& tokens, std::size_t count, int lineNumber) {
    if (tokens.size() != count) {
        throw Failure(lineNumber, "\"" + tokens[0] + "\" takes " + std::to_string(count - 1) +
                                      " value" + (count == 2 ? "" : "s"));
    }
}

// A line of the header; false when its key names no header field.
bool readHeaderLine(const std::vector<std::string>& tokens, int lineNumber, Header& header) {
    // These keys are recognised wherever they stand, even among a block's event lines, and a
    // repeated one replaces the earlier value.
    const std::string& key = tokens[0];
    if (key == "title") {
        expectCount(tokens, 2, lineNumber);
        if (tokens[1].size() > maxTitleCharacters) {
            throw Failure(lineNumber, "the title has more than 30 characters");
        }
        header.title = tokens[1];
    } else if (key == "percussive") {
        expectCount(tokens, 2, lineNumber);
        header.percussive =
            static_cast<int>(parseNumber(tokens[1], lineNumber, 0, 1, "percussive"));
    } else if (key == "ticks_per_beat") {
        expectCount(tokens, 2, lineNumber);
        header.ticksPerBeat =
            static_cast<int>(parseNumber(tokens[1], lineNumber, 1, 255, "ticks_per_beat"));
    } else if (key == "beats_per_measure") {
        expectCount(tokens, 2, lineNumber);
        header.beatsPerMeasure =
            static_cast<int>(parseNumber(tokens[1], lineNumber, 1, 255, "beats_per_measure"));
    } else {
        return false;
    }
    return true;
}

// "instrument NUMBER NAME" and its eleven FM bytes in hex.
void readInstrument(const std::vector<std::string>& tokens, int lineNumber, ScoreParts& parts) {
    expectCount(tokens, 3 + sopInstrumentFmBytes, lineNumber);
    const long number =
        parseNumber(tokens[1], lineNumber, 0, maxInstruments - 1, "the instrument number");
    if (parts.defined[number]) {
        throw Failure(lineNumber, "instrument " + tokens[1] + " is defined twice");
    }
    if (tokens[2].size() > maxNameCharacters) {
        throw Failure(lineNumber, "an instrument name has at most 19 characters");
    }
    std::array<uint8_t, sopInstrumentFmBytes> fm{};
    for (int i = 0; i < sopInstrumentFmBytes; ++i) {
        fm[i] =
            static_cast<uint8_t>(parseNumber(tokens[3 + i], lineNumber, 0, 255, "an FM byte", 16));
    }
    parts.instruments[number] = SopInstrument::withFm(tokens[2], fm);
    parts.defined[number] = true;
}

// A "control" or "track" line, which the event lines after it go to; false
// for any other key.
bool openBlock(const std::vector<std::string>& tokens, int lineNumber, ScoreParts& parts) {
    const std::string& key = tokens[0];
    if (key == "control") {
        expectCount(tokens, 1, lineNumber);
        if (parts.control) {
            throw Failure(lineNumber, "there is one control block");
        }
        parts.control = Block{lineNumber, true, {}};
        parts.current = &*parts.control;
        return true;
    }
    if (key == "track") {
        if (tokens.size() != 2 && tokens.size() != 3) {
            throw Failure(lineNumber, "\"track\" takes a number and an optional name");
        }
        const int number =
            static_cast<int>(parseNumber(tokens[1], lineNumber, 0, maxTracks - 1, "the track"));
        if (parts.tracks.count(number) != 0) {
            throw Failure(lineNumber, "track " + tokens[1] + " is written twice");
        }
        // The address is that of the block in the map, so event lines land there. The track's
        // optional name is not kept.
        parts.current = &(parts.tracks[number] = Block{lineNumber, false, {}});
        return true;
    }
    return false;
}

// Reads every line of the score into `parts`: the header and instruments
// now, the tokens of each block for its compiler.
void readScore(std::string_view text, ScoreParts& parts) {
    int lineNumber = 0;
    std::size_t start = 0;
    // Equality lets the piece after a final newline, or an empty text, count as one empty line.
    // start then becomes end + 1, past the size, and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++lineNumber;
        const std::vector<std::string> tokens =
            splitLine(text.substr(start, end - start), lineNumber);
        start = end + 1;
        // The test for no tokens must come first, since both readers look at tokens[0]. Each
        // returns true once it has used the line.
        if (tokens.empty() || readHeaderLine(tokens, lineNumber, parts.header) ||
            openBlock(tokens, lineNumber, parts)) {
            continue;
        }
        if (tokens[0] == "instrument") {
            readInstrument(tokens, lineNumber, parts);
        } else if (parts.current == nullptr) {
            throw Failure(lineNumber, "\"" + tokens[0] + "\" before any track or control block");
        } else {
            for (const std::string& token : tokens) {
                parts.current->tokens.push_back({lineNumber, token});
            }
        }
    }
    // Tested after the last line because the two may stand anywhere. A 0 left here would make the
    // bar length 0, and apply() divides by it.
    if (parts.header.ticksPerBeat == 0 || parts.header.beatsPerMeasure == 0) {
        throw Failure(lineNumber, "the score needs ticks_per_beat and beats_per_measure");
    }
}

// The song from what the lines gave: the header, the instruments up to the
// highest defined (a gap is an empty one), every track up to the highest
// written (a gap is an empty track), and the control track.
void buildSong(const ScoreParts& parts, SopBuilder& song) {
    const Header& header = parts.header;
    song.title(header.title)
        .percussive(static_cast<uint8_t>(header.percussive))
        .ticksPerBeat(static_cast<uint8_t>(header.ticksPerBeat))
        .beatsPerMeasure(static_cast<uint8_t>(header.beatsPerMeasure));
    const int ticksPerBar = header.ticksPerBeat * header.beatsPerMeasure;
    // Searching from the back finds the highest defined number, and base() points one past it:
    // with 0 and 5 defined the count is 6. With none defined it is 0.
    const int instrumentCount =
        static_cast<int>(std::find(parts.defined.rbegin(), parts.defined.rend(), true).base() -
                         parts.defined.begin());
    for (int i = 0; i < instrumentCount; ++i) {
        song.addInstrument(parts.instruments[i].value_or(SopInstrument::withFm("", {})));
    }
    // The map is sorted by number, so its last key is the highest: tracks 0 and 3 make four
    // tracks.
    const int trackCount = parts.tracks.empty() ? 0 : parts.tracks.rbegin()->first + 1;
    for (int t = 0; t < trackCount; ++t) {
        auto it = parts.tracks.find(t);
        if (it == parts.tracks.end()) {
            song.addTrack(SopTrack{});
            continue;
        }
        BlockCompiler compiler(it->second, header.ticksPerBeat, ticksPerBar, parts.defined);
        song.addTrack(SopTrack(compiler.compile()));
    }
    if (parts.control) {
        BlockCompiler compiler(*parts.control, header.ticksPerBeat, ticksPerBar, parts.defined);
        song.controlTrack(SopTrack(compiler.compile()));
    }
}

void compileInto(std::string_view text, SopBuilder& song) {
    ScoreParts parts;
    readScore(text, parts);
    buildSong(parts, song);
}

}  // namespace

// `ok` is set only after the whole song is built. Tracks are added one by one, so after a Failure
// the song may hold part of the score and should be used only when `ok` is true.
ScoreResult compileScore(std::string_view text) {
    ScoreResult result;
    try {
        compileInto(text, result.song);
        result.ok = true;
    } catch (const Failure& failure) {
        result.error = failure.text();
    }
    return result;
}

}  // namespace fmdeck
