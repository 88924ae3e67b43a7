#include "Fwd/Inputs/ObjectNodeInput.h"

#include <algorithm>

#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Geometry/BlockGridGeometryNode.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/Geometry/GraphGeometryNode.h"
#include "Fwd/Geometry/LineGeometryNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/GeometryII/CombineGeometryNode.h"
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

// What the kind of a source brings besides its buffers.
struct ResolvedSource
{
    Scenegraph::BaseNode* m_node = nullptr;
    const GeometryBuffers* m_geometry = nullptr;
    const Mesh* m_mesh = nullptr;
    Primitive3DNode* m_shape = nullptr;
    CombineGeometryNode* m_combined = nullptr;
    KinectMeshNode* m_kinect = nullptr;
    bool m_isObject = false;
};

// The Kinect mesh and the block grid share one deformer step.
void RunSharedGridDeformerPass(DeformedGeometryNode& node, RenderContext& ctx)
{
    node.RunDeformerPass(ctx);
}

// Finds the kind, checks for geometry and brings in the source's own
// deformation when asked. False for kinds without geometry.
bool PrepareSource(Core::BaseNode* node, RenderContext& ctx, bool withDeformers, ResolvedSource& out)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    auto keepsDeformContext = [&](auto* source) {
        if (!source->HasGeometry())
            return false;
        deform.Reset();
        if (withDeformers)
            deform.CopyFrom(source->m_deformContext);
        out.m_node = source;
        out.m_geometry = &source->m_geometry;
        return true;
    };
    auto runsDeformerPass = [&](DeformedGeometryNode* source, bool sharedStep) {
        if (!source->HasGeometry())
            return false;
        deform.Reset();
        if (withDeformers)
        {
            if (sharedStep)
                RunSharedGridDeformerPass(*source, ctx);
            else
                source->RunDeformerPass(ctx);
        }
        out.m_node = source;
        out.m_geometry = &source->m_geometry;
        return true;
    };

    if (auto* object = AsKind<ObjectNode>(node))
    {
        // The shown layer as it is now: its GPU data made when missing.
        if (!object->PublishGeometry())
            return false;
        out.m_isObject = true;
        out.m_mesh = object->m_mesh;
        return keepsDeformContext(object);
    }
    if (auto* shape = AsKind<Primitive3DNode>(node))
    {
        // The shape's buffers as its last draw left them (deformed, when it
        // has deformers), else its own.
        if (!shape->HasGeometry())
            return false;
        deform.Reset();
        if (withDeformers)
            deform.CopyFrom(shape->m_geometryBindings);
        out.m_node = shape;
        out.m_geometry = &shape->m_geometry;
        out.m_shape = shape;
        return true;
    }
    if (auto* combined = AsKind<CombineGeometryNode>(node))
    {
        // The mesh its last job combined, with the bindings its elements
        // were drawn with when the caller asks for the deformed one.
        if (!combined->HasGeometry())
            return false;
        deform.Reset();
        if (withDeformers)
            deform.CopyFrom(combined->m_geometryBindings);
        out.m_node = combined;
        out.m_geometry = &combined->m_handOver;
        out.m_combined = combined;
        return true;
    }
    if (auto* text = AsKind<TextNode>(node))
    {
        if (!text->HasGeometry())
            return false;
        deform.Reset();
        if (withDeformers)
            text->RunDeformerPass(ctx);
        out.m_node = text;
        out.m_geometry = &text->m_geometry;
        return true;
    }
    if (auto* graph = AsKind<GraphGeometryNode>(node))
        return runsDeformerPass(graph, false);
    if (auto* face = AsKind<FacialTrackingGeometryNode>(node))
        return runsDeformerPass(face, false);
    if (auto* kinect = AsKind<KinectMeshNode>(node))
    {
        out.m_kinect = kinect;
        return runsDeformerPass(kinect, true);
    }
    if (auto* extruded = AsKind<ExtrudedSplineGeometryNode>(node))
        return runsDeformerPass(extruded, false);
    // Only inputs that draw line lists accept these.
    if (auto* lines = AsKind<LineGeometryNode>(node))
        return runsDeformerPass(lines, false);
    if (auto* meshing = AsKind<MeshingMeshGeneratorNode>(node))
    {
        // Generated buffers only: before the first generation the node
        // hands on nothing. The other roots of its prime never reach here.
        const GeometryBuffers* generated = meshing->DescribeGeometry();
        if (!generated)
            return false;
        deform.Reset();
        out.m_node = meshing;
        out.m_geometry = generated;
        return true;
    }
    if (auto* grid = AsKind<BlockGridGeometryNode>(node))
        return runsDeformerPass(grid, true);
    return false;
}

// What a Shape 3D node hands over besides its buffers: the counts and bounds
// of its own mesh and its authored topology.
void ReadShape(Primitive3DNode& shape, ObjectGeometryDesc& out)
{
    if (shape.m_positionBuffer)
    {
        float bounds[6];
        shape.GetLocalBounds(bounds);
        out.m_bounds = Core::BoundingBox(Core::Vector3(bounds[0], bounds[1], bounds[2]),
                                         Core::Vector3(bounds[3], bounds[4], bounds[5]));
        out.m_vertexCount = shape.m_vertexCount;
        out.m_triangleCount = shape.m_remapIndexBuffer ? shape.m_remapIndexBuffer->m_elementCount / 3 : 0;
    }
    out.m_polygonCount = shape.m_polygonCount;
    out.m_edgeCount = static_cast<uint32_t>(shape.GetWingedEdges().size());
    out.m_polygonListBuffer = shape.m_polygonListBuffer.Get();
    out.m_polygonIndexBuffer = shape.m_polygonIndexBuffer.Get();
    out.m_wingedEdgeBuffer = shape.m_wingedEdgeBuffer.Get();
    out.m_vertexCountBuffer = shape.m_vertexCountBuffer.Get();
    out.m_triangleCountBuffer = shape.m_triangleCountBuffer.Get();
    out.m_polygonCountBuffer = shape.m_polygonCountBuffer.Get();
}

// What a combine node hands over besides its buffers: its counts (the
// triangle capacity stands for the triangle count) and its mesh's lists.
void ReadCombined(const CombineGeometryNode& combined, ObjectGeometryDesc& out)
{
    out.m_polygonCount = combined.GetGeometry() ? combined.GetGeometry()->m_primitiveCount : 0;
    out.m_edgeCount = combined.GetLineGeometry() ? combined.GetLineGeometry()->m_primitiveCount : 0;
    out.m_polygonListBuffer = combined.m_polygonOffsetCountBuffer.Get();
    out.m_polygonIndexBuffer = combined.m_indexBuffer.Get();
    out.m_wingedEdgeBuffer = combined.m_wingedEdgeBuffer.Get();
    out.m_vertexCountBuffer = combined.m_vertexCountBuffer.Get();
    out.m_triangleCountBuffer = combined.m_triangleCountBuffer.Get();
}

// What the depth-image mesh hands over besides its buffers, as its last
// build left them: its faces and their count, the polygon lists its
// compaction wrote and its vertex count; the face capacity stands for the
// polygon count.
void ReadKinect(const KinectMeshNode& kinect, ObjectGeometryDesc& out)
{
    out.m_faceBuffer = kinect.m_faceBuffer.Get();
    out.m_polygonCount = kinect.m_faceBuffer ? kinect.m_faceBuffer->m_elementCount : 0;
    out.m_polygonListBuffer = kinect.m_polygonOffsetCountBuffer.Get();
    out.m_polygonIndexBuffer = kinect.m_polygonIndexBuffer.Get();
    out.m_vertexCountBuffer = kinect.m_vertexCountBuffer.Get();
    out.m_polygonCountBuffer = kinect.m_faceCountBuffer.Get();
}

// Restores the render context's deform context when the resolution ends,
// whichever way it ends.
class DeformContextGuard
{
public:
    explicit DeformContextGuard(ObjectDeformContext& context) : m_context(context) { m_saved.CopyFrom(context); }
    ~DeformContextGuard() { m_context.CopyFrom(m_saved); }
    DeformContextGuard(const DeformContextGuard&) = delete;
    DeformContextGuard& operator=(const DeformContextGuard&) = delete;

private:
    ObjectDeformContext& m_context;
    ObjectDeformContext m_saved;
};

} // namespace

ObjectNodeInput::ObjectNodeInput(const char* name, int32_t connectionLimit) : Scenegraph::NodeInput(name, connectionLimit)
{
    for (uint32_t prime : {ObjectNode::m_nodeTypeId, KinectMeshNode::m_nodeTypeId, TextNode::m_nodeTypeId,
                           Primitive3DNode::m_nodeTypeId, GraphGeometryNode::m_nodeTypeId,
                           FacialTrackingGeometryNode::m_nodeTypeId, CombineGeometryNode::m_nodeTypeId,
                           MeshingMeshGeneratorNode::m_nodeTypeId, ParticleGPUMeshWrapRenderNode::m_nodeTypeId,
                           ExtrudedSplineGeometryNode::m_nodeTypeId, BlockGridGeometryNode::m_nodeTypeId})
        AddAllowedNodeType(prime);
}

bool ObjectNodeInput::ResolveGeometry(ObjectGeometryDesc& out, RenderContext& ctx, bool withDeformers,
                                      int32_t index, ObjectDeformContext* resolved) const
{
    const DeformContextGuard guard(ctx.m_objectDeformContext);
    Core::BaseNode* node = GetNode(index);
    if (!node || !node->m_enabled ||
        !Scenegraph::IsInWindowAt(Scenegraph::TimeRangeNodeOf(*node), ctx.m_sceneTime))
        return false;
    ResolvedSource source;
    if (!PrepareSource(node, ctx, withDeformers, source))
        return false;

    // Roles the deformation did not produce come from the source itself.
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const GeometryBuffers& geometry = *source.m_geometry;
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
    {
        if (!deform.BufferAt(role))
            deform.BufferAt(role) = geometry.m_vertexBuffers[role];
    }

    out.m_worldMatrix = source.m_node->m_worldMatrix;
    out.m_previousWorldMatrix = source.m_node->m_prevWorldMatrix;
    out.m_rotation = source.m_node->m_accumulatedRotation;
    out.m_vertexCount = geometry.m_vertexCount;
    out.m_primitiveCount = geometry.m_primitiveCount;
    out.m_triangleCount = geometry.m_primitiveCount / 3;
    out.m_extraElementCount = geometry.m_extraElementCount;
    for (D3D11::StructuredBuffer*& slot : out.m_buffers)
        slot = nullptr;
    out.m_buffers[ObjectGeometryDesc::kPositionSlot] = deform.PositionBuffer();
    out.m_buffers[ObjectGeometryDesc::kIndexSlot] = geometry.m_indexBuffer;
    // The description has fewer slots than the deform context has roles;
    // the roles past the last slot are not carried.
    for (int32_t slot = ObjectGeometryDesc::kFirstRoleSlot, role = 1;
         slot < ObjectGeometryDesc::kBufferSlotCount && role < ObjectDeformContext::kBufferCount; ++slot, ++role)
        out.m_buffers[slot] = deform.BufferAt(role);
    out.m_bounds = geometry.m_bounds;
    out.m_polygonCount = 0;
    out.m_edgeCount = 0;
    out.m_polygonListBuffer = out.m_polygonIndexBuffer = out.m_wingedEdgeBuffer = nullptr;
    out.m_vertexCountBuffer = out.m_triangleCountBuffer = out.m_polygonCountBuffer = nullptr;
    out.m_faceBuffer = nullptr;
    out.m_vertexChunkIndexBuffer = nullptr;
    if (source.m_shape)
        ReadShape(*source.m_shape, out);
    if (source.m_combined)
        ReadCombined(*source.m_combined, out);
    if (source.m_kinect)
        ReadKinect(*source.m_kinect, out);

    // An object gives the colour and colour texture of its mesh's first
    // material (neutral without one), other sources those of the surface
    // the context holds.
    // A shape carries its material: resolved into the context's surface for
    // the reading, the caller's surface kept.
    const HalvenmarkResource::SurfaceProperties savedSurface = ctx.m_surface;
    if (source.m_shape)
        source.m_shape->ResolveMaterial(ctx);
    else if (source.m_combined)
        source.m_combined->ResolveMaterial(ctx);
    const HalvenmarkResource::SurfaceProperties shapeSurface = ctx.m_surface;
    ctx.m_surface = savedSurface;
    const HalvenmarkResource::SurfaceProperties* surface =
        source.m_isObject ? (source.m_mesh ? source.m_mesh->GetFirstSurface() : nullptr)
                          : (source.m_shape || source.m_combined ? &shapeSurface : &ctx.m_surface);
    const Core::Vector4 colour = surface ? surface->m_colour : Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    const float factors[4] = {colour.x, colour.y, colour.z, colour.w};
    for (int c = 0; c < 4; ++c)
        out.m_materialFactors[c] = factors[c];
    out.m_materialTexture = surface ? surface->ColourTexture() : nullptr;
    if (resolved)
        resolved->CopyFrom(deform);
    return true;
}

bool ObjectNodeInput::ResolveAnyGeometry(ObjectGeometryDesc& out, RenderContext& ctx, bool withDeformers) const
{
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        if (ResolveGeometry(out, ctx, withDeformers, i))
            return true;
    }
    return false;
}

int32_t ObjectNodeInput::ResolveTriangleSources(RenderContext& ctx, TriangleSource* out, int32_t capacity,
                                                uint64_t& total) const
{
    int32_t resolved = 0;
    total = 0;
    for (int32_t i = 0; i < GetNumNodes() && resolved < capacity; ++i)
    {
        TriangleSource& source = out[resolved];
        source = TriangleSource();
        if (!ResolveGeometry(source.m_desc, ctx, true, i))
            continue;
        const D3D11::StructuredBuffer* indices = source.m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        const uint32_t indexed = indices ? indices->m_elementCount / 3 : 0;
        source.m_triangles = source.m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot]
                                 ? std::min(source.m_desc.m_triangleCount, indexed)
                                 : 0;
        total += source.m_triangles;
        ++resolved;
    }
    return resolved;
}

} // namespace Halvenmark::Fwd
