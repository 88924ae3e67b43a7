/*
 * Builds the two geometries and exposes the light input; the screen triangle is made only when a
 * device exists, while the empty geometry is always requested.
 */
#include "Fwd/GlobalIllumination/VoxelShadowRendererNode.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"

namespace Halvenmark::Fwd {

VoxelShadowRendererNode::VoxelShadowRendererNode()
    : m_emptyGeometry(CreateStreamlessGeometry(GeometryTopology::kTriangleList))
{
    m_lightInput.AddAllowedNodeType(kLightPrime);
    if (D3D11::GpuDevice())
        m_fullScreenTriangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
}

VoxelShadowRendererNode::~VoxelShadowRendererNode() = default;

int32_t VoxelShadowRendererNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightInput);
    // The light input comes first, and the base class fills what capacity is left after it.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

} // namespace Halvenmark::Fwd
