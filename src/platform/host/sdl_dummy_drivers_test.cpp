// The test program never opens a real window or sound device: SDL gets its
// dummy drivers unless the environment already names others.
#include <cstdlib>

namespace {

const bool sdl_dummy_drivers = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
