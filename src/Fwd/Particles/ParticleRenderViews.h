#pragma once

#include <cstdint>
#include <functional>

namespace Halvenmark::Fwd {

class RenderContext;

// Runs `draw` once per camera view of the context, at least once. With
// several views each view's view and projection matrices and its viewport
// are set first; the context's matrices and the viewport are restored after.
void ForEachParticleView(RenderContext& ctx, const std::function<void(int32_t view)>& draw);

} // namespace Halvenmark::Fwd
