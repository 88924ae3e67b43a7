// Entry points of the deferred renderer's later stages that are not built
// yet. Each does nothing, so a frame runs its jobs in order and simply skips
// that stage; a stage that lands removes its block here.
#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::Fwd {

// ---- Shadow maps: shadow-list lights are lit unshadowed until they land ----
void DeferredRenderer::RenderLightShadow(LightEntry&, RenderContext&, RenderManager*) {}
// ---- end of the shadow maps block ----

} // namespace Halvenmark::Fwd
