#include "platform/host/terminfo.h"

#include <string>

// Last: the header names every capability as a macro.
#include <curses.h>
#include <term.h>

namespace fmdeck {

namespace {

// Longer names ncurses refuses; the check keeps a path out of its search.
constexpr size_t longest_name = 256;

bool has_string(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

}  // namespace

std::optional<TerminfoFacts> read_terminfo(std::string_view term) {
    if (term.empty() || term.size() > longest_name || term.find('/') != std::string_view::npos ||
        term.find('\0') != std::string_view::npos || term == "." || term == "..") {
        return std::nullopt;
    }
    const std::string name(term);
    int error = 0;
    // Not on any terminal of ours: the entry alone is wanted, not the size
    // or the modes of one.
    if (setupterm(name.c_str(), -1, &error) != OK) {
        return std::nullopt;
    }
    TerminfoFacts facts;
    const int colours = tigetnum("colors");
    facts.colours = colours >= 0 ? colours : -1;
    // RGB may be a flag, a number (bits per colour) or a string.
    facts.direct_colour =
        tigetflag("RGB") > 0 || tigetflag("Tc") > 0 || tigetnum("RGB") > 0 || has_string("RGB");
    facts.reverse = has_string("rev");
    facts.bold = has_string("bold");
    del_curterm(cur_term);
    return facts;
}

}  // namespace fmdeck
