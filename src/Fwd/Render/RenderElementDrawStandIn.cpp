#include "Fwd/Particles/ParticleGPURenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"

namespace Halvenmark::Fwd {

// Until the element draws arrive, an element gives its state back to the
// context and a particle element lets its node draw.

void MeshRenderElement::Draw(RenderContext& ctx, RenderManager* renderManager, int32_t)
{
    RestoreState(ctx, renderManager);
}

void EffectRenderElement::Draw(RenderContext& ctx, RenderManager* renderManager, int32_t)
{
    RestoreState(ctx, renderManager);
}

void GPUParticleRenderElement::Draw(RenderContext& ctx, RenderManager*, int32_t passKind)
{
    if (m_renderNode)
        m_renderNode->Render(ctx, passKind);
}

} // namespace Halvenmark::Fwd
