#include "Fwd/Deformers/MorphNode.h"

#include "Fwd/Objects/Morph.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

bool MorphNode::HasNonZeroWeight() const
{
    for (const Target& target : m_targets)
        if (target.m_morph && target.m_weight != 0.0f)
            return true;
    return false;
}

void MorphNode::Apply(RenderContext& ctx, D3D11::StructuredBuffer* positions, uint32_t pointCount,
                      BaseShader& shader) const
{
    if (!positions)
        return;
    for (const Target& target : m_targets)
    {
        if (!target.m_morph || target.m_weight == 0.0f || !target.m_morph->GetDeltaBuffer())
            continue;
        shader.SetStructuredBufferParam("MORPHPOINTBUFFER", target.m_morph->GetDeltaBuffer());
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", positions);
        shader.SetUIntParam("POINTCOUNT", pointCount);
        shader.SetFloatParam("MORPHWEIGHT", target.m_weight);
        shader.DispatchTechnique(ctx, "ApplyMorph", pointCount);
    }
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
