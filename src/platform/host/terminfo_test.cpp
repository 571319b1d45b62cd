/*
 * Checks the terminfo reader mostly on entries built byte by byte in memory, so those checks need
 * no files of the host. compiled_entry lays out the header, names, flags and numbers in either
 * number width, then an optional extended block, with the small helpers appending to the same
 * string. One test compares the facts of whole entries, another feeds in cut or altered entries
 * and names that must be refused, and the last looks up a real entry, skipping where there is
 * none.
 */
#include "platform/host/terminfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fmdeck {
namespace {

// A compiled terminfo entry made in code: the standard numbers up to
// "colors", and extended capabilities of each kind.
struct Extended {
    char kind;  // 'b' boolean, 'n' number, 's' string
    std::string name;
    int value = 1;  // booleans and numbers
    std::string text = "";
};

// Appends the low 16 bits, low byte first whatever the host's byte order. An absent number, -1,
// becomes FF FF.
void put16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

// The wide form is two 16-bit halves, low half first: 0x1000000 gives 00 00 00 01, and -1 gives
// four FF bytes. The narrow form drops everything above 16 bits.
void put_number(std::string& out, int value, bool wide) {
    put16(out, value & 0xFFFF);
    if (wide) {
        put16(out, value >> 16 & 0xFFFF);
    }
}

// Evenness is counted from the start of the entry, so `out` must hold all of it from the magic
// number on.
void align(std::string& out) {
    if (out.size() % 2 != 0) {
        out += '\0';
    }
}

std::string compiled_entry(bool wide, int colours, const std::vector<Extended>& extended) {
    std::string out;
    const std::string names = "test|a test terminal";
    put16(out, wide ? 01036 : 0432);
    put16(out, static_cast<int>(names.size() + 1));
    put16(out, 1);   // booleans
    put16(out, 14);  // numbers, up to "colors"
    put16(out, 0);   // strings
    put16(out, 0);   // string table
    out += names + '\0';
    out += '\1';
    // The 12-byte header, 21 bytes of names and one flag end at 34, so no padding is added now; a
    // name one character longer would need it.
    align(out);
    for (int i = 0; i < 14; ++i) {
        // "colors" has index 13. The numbers before it are marked absent, so a reader that takes a
        // neighbouring one gets -1 instead of the expected count.
        put_number(out, i == 13 ? colours : -1, wide);
    }
    if (extended.empty()) {
        return out;
    }
    align(out);
    std::vector<const Extended*> bools, numbers, strings;
    for (const Extended& e : extended) {
        (e.kind == 'b' ? bools : e.kind == 'n' ? numbers : strings).push_back(&e);
    }
    std::string values, name_table;
    std::vector<int> value_offsets, name_offsets;
    for (const Extended* e : strings) {
        value_offsets.push_back(static_cast<int>(values.size()));
        values += e->text + '\0';
    }
    // Names follow the order of the capabilities in the block, not that of the caller's list, and
    // their offsets count from the end of the values. For XM and RGB as strings the name offsets
    // are 0 and 3, while the value offsets are 0 and 9.
    for (const auto* group : {&bools, &numbers, &strings}) {
        for (const Extended* e : *group) {
            name_offsets.push_back(static_cast<int>(name_table.size()));
            name_table += e->name + '\0';
        }
    }
    put16(out, static_cast<int>(bools.size()));
    put16(out, static_cast<int>(numbers.size()));
    put16(out, static_cast<int>(strings.size()));
    // A string needs two offsets, for its value and its name; a boolean or number needs only the
    // one for its name.
    put16(out, static_cast<int>(strings.size() + extended.size()));
    put16(out, static_cast<int>(values.size() + name_table.size()));
    for (const Extended* e : bools) {
        out += static_cast<char>(e->value);
    }
    align(out);
    for (const Extended* e : numbers) {
        put_number(out, e->value, wide);
    }
    for (const int offset : value_offsets) {
        put16(out, offset);
    }
    for (const int offset : name_offsets) {
        put16(out, offset);
    }
    return out + values + name_table;
}

TEST(Terminfo, ReadsColoursAndDirectColourOfBothFormats) {
    struct Case {
        const char* what;
        std::string entry;
        int colours;
        bool direct;
    };
    const Case cases[] = {
        {"256 colours, nothing extended", compiled_entry(false, 256, {}), 256, false},
        {"no colours", compiled_entry(false, -1, {}), -1, false},
        {"tmux's Tc flag", compiled_entry(false, 256, {{'b', "AX"}, {'b', "Tc"}}), 256, true},
        {"Tc switched off", compiled_entry(false, 256, {{'b', "Tc", 0}}), 256, false},
        {"RGB as a number, 32-bit numbers", compiled_entry(true, 0x1000000, {{'n', "RGB", 8}}),
         0x1000000, true},
        {"RGB as a string after another string",
         compiled_entry(true, 256, {{'s', "XM", 0, "\x1b[?1006h"}, {'s', "RGB", 0, "8/8/8"}}), 256,
         true},
        {"only other capabilities", compiled_entry(false, 8, {{'b', "XT"}, {'n', "U8", 1}}), 8,
         false},
    };
    for (const Case& c : cases) {
        const auto facts = parse_terminfo(c.entry);
        ASSERT_TRUE(facts.has_value()) << c.what;
        EXPECT_EQ(facts->colours, c.colours) << c.what;
        EXPECT_EQ(facts->direct_colour, c.direct) << c.what;
    }
}

// Cut anywhere, or with a bad magic number, an entry gives no facts or the
// facts of its whole standard part, and nothing is read past its end.
TEST(Terminfo, CutOrBrokenEntriesAreSafe) {
    const std::string entry =
        compiled_entry(true, 256, {{'b', "Tc"}, {'s', "XM", 0, "x"}, {'n', "RGB", 8}});
    // Only the colours are compared, because a cut in the extended block may or may not cost the
    // direct colour flag.
    for (size_t length = 0; length < entry.size(); ++length) {
        const auto facts = parse_terminfo(entry.substr(0, length));
        if (facts) {
            EXPECT_EQ(facts->colours, 256) << "cut at " << length;
        }
    }
    std::string bad = entry;
    bad[0] = 0x1F;
    EXPECT_FALSE(parse_terminfo(bad).has_value());
    EXPECT_FALSE(read_terminfo("../../etc/passwd").has_value());
    EXPECT_FALSE(read_terminfo("").has_value());
}

TEST(Terminfo, FindsTheSystemsEntries) {
    const auto xterm = read_terminfo("xterm-256color");
    if (!xterm) {
        GTEST_SKIP() << "no terminfo entry for xterm-256color on this system";
    }
    EXPECT_EQ(xterm->colours, 256);
    EXPECT_FALSE(xterm->direct_colour);
}

}  // namespace
}  // namespace fmdeck
