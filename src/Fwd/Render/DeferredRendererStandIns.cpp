// Entry points of the deferred renderer's later stages that are not built
// yet. Each does nothing, so a frame runs its jobs in order and simply skips
// that stage; a stage that lands removes its block here.
#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::Fwd {


} // namespace Halvenmark::Fwd
