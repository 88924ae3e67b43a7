/*
 * Keeps a voxel generator in step with the object linked to the node. A submission resolves the
 * link to a render layer and tests it, with the grid size, against the last build; on a difference
 * the old generator is released and a new one runs at once on the submission's render context, not
 * as a queued job. The mesher, its table and the two geometries are made once in the constructor
 * and live as long as the node.
 */
#include "Fwd/GlobalIllumination/VoxelGeometryNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/VoxelGenerator.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

VoxelGeometryNode::VoxelGeometryNode()
    : m_marchingCubes(std::make_unique<MarchingCubes>())
    , m_triangleTableTexture(m_marchingCubes->GetLookupTexture(MarchingCubes::kTriangleEdgeLookup))
    , m_emptyGeometry(CreateStreamlessGeometry(GeometryTopology::kTriangleList))
{
    m_objectInput.AddAllowedNodeType(kObjectPrime);
    // Without a device the box stays null.
    if (D3D11::GpuDevice())
        m_boxGeometry = Core::Ref<BaseGeometry>(CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f),
                                                Core::AdoptRef);
}

VoxelGeometryNode::~VoxelGeometryNode()
{
    m_emptyGeometry.Reset();
    m_boxGeometry.Reset();
    if (m_generator)
        m_generator->Release();
    m_generator.reset();
    m_triangleTableTexture.Reset();
    m_marchingCubes.reset();
}

int32_t VoxelGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

HalvenmarkResource::ObjectLayer* VoxelGeometryNode::GetLinkedRenderObject() const
{
    auto* object = AsKind<ObjectNode>(m_objectInput.GetNode(0));
    return object ? object->GetRenderLayer() : nullptr;
}

bool VoxelGeometryNode::NeedsRebuild(const HalvenmarkResource::ObjectLayer* renderObject) const
{
    if (renderObject != m_lastRenderObject)
        return true;
    // A null generator means nothing was linked at the last build, so a grid change alone then
    // starts nothing. The height is tested against the width because Generate is passed the width
    // for both.
    return m_generator && (m_generator->m_width != m_gridWidth || m_generator->m_height != m_gridWidth ||
                           m_generator->m_depth != m_gridDepth);
}

void VoxelGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager*)
{
    HalvenmarkResource::ObjectLayer* renderObject = GetLinkedRenderObject();
    if (!NeedsRebuild(renderObject))
        return;
    if (m_generator)
        m_generator->Release();
    m_generator.reset();
    if (renderObject)
    {
        m_generator = std::make_unique<VoxelGenerator>();
        m_generator->Generate(static_cast<RenderContext&>(sceneCtx), renderObject, m_gridWidth, m_gridWidth,
                              m_gridDepth, kMargin);
        ++m_buildCount;
    }
    // Stored even when null, so an unlinked node stops here once and later submissions return
    // early.
    m_lastRenderObject = renderObject;
}

} // namespace Halvenmark::Fwd
