/*
 * Holds the placement and scheduling steps that volume-computing meshing nodes share.
 * GridTransform combines UnitGridToCube and RowScale into a world-to-grid matrix, while
 * PrepareShifted and EnsureIndirectDispatch ready a linked graph and an indirect dispatch. No
 * state is kept between calls; whatever lasts belongs to the caller.
 */
#include "Fwd/Meshing/MeshingVolumeSupport.h"

#include <cmath>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd::MeshingVolumeSupport {

Core::Matrix UnitGridToCube()
{
    Core::Matrix s;
    Core::MatrixScaling(s, 2.0f, 2.0f, 2.0f);
    // Row 3 is the translation for row vectors: 0 goes to -1, 0.5 to 0 and 1 to 1.
    s.m[3][0] = s.m[3][1] = s.m[3][2] = -1.0f;
    return s;
}

void GridTransform(const Core::Matrix& placement, const Core::Matrix& parent, Core::Matrix& worldToGrid,
                   float& scale)
{
    // Taken from the placement alone; the parent's scale enters worldToGrid but not this number.
    scale = RowScale(placement);
    const Core::Matrix gridToWorld = UnitGridToCube() * placement * parent;
    worldToGrid.Invert(gridToWorld, false);
}

float RowScale(const Core::Matrix& m)
{
    const Core::Vector3 row = m.GetRow3(0);
    return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
}

bool TakesPart(const Scenegraph::BaseNode& node, float sceneTime)
{
    return node.HasActiveFlag() && Scenegraph::IsInWindowAt(node, sceneTime);
}

void PrepareShifted(MeshingBaseNode& node, const Scenegraph::BaseNode& owner, RenderContext& ctx,
                    const Core::Matrix& gridTransform, int32_t width, int32_t height, int32_t depth,
                    int32_t outputPotentials, int32_t centredGrid)
{
    // With the owner starting at 100 and the node at 60, the node sees a time 40 units later.
    const float saved = ctx.m_time;
    ctx.m_time += (float(owner.m_startTime) - float(node.m_startTime)) * Scenegraph::kSecondsPerTimeUnit;
    node.PrepareGPUData(ctx, gridTransform, width, height, depth, outputPotentials, centredGrid);
    ctx.m_time = saved;
}

bool EnsureIndirectDispatch(const D3D11::DrawIndirectArgumentBuffer* arguments,
                            Core::Ref<D3D11::GenerateDrawCall>& generator, Core::Ref<D3D11::RawBuffer>& countStaging)
{
    if (!arguments)
        return false;
    if (!generator)
        generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!countStaging)
    {
        // Stored only once Create succeeds, so a failure leaves countStaging empty and the next
        // call tries again.
        auto staging = Core::MakeRefAdopted(new D3D11::RawBuffer());
        if (!staging->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
            return false;
        countStaging = std::move(staging);
    }
    return true;
}

} // namespace Halvenmark::Fwd::MeshingVolumeSupport
