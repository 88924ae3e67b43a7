#include <cstdlib>

namespace {

// Every test executable opens its windows on SDL's off-screen driver, so that
// running tests on a developer's desktop puts no window on it; a test that
// needs a real window system names its driver in SDL_VIDEODRIVER itself.
const bool s_offscreenWindows = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

} // namespace
