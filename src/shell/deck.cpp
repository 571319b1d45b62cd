#include "shell/deck.h"

namespace fmdeck {

Deck::Deck(std::ostream& consoleOut) : console(consoleOut) {
    control.resetSongState();
}

}  // namespace fmdeck
