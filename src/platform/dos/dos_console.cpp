/*
 * Writes text unformatted to a stream it does not own, std::cout by default, flushing each time.
 */
#include "platform/dos/dos_console.h"

#include <iostream>

namespace fmdeck {

DosConsole::DosConsole() : out_(&std::cout) {}

void DosConsole::write_text(std::string_view text) {
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
    out_->flush();
}

}  // namespace fmdeck
