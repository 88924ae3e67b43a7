/*
 * Draws the faces of a linked Kinect mesh into the colour field. In 2D the faces go straight into
 * the colour target; in 3D they are first drawn as distances into a leased volume, which a second
 * technique then reads while filling the colour slices. Both paths share a start step that finds
 * the mesh, sets the parameters and puts the mesh into this node's space, and a face draw that
 * takes its buffers from the mesh and its point geometry from this node. The start step has to run
 * before the face draw, because it sets the world matrix in the context that the mesh is given.
 */
#include "Fwd/Fields/FieldKinectMeshEmitterNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldFieldEmitterNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldKinectMeshShader;
extern const size_t kFieldKinectMeshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
constexpr int32_t kKinectFieldBlendTable = 0;
constexpr int32_t kKinectLastFieldBlend = 11;
constexpr uint32_t kKinectPointTopology = 1;
// The slices one instance of the distance draw covers (as the effect).
constexpr uint32_t kKinectSlicesPerBand = 16;
} // namespace

FieldKinectMeshEmitterNode::FieldKinectMeshEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldKinectMeshShader,
                                                           EmbeddedEffectBlob::kFieldKinectMeshShaderSize)),
      m_facePoints(Core::MakeRefAdopted(new BaseGeometry()))
{
    // The link lists accept these node types, which are the kinds the mesh search and the ramp
    // binding work with.
    m_kinectMeshInput.AddAllowedNodeType(KinectMeshNode::m_nodeTypeId);
    m_colourRampInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
    m_facePoints->m_topology = kKinectPointTopology;
}

FieldKinectMeshEmitterNode::~FieldKinectMeshEmitterNode()
{
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // The unbind runs while this node still holds its point geometry and effect; both are released
    // after it.
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_facePoints = nullptr;
    m_defaultShader.Reset();
}

int32_t FieldKinectMeshEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_kinectMeshInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldKinectMeshEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_depthThickness);
    return count;
}

// Searches from the last link to the first, so the most recently placed mesh in the list wins. The
// nodes' time windows are not looked at here.
KinectMeshNode* FieldKinectMeshEmitterNode::LinkedMesh() const
{
    for (int32_t i = m_kinectMeshInput.GetNumNodes() - 1; i >= 0; --i)
        if (auto* mesh = AsKind<KinectMeshNode>(m_kinectMeshInput.GetNode(i)))
            return mesh;
    return nullptr;
}

void FieldKinectMeshEmitterNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetFloat(*shader, "DEPTHTHICKNESS", m_depthThickness.m_currentValue);
    // This binds a ramp texture to the effect, which is why both emit calls clear
    // COLOURRAMPTEXTURE after drawing.
    BindFirstLiveColourRamp(*shader, m_colourRampInput, ctx);
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kKinectFieldBlendTable, std::clamp(m_blendMode, 0, kKinectLastFieldBlend)));
}

BaseShader* FieldKinectMeshEmitterNode::BeginPass(RenderContext& ctx, const char* technique, KinectMeshNode*& mesh)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // The mesh is handed out even when the result is null, so callers must test the returned
    // effect before using it; a non-null effect implies a non-null mesh.
    mesh = LinkedMesh();
    BaseShader* shader = m_activeShader;
    if (!shader || !mesh || !SelectTechnique(*shader, technique))
        return nullptr;
    SetShaderParameters(ctx);
    // The mesh in this node's space.
    Core::Matrix inverseNode;
    inverseNode.Invert(m_worldMatrix, false);
    // The mesh's matrix comes first: its points go to world space and from there into the node's
    // space. With no rotation or scale, a mesh at x = 5 and a node at x = 3 give an offset of 2.
    ctx.m_worldMatrix = mesh->m_worldMatrix * inverseNode;
    // Refreshes what the context derives from the world matrix, so it has to follow the assignment
    // and precede the draw.
    ctx.UpdateWorldMatrices();
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    return shader;
}

void FieldKinectMeshEmitterNode::DrawFaces(RenderContext& ctx, BaseShader& shader, KinectMeshNode& mesh,
                                           uint32_t instances)
{
    // This comes before the buffer test, so that the test sees the mesh as this call leaves it.
    mesh.SetMeshShaderParameters(ctx, ctx.m_renderManager, shader);
    // Without faces the mesh binds nothing, and there is nothing to draw.
    if (!mesh.m_faceBuffer || !mesh.m_faceCountBuffer || !mesh.m_drawGeometry)
        return;
    // The counts are copied for each draw because they belong to the mesh and the linked mesh can
    // change. In a point list each vertex is one primitive, so both counts are the same.
    m_facePoints->m_vertexCount = mesh.m_drawGeometry->m_vertexCount;
    m_facePoints->m_primitiveCount = mesh.m_drawGeometry->m_vertexCount;
    // One band needs no instancing: the 2D pass and volumes of up to 16 slices take the plain
    // draw.
    if (instances > 1)
        (void)m_facePoints->DrawInstanced(ctx, &shader, nullptr, instances);
    else
        (void)m_facePoints->Draw(ctx, &shader);
}

void FieldKinectMeshEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                        D3D11::RenderTargetLease&)
{
    KinectMeshNode* mesh = nullptr;
    BaseShader* shader = BeginPass(ctx, "EmitKinectMesh2D", mesh);
    if (!shader || !colour)
        return;
    // The target is popped only if the push succeeded, which keeps the two calls paired.
    if (PushAffectorTarget(colour.Get(), colour->m_desc.width, colour->m_desc.height))
    {
        DrawFaces(ctx, *shader, *mesh, 1);
        PopAffectorTarget();
    }
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
}

void FieldKinectMeshEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                        D3D11::VolumeTextureLease&)
{
    KinectMeshNode* mesh = nullptr;
    BaseShader* shader = BeginPass(ctx, "GetKinectMeshDistance3D", mesh);
    if (!shader || !colour || !colour->m_renderTarget || !m_quadGeometry)
        return;
    const auto& desc = colour->m_desc;
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    shader->SetParam("GRIDSIZE", Core::Vector3(float(desc.width), float(desc.height), float(desc.depth)));
    // Without a cache the lease stays empty and the method returns before any drawing.
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::VolumeTextureLease distance =
        cache ? cache->LeaseVolumeTexture(desc.width, desc.height, desc.depth, Platform::Gpu::Format::R16_Float,
                                          Platform::Gpu::Format::R16_Float, 1, true, true)
              : D3D11::VolumeTextureLease();
    if (!distance || !distance->m_renderTarget)
        return;
    // A leased volume may still hold an earlier user's values, and cells that no face reaches keep
    // what the clear writes, so it must come before the face draw.
    distance->ClearUAVFloat(kDistanceClear);
    if (PushAffectorTarget(distance->m_renderTarget.Get(), desc.width, desc.height))
    {
        // The number of 16-slice bands, rounded up so that the last slices are covered too: a
        // depth of 40 gives 55 / 16 = 3 instances, and a depth of 32 gives 47 / 16 = 2.
        DrawFaces(ctx, *shader, *mesh, (desc.depth + kKinectSlicesPerBand - 1) / kKinectSlicesPerBand);
        PopAffectorTarget();
    }
    // Bound for reading only after the distance target has been popped, since Direct3D 11 does not
    // let a resource be render target and shader input at once.
    SetReadableVolume(*shader, "DISTANCETARGET", distance);
    // The second pass uses the same effect, so the grid sizes, amount and ramp set above serve it
    // as well.
    if (SelectTechnique(*shader, "EmitKinectMesh3D"))
        (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, colour->m_renderTarget.Get(), desc.width,
                               desc.height, desc.depth);
    // The lease ends with this method, so the effect has to let go of the volume before another
    // user can get it.
    SetReadableVolume(*shader, "DISTANCETARGET", nullptr);
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
