/*
 * Rebuilds a source object as boxes on the GPU. UpdateBoxes renders the source orthographically
 * from one of six sides into depth, normal and texture-coordinate targets, and a compute pass
 * turns that picture into boxes with one clone record each. Linked effectors then change the
 * clones, and a last pass applies them to the vertices. SubmitRenderJobs runs this on each call
 * while the node is enabled, then hands the buffers to the object deform context and queues one
 * draw. The buffers are cache leases held until the next update, because the queued draw still
 * needs them.
 */
#include "Fwd/GeometryII/BoxifyGeometryNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBoxifyGeometryShader;
extern const size_t kBoxifyGeometryShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

constexpr float kBoxifyPi = 3.14159265358979f;
constexpr uint32_t kBoxifyTriangleList = 4;

} // namespace

// Both geometries have no vertex streams; shaders fetch their data from structured buffers.
// Without a device no built-in effect is loaded here, and UpdateBoxes then makes nothing unless
// m_effect has been set.
BoxifyGeometryNode::BoxifyGeometryNode()
{
    m_materialInput.AddAllowedNodeType(kMaterialPrime);
    m_effectorsInput.AddAllowedNodeType(kEffectorPrime);
    m_name = "Convert Geometry To Boxes";
    m_geometry = CreateStreamlessGeometry(kBoxifyTriangleList);
    m_depthGeometry = CreateStreamlessGeometry(kBoxifyTriangleList);
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_builtInEffect = services->SharedBuiltInEffect(kEffectName, EmbeddedEffectBlob::kBoxifyGeometryShader,
                                                        EmbeddedEffectBlob::kBoxifyGeometryShaderSize);
}

BoxifyGeometryNode::~BoxifyGeometryNode()
{
    ReleaseOutput();
    m_builtInEffect.Reset();
}

// UpdateBoxes calls this first and again when a lease fails. A set m_boxPositions therefore means
// a complete set of buffers, which is the one thing SubmitRenderJobs tests.
void BoxifyGeometryNode::ReleaseOutput()
{
    m_depthTarget.Reset();
    m_boxPositions.Reset();
    m_boxNormals.Reset();
    m_boxUvs.Reset();
    m_boxIndices.Reset();
    m_polygonOffsetCounts.Reset();
    m_cloneBuffer.Reset();
}

int32_t BoxifyGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The casts give the list a single element type. The node's own inputs come before those of
    // the base class.
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_sourceInput),
                                   static_cast<Core::NodeInput*>(&m_materialInput),
                                   static_cast<Core::NodeInput*>(&m_effectorsInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t BoxifyGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_visible, &m_blockSize})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // Once the array is full the material is offered no room, rather than a negative capacity.
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

// Places an orthographic camera on one side of the bounds, looking inward, and derives the box
// size. For bounds of -1 to 1, block size 1 and axis 4, the covered extent is 2.1, a box measures
// 2.1 / kTiles, and the camera sits at z = -1.05 without rotation.
void BoxifyGeometryNode::ViewFor(const Core::BoundingBox& bounds, float blockSize, int32_t axis,
                                 Core::Vector3& cubeSize, Core::Matrix& camera)
{
    const Core::Vector3 c = (bounds.min + bounds.max) * 0.5f;
    // Values below 1 count as 1. Larger ones widen the covered area along with the boxes, since
    // the number of tiles is fixed: a block size of 2 doubles both.
    const float f = blockSize > 1.0f ? blockSize : 1.0f;
    // The extra five percent keeps the object's outline off the edge of the picture.
    const Core::Vector3 s = (bounds.max - bounds.min) * 1.05f * f;
    cubeSize = s / float(kTiles);
    Core::Vector3 position = c;
    float rx = 0.0f, ry = 0.0f;
    // Even axes view from the minimum side, odd ones from the maximum side. Any other value leaves
    // the camera at the centre without rotation, where the near plane cuts off the half behind it.
    switch (axis)
    {
    case 0: position.x -= s.x / 2.0f; ry = kBoxifyPi / 2.0f; break;
    case 1: position.x += s.x / 2.0f; ry = -kBoxifyPi / 2.0f; break;
    case 2: position.y -= s.y / 2.0f; rx = -kBoxifyPi / 2.0f; break;
    case 3: position.y += s.y / 2.0f; rx = kBoxifyPi / 2.0f; break;
    case 4: position.z -= s.z / 2.0f; break;
    case 5: position.z += s.z / 2.0f; ry = kBoxifyPi; break;
    default: break;
    }
    camera.SetRotationXYZ(rx, ry, 0.0f);
    // The rotation with the camera position as its translation.
    camera.m[3][0] = position.x;
    camera.m[3][1] = position.y;
    camera.m[3][2] = position.z;
}

// Each early return comes after the old output was released, so a failed update leaves no boxes to
// draw rather than those of the previous call.
void BoxifyGeometryNode::UpdateBoxes(RenderContext& ctx)
{
    ReleaseOutput();
    // The fallback is stored in m_effect, so later updates keep using it until something else is
    // assigned.
    if (!m_effect)
        m_effect = m_builtInEffect.Get();
    BaseShader* effect = m_effect;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!effect || !cache)
        return;
    ObjectGeometryDesc source;
    bool resolved = false;
    // Takes the first linked node that resolves to geometry; the ones after it are not asked.
    for (int32_t i = 0; i < m_sourceInput.GetNumNodes() && !resolved; ++i)
        resolved = m_sourceInput.ResolveGeometry(source, ctx, true, i);
    // Required, because the triangle count comes from it and the depth pass draws by corner.
    D3D11::StructuredBuffer* indices = source.m_buffers[ObjectGeometryDesc::kIndexSlot];
    if (!resolved || !indices)
        return;
    // Normals and texture coordinates are read per corner.
    D3D11::StructuredBuffer* normals = source.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + 1];
    D3D11::StructuredBuffer* uvs = source.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + 3];

    Core::Vector3 cubeSize;
    Core::Matrix camera;
    ViewFor(source.m_bounds, m_blockSize.m_currentValue, m_axis, cubeSize, camera);
    // Undoes the division by kTiles in ViewFor, so the projection window spans the whole grid of
    // tiles.
    const Core::Vector3 s = cubeSize * float(kTiles);
    Core::Matrix view, projection;
    // The view matrix is the inverse of the camera's placement. The placement itself goes to the
    // effect later as RENDERVIEWINVERSE, to lead from the picture back to world space.
    Core::MatrixInverse(view, nullptr, camera);
    projection.SetOrthographic(s.x, s.y, 0.0f, kFarPlane);
    const Core::Matrix viewProjection = view * projection;

    // The normal and texture-coordinate targets are scratch and go back to the cache when the
    // function ends; the depth target is moved into a member at the end.
    D3D11::RenderTargetLease normalTarget =
        cache->LeaseRenderTarget(kTargetSize, kTargetSize, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    D3D11::RenderTargetLease uvTarget =
        cache->LeaseRenderTarget(kTargetSize, kTargetSize, Platform::Gpu::Format::R32G32_Float, 1);
    D3D11::DepthStencilLease depth =
        cache->LeaseDepthStencil(kTargetSize, kTargetSize, Platform::Gpu::Format::D24_Unorm_S8_Uint, 1);
    if (!normalTarget || !uvTarget || !depth)
        return;
    Scenegraph::CameraState saved;
    // From here on, each way out has to restore the camera state, or nodes submitted later would
    // see what this pass left in the context.
    ctx.SaveCameraState(saved);
    normalTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    uvTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    depth->Clear(1.0f);
    D3D11::RenderTarget* const targets[2] = {normalTarget.Get(), uvTarget.Get()};
    if (services->Device().PushRenderTargets(targets, 2, depth.Get(), false))
    {
        if (SelectTechnique(*effect, "RenderToDepth"))
        {
            effect->SetStructuredBufferParam("VERTEXPOSITIONBUFFER", source.m_buffers[ObjectGeometryDesc::kPositionSlot]);
            effect->SetStructuredBufferParam("VERTEXUVBUFFER", uvs);
            effect->SetStructuredBufferParam("VERTEXNORMALBUFFER", normals);
            effect->SetStructuredBufferParam("INDEXSTRUCTUREDBUFFER", indices);
            effect->SetMatrixParam("RENDERVIEWPROJECTION", viewProjection);
            // Leftover indices that make no full triangle are dropped: 38 indices give 12
            // triangles and 36 vertices.
            const uint32_t triangles = indices->m_elementCount / 3;
            m_depthGeometry->m_primitiveCount = triangles;
            m_depthGeometry->m_vertexCount = 3 * triangles;
            if (triangles > 0)
                m_depthGeometry->Draw(ctx, effect);
            // Unbinds the source's buffers so that the effect does not hold on to them after the
            // draw.
            for (const char* semantic :
                 {"VERTEXPOSITIONBUFFER", "VERTEXUVBUFFER", "VERTEXNORMALBUFFER", "INDEXSTRUCTUREDBUFFER"})
                effect->SetStructuredBufferParam(semantic, nullptr);
        }
        services->Device().PopRenderTargets();
    }

    // The targets can be bound as textures only after the pop, since Direct3D 11 does not allow a
    // resource to be output and shader input at once.
    effect->SetParam("RENDERDEPTHBUFFER", depth->m_texture.Get());
    effect->SetParam("RENDERNORMALBUFFER", normalTarget->m_texture.Get());
    effect->SetParam("RENDERUVBUFFER", uvTarget->m_texture.Get());
    effect->SetMatrixParam("RENDERVIEWINVERSE", camera);
    effect->SetParam("DEPTHBUFFERSIZE", Core::Vector2(float(kTargetSize), float(kTargetSize)));
    // Depth is linear under this projection with its near plane at 0, so a stored 0.25 lies a
    // quarter of kFarPlane from the camera.
    effect->SetFloatParam("RENDERFARPLANE", kFarPlane);
    effect->SetParam("CUBESIZE", cubeSize);
    effect->SetParam("CUBEOFFSET", Core::Vector3(camera.m[3][0], camera.m[3][1], camera.m[3][2]));

    // Normals, texture coordinates and indices are stored per corner, positions per box vertex.
    // The sizes allow for every possible box, because the CPU does not learn how many the compute
    // pass produces.
    const uint32_t slots = kBoxes * kIndicesPerBox;
    m_boxPositions = cache->LeaseStructuredBuffer(kBoxes * kVerticesPerBox, 16, false, false);
    m_boxNormals = cache->LeaseStructuredBuffer(slots, 16, false, false);
    m_boxUvs = cache->LeaseStructuredBuffer(slots, 8, false, false);
    m_boxIndices = cache->LeaseStructuredBuffer(slots, 4, false, false);
    m_polygonOffsetCounts = cache->LeaseStructuredBuffer(kBoxes * 12, 8, false, false);
    m_cloneBuffer =
        cache->LeaseStructuredBuffer(kBoxes, uint32_t(sizeof(ShaderStructures::CloneInstance)), false, true);
    D3D11::StructuredBufferLease counts = cache->LeaseStructuredBuffer(4, 4, false, false);
    if (!m_boxPositions || !m_boxNormals || !m_boxUvs || !m_boxIndices || !m_polygonOffsetCounts || !m_cloneBuffer ||
        !counts)
    {
        ReleaseOutput();
        ctx.RestoreCameraState(saved);
        return;
    }
    // Leased buffers may hold old contents, and the draw covers every slot. Zeroed indices make
    // the triangles of unused boxes collapse into a single vertex, so they cover no pixels.
    for (D3D11::StructuredBuffer* buffer : {m_boxPositions.Get(), m_boxNormals.Get(), m_boxUvs.Get(), m_boxIndices.Get(),
                                            m_polygonOffsetCounts.Get(), m_cloneBuffer.Get(), counts.Get()})
        buffer->ClearUAVUint(0);
    // The counter tells how many clones were appended, and it is copied out for the effectors
    // below, so it must start at zero.
    m_cloneBuffer->ResetCounter();
    auto bindOutput = [&] {
        effect->SetWritable("RWPOSITIONBUFFER", m_boxPositions.Get());
        effect->SetWritable("RWNORMALBUFFER", m_boxNormals.Get());
        effect->SetWritable("RWUVBUFFER", m_boxUvs.Get());
        effect->SetWritable("RWINDEXBUFFER", m_boxIndices.Get());
        effect->SetWritable("RWPOLYGONOFFSETCOUNTBUFFER", m_polygonOffsetCounts.Get());
        effect->SetWritable("RWCOUNTBUFFER", counts.Get());
        effect->SetWritable("RWCLONEBUFFER", m_cloneBuffer.Get());
    };
    auto unbindOutput = [&] {
        for (const char* semantic : {"RWPOSITIONBUFFER", "RWNORMALBUFFER", "RWUVBUFFER", "RWINDEXBUFFER",
                                     "RWPOLYGONOFFSETCOUNTBUFFER", "RWCOUNTBUFFER", "RWCLONEBUFFER"})
            effect->SetWritable(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
    };
    bindOutput();
    if (SelectTechnique(*effect, "GenerateGeometry"))
        effect->Dispatch(ctx, 16, 16, 1);
    // The clone buffer is next used by the effectors and then read by ApplyClones, so it must not
    // stay bound for writing.
    unbindOutput();
    for (const char* semantic : {"RENDERDEPTHBUFFER", "RENDERNORMALBUFFER", "RENDERUVBUFFER"})
        effect->SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));

    if (m_effectorsInput.GetNumNodes() > 0)
    {
        D3D11::StructuredBufferLease cloneCount = cache->LeaseStructuredBuffer(4, 4, false, false);
        // If this lease fails the effectors are skipped, but the boxes are still drawn in their
        // unmodified places.
        if (cloneCount)
        {
            m_cloneBuffer->CopyCountToBuffer(cloneCount.Get());
            D3D11::DrawIndirectArgumentBuffer* arguments = m_cloneHelpers.GenerateIndirectDrawArgs(cloneCount.Get());
            for (int32_t i = 0; i < m_effectorsInput.GetNumNodes(); ++i)
            {
                auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_effectorsInput.GetNode(i));
                // m_startTime counts hundredths of the context's time unit: a start of 250 at time
                // 4 gives a local time of 1.5.
                if (!node || !node->IsAKindOf(kEffectorPrime) || !node->HasActiveFlag() ||
                    !node->IsActiveAt(ctx.m_time - float(node->m_startTime) * 0.01f))
                    continue;
                if (auto* effector = dynamic_cast<Scenegraph::BaseMoEffectorNode*>(node))
                    effector->ApplyToClones(ctx, m_cloneBuffer.Get(), cloneCount.Get(), arguments, m_worldMatrix);
            }
        }
    }

    // Rewrites positions and normals from the clones; texture coordinates and indices stay as
    // generated. This also runs without effectors.
    effect->SetWritable("RWPOSITIONBUFFER", m_boxPositions.Get());
    effect->SetWritable("RWNORMALBUFFER", m_boxNormals.Get());
    effect->SetStructuredBufferParam("CLONEBUFFER", m_cloneBuffer.Get());
    if (SelectTechnique(*effect, "ApplyClones"))
        effect->Dispatch(ctx, kBoxes / 64, 1, 1);
    effect->SetStructuredBufferParam("CLONEBUFFER", nullptr);
    unbindOutput();

    m_depthTarget = std::move(depth);
    m_geometry->m_vertexCount = slots;
    m_geometry->m_primitiveCount = slots / 3;
    // The final positions exist only on the GPU, and effectors can move boxes away from the
    // source's bounds, so a wide fixed box stands in for real bounds.
    const float bounds[6] = {-1000.0f, -1000.0f, -1000.0f, 1000.0f, 1000.0f, 1000.0f};
    std::copy(bounds, bounds + 6, m_geometry->m_bounds);
    ctx.RestoreCameraState(saved);
}

void BoxifyGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = rm ? static_cast<RenderManager*>(rm) : ctx.m_renderManager;
    if (!m_enabled)
        return;
    Shader* shader = m_shader ? m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    // Runs before the deform context is filled below, since resolving the source works with the
    // same context.
    UpdateBoxes(ctx);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    if (shader && m_boxPositions && manager)
    {
        deform.Reset();
        deform.m_undeformedVertices = m_boxPositions.Get();
        deform.m_normals = m_boxNormals.Get();
        deform.m_uvs[0] = m_boxUvs.Get();
        deform.m_indices = m_boxIndices.Get();
        // Zero here says that normals and texture coordinates are stored per corner, which is how
        // UpdateBoxes sizes those buffers.
        deform.m_hasVertexNormals = 0;
        deform.m_hasVertexUvs = 0;
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.m_prevWorldMatrix = m_prevWorldMatrix;
        ctx.UpdateWorldMatrices();

        // The node's own parameters apply unless the first linked node is an enabled material
        // within its time window. The type id must equal the base id times kMaterialPrime exactly,
        // so types with further factors are not accepted, unlike with the IsAKindOf test for
        // effectors.
        HalvenmarkResource::MaterialParameters* block = &m_material;
        auto* linked = dynamic_cast<Scenegraph::BaseNode*>(
            m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0) : nullptr);
        if (linked && linked->m_enabled && Scenegraph::IsInWindowAt(*linked, ctx.m_time) &&
            linked->GetNodeTypeId() == linked->Scenegraph::BaseNode::GetNodeTypeId() * kMaterialPrime)
            if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked))
                block = &material->m_parameters;
        ResolveMaterialTextures(this, *block);
        block->FillSurfaceProperties(ctx.m_surface, ctx, true);
        if (!deform.m_deformedVertices)
            deform.m_deformedVertices = m_boxPositions.Get();
        const int32_t savedDrawFlag = ctx.m_drawFlag;
        // An invisible object is still queued, but with the draw flag cleared. The flag is put
        // back afterwards so that the next objects are not affected.
        if (m_visible.m_currentValue < kVisibleThreshold)
            ctx.m_drawFlag = 0;
        if (EffectRenderElement* element = manager->AddMaterialRenderElement(ctx, m_geometry.Get(), shader))
        {
            element->m_node = this;
            element->m_lit = ctx.m_surface.m_lit != 0;
            // Alpha modes 0 and 1 are queued as opaque, higher ones as transparent.
            element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
            element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
        }
        ctx.m_drawFlag = savedDrawFlag;
        ++ctx.m_objectIndex;
    }
    // Clears the pointers to the box buffers on this path even when nothing was queued, so that
    // the next object does not pick them up. The leases themselves stay with the node.
    deform.Reset();
}

} // namespace Halvenmark::Fwd
