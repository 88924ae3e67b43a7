/*
 * Helpers without state of their own for the glow family: one turns linked objects into a bit mask
 * for the shader, one finds the target cache, and one wraps a draw in a push and pop of its
 * target.
 */
#include "Fwd/PostProcess/Glow/GlowPasses.h"

#include "Core/System/NodeInput.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::GlowPasses {

uint32_t AffectingObjectMask(const Core::NodeInput& objects, const RenderManager* renderManager)
{
    if (objects.GetNumNodes() == 0)
        return kAllObjects;
    // Links without a render manager, or without a matching element, give 0, which is the opposite
    // of the all-ones result for no links.
    uint32_t mask = 0;
    if (!renderManager)
        return mask;
    for (int32_t c = 0; c < objects.GetNumNodes(); ++c)
    {
        const Core::BaseNode* linked = objects.GetNode(c);
        if (!linked)
            continue;
        for (const RenderElement* element : renderManager->m_elements)
        {
            const int32_t index = element ? element->GetObjectIndex() : -1;
            if (index < 0 || index >= kMaxObjectIndex)
                continue;
            // Indices fold onto 32 bits, so index 37 sets bit 5, the same bit as index 5, and the
            // shader can't tell the two apart.
            if (element->BelongsToNode(linked))
                mask |= 1u << (uint32_t(index) % 32u);
        }
    }
    return mask;
}

D3D11::RenderTargetCache* CacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

bool DrawInto(BaseShader& shader, RenderContext& ctx, BaseGeometry* geometry, D3D11::ShaderTechnique* technique,
              D3D11::RenderTarget* target)
{
    RenderServices* services = ctx.Services();
    if (!services || !geometry || !technique || !target)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    // A failed push returns before the pop, which keeps the stack balanced; a failed draw still
    // pops.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return false;
    shader.SetTechnique(technique);
    const bool drawn = geometry->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    return drawn;
}

} // namespace Halvenmark::Fwd::GlowPasses
