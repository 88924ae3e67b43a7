#pragma once

#include <cstdint>
#include <functional>

#include "Core/Math/Matrix.h"
#include "Fwd/ForwardDeclarations.h"
#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::Core {
class BaseNode;
}

namespace Halvenmark::Fwd {

// The camera views a particle renderer draws, at least one. With several
// views each view's view and projection matrices and its viewport are set
// before it is drawn: a multi-camera's views are whole view matrices, other
// cameras' are offsets after the context's view. The context's matrices
// and the viewport come back when the object goes.
class ParticleRenderViews
{
public:
    explicit ParticleRenderViews(RenderContext& ctx);
    ~ParticleRenderViews();
    ParticleRenderViews(const ParticleRenderViews&) = delete;
    ParticleRenderViews& operator=(const ParticleRenderViews&) = delete;

    int32_t GetCount() const { return m_count > 1 ? m_count : 1; }
    bool IsMultiView() const { return m_count > 1; }
    // Two eyes of a head-mounted camera, culled together.
    bool IsEyePair() const;
    // Sets view `index`'s matrices and viewport (nothing with one view).
    void Apply(int32_t index);
    // The projection view `index` is drawn with.
    Core::Matrix GetProjection(int32_t index) const;
    // The camera's per-node test for the view; true without a camera.
    bool IsVisible(const Core::BaseNode* node, int32_t index) const;

private:
    RenderContext& m_ctx;
    int32_t m_count = 0;
    Core::Matrix m_savedView;
    Core::Matrix m_savedProjection;
    Platform::Gpu::Viewport m_savedViewport{};
    uint32_t m_savedViewportCount = 0;
};

// Runs `draw` once per view of the context, each view applied first.
void ForEachParticleView(RenderContext& ctx, const std::function<void(int32_t view)>& draw);

} // namespace Halvenmark::Fwd
