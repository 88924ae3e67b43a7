#include <cstdlib>

namespace {

// Sound goes to SDL's dummy driver: tests never open a real audio device,
// and the players they start inherit the setting.
const bool s_dummyAudio = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

} // namespace
