#pragma once

#include <cstdint>

#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// Stand-in of the deformer that writes reveal times into the deformed
// positions: it marks the render context as holding generated reveal
// times, which the material elements of the deformed object copy, and
// leaves the buffers as they are until the family's own work completes it.
class FertilizerTimeGeneratorDeformerNode : public BaseObjectDeformerNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2393;
    uint32_t GetNodeTypeId() const override { return BaseObjectDeformerNode::GetNodeTypeId() * m_nodeTypeId; }

    DeformBufferSet DeformObject(RenderContext& ctx, const DeformBufferSet& buffers) override
    {
        ctx.m_objectDeformContext.m_useFertilizer = 1;
        return buffers;
    }
};

} // namespace Halvenmark::Fwd
