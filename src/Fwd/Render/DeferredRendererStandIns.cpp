// Entry points of the deferred renderer's later stages that are not built
// yet. Each does nothing, so a frame runs its jobs in order and simply skips
// that stage; a stage that lands removes its block here.
#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::Fwd {

// ---- Order-independent transparency ----
void DeferredRenderer::ResolveAlphaOIT(RenderContext&, RenderManager*) {}
void DeferredRenderer::GenerateOITOffsetCountTexture(RenderContext&, RenderManager*) {}
void DeferredRenderer::SortOITSamples(RenderContext&, RenderLayer*) {}
// ---- end of the transparency block ----

} // namespace Halvenmark::Fwd
