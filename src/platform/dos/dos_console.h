// The console's standard output, where the player writes its few lines of
// text: the loader's complaint about a corrupt file and the exit text.
//
// By default it is the process's standard output. The shell may send it
// elsewhere while a text screen covers the terminal (and show it later), and
// a test sends it into a string stream to read what was written.
//
// Used from the foreground only.
#pragma once

#include <ostream>
#include <string_view>

namespace fmdeck {

class DosConsole {
public:
    // Writes to the process's standard output.
    DosConsole();
    // Writes to `out`, which must outlive the console (or be replaced first).
    explicit DosConsole(std::ostream& out) : out_(&out) {}

    // Writes the text as it stands and flushes it, so that it is shown at once
    // and in order with whatever else the process prints.
    void write_text(std::string_view text);

    // From now on the text goes to `out`.
    void redirect(std::ostream& out) { out_ = &out; }

private:
    std::ostream* out_;
};

}  // namespace fmdeck
