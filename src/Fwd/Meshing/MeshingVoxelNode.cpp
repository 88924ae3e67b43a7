/*
 * Ray-marches a voxel grid into the frame's composition buffer, and optionally into its
 * baked-shadow buffer. SubmitRenderJobs stores the frame time, rebuilds the graph's shader and
 * queues small job objects that call back into the node. The pre-render job sets the grid
 * matrices, binds the graph and makes the position volume; the shadow job may then swap the
 * layer's baked-shadow target, and the render job runs pre-pass, samples, composite and copy. The
 * post-render job lets the per-frame resources go. The passes communicate through parameters left
 * on the one compiled shader and through leases in m_voxelState and m_keptBakedShadow, so their
 * order matters.
 */
#include "Fwd/Meshing/MeshingVoxelNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingVoxelsShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MeshingVoxelDetail {

// The element stride RenderSamples leases the sample buffer with. A structured buffer's stride has
// to match the element declared in the shader, so the two change together.
constexpr uint32_t kSampleBytes = 8;
// The engine binds "RWOITSAMPLEBUFFER" to the current layer's transparency
// samples at every draw, which would replace the volume's own buffer; the
// template names its write view apart.
constexpr const char* kSampleBufferSemantic = "RWVOXELOITSAMPLEBUFFER";
// The compiled shader's views of textures the node's own members hold,
// cleared when the node goes.
constexpr const char* kHeldTextureSemantics[] = {
    "PERMTEXTURE",         "PERMTEXTURE2D",   "PERMGRADTEXTURE",        "GRADTEXTURE4D",
    "HASHNOISETEXTURE",    "NOISE3DTEXTURE",  "VOXELPOSITIONTEXTURE",   "VOXELTEXTURE",
    "BRICKMAPTEXTURE",     "PREVIOUSFRAMEDISTANCETEXTURE", "OUTPUTRENDERTARGET"};
// The full size the screen passes run for; the scratch targets are
// fractions of it.
constexpr const char* kScreenSizeSemantic = "VOXELSCREENSIZE";

// A job key is the bias plus the job's offset, never below 0.
int32_t BiasedOrder(const MeshingVoxelNode* node, int32_t offset)
{
    // A job whose node has gone counts as having no bias and still answers with a key.
    const int32_t key = (node ? node->m_sortKeyBias : 0) + offset;
    // Clamping can make keys equal: with a bias of -50, offsets of 10 and 20 both give 0, and the
    // key alone no longer separates those jobs. With a bias of 5 they give 15 and 25.
    return key <= 0 ? 0 : key;
}

void SetVector4(BaseShader& shader, const char* semantic, const Core::Vector4& value)
{
    shader.SetParam(semantic, value);
}

// Takes a reference to an array of exactly four floats, so a shorter array or a bare pointer does
// not compile.
void SetColour(BaseShader& shader, const char* semantic, const float (&colour)[4])
{
    shader.SetParam(semantic, Core::Vector4(colour[0], colour[1], colour[2], colour[3]));
}

// The light's texture through its projection, when it has one this frame.
// Without one the projection is switched off, so that a texture bound on an
// earlier frame does not stay applied.
void BindProjectedTexture(const Scenegraph::LightDescription* light, BaseShader& shader)
{
    if (!light || !light->m_projectionTexture)
    {
        SetInt(shader, "PROJECTEDTEXTUREENABLED", 0);
        return;
    }
    SetTexture(shader, "PROJECTLIGHTTEXTURE", light->m_projectionTexture);
    SetInt(shader, "PROJECTEDTEXTUREENABLED", 1);
    shader.SetMatrixBySemantic("TEXTUREPROJECTIONTRANSFORM", light->m_projectionTextureMatrix);
    SetFloat(shader, "TEXTUREPROJECTIONAMOUNT", light->m_projectionMapAmount);
}

// Draws the shared quad into one target with a technique; the push and pop
// happen whether or not the effect has the technique.
void DrawIntoTarget(RenderContext& ctx, BaseShader& shader, D3D11::RenderTarget* target, const char* technique)
{
    // A null target or a refused push returns before anything is on the stack, so there is nothing
    // to pop. Callers can therefore pass the Get() of an empty lease, and the pass is skipped.
    if (!target || !DeferredOutputSteps::PushTarget(target))
        return;
    (void)DeferredOutputSteps::DrawWithTechnique(ctx, &shader, MeshingBaseRootNode::GetSharedQuad(), technique);
    DeferredOutputSteps::PopTarget();
}

// Lets callers bind whatever a lease or layer holds without testing it first: no target becomes a
// null texture for that semantic.
D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace MeshingVoxelDetail

// ---- Jobs -----------------------------------------------------------------

void MeshingVoxelPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears m_node, which turns a job still waiting in a list into a no-op.
    if (m_node)
        m_node->ExecutePreRender(ctx, renderManager);
}

int32_t MeshingVoxelRenderJob::GetOrder()
{
    return MeshingVoxelDetail::BiasedOrder(m_node, kOrderOffset);
}

void MeshingVoxelRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderVolume(ctx, renderManager);
}

int32_t MeshingVoxelShadowRenderJob::GetOrder()
{
    return MeshingVoxelDetail::BiasedOrder(m_node, kOrderOffset);
}

void MeshingVoxelShadowRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderRaymarchShadows(ctx, renderManager);
}

void MeshingVoxelPostRender::Execute(RenderContext&, RenderManager*)
{
    if (m_node)
        m_node->ExecutePostRender();
}

// Gives back every lease and returns the counters and matrices to their starting values. The empty
// position volume is what makes the next ExecutePreRender generate a new one.
void MeshingVoxelState::Empty()
{
    m_positionVolume.Reset();
    m_voxelVolume.Reset();
    m_secondVolume.Reset();
    m_brickIndexVolume.Reset();
    m_brickMapBuffer.Reset();
    for (D3D11::StructuredBufferLease& buffer : m_buffers)
        buffer.Reset();
    m_counters[0] = m_counters[1] = 0;
    m_gridToWorld.SetIdentity();
    m_worldToGrid.SetIdentity();
    m_output.Reset();
}

// ---- Construction -----------------------------------------------------------

MeshingVoxelNode::MeshingVoxelNode()
    : m_preRender(new MeshingVoxelPreRender(this), Core::AdoptRef)
    , m_renderJob(new MeshingVoxelRenderJob(this), Core::AdoptRef)
    , m_shadowJob(new MeshingVoxelShadowRenderJob(this), Core::AdoptRef)
    , m_postRender(new MeshingVoxelPostRender(this), Core::AdoptRef)
    , m_sharedTemplate(MeshingVoxelsShader::TakeShared())
{
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    // Both members refer to the same effect object; the destructor releases the two of them.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    // Placeholders until the first pre-render computes the real matrices.
    m_gridToWorld.SetIdentity();
    m_worldToGrid.SetIdentity();
}

// The order matters: the jobs are cut off first, then the compiled shader drops its texture views,
// and only then are the leases behind those views given back.
MeshingVoxelNode::~MeshingVoxelNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
    if (m_shadowJob)
        m_shadowJob->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // m_shader may point at the default effect whose references are dropped below, so it must not
    // outlive them. A different effect set there is left alone.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    // The generated shader goes after this class's members: it must not keep
    // views of the textures they release.
    if (BaseShader* compiled = m_generatedShader.GetCompiledShader())
        for (const char* semantic : MeshingVoxelDetail::kHeldTextureSemantics)
            SetTexture(*compiled, semantic, nullptr);
    EmptyVoxelState();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

// The bounding-box link comes before the base class's inputs. With a capacity of 8, once it has
// taken slot 0 the base class writes from slot 1 and is told 7 slots remain.
int32_t MeshingVoxelNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

// The reverse order of GetInputs: base envelopes come first and this class's follow.
int32_t MeshingVoxelNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    // The position in this list fixes each envelope's index. If the base class returns 10,
    // m_previousFrameFeedback is number 10 and m_visible number 16, so inserting an entry in the
    // middle shifts those after it.
    for (Scenegraph::Envelope* envelope : {&m_previousFrameFeedback, &m_shadowAbsorb, &m_aoDistance, &m_aoAmount,
                                           &m_lightingBrightness, &m_distanceAlphaScale, &m_visible})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingVoxelNode::EmptyVoxelState()
{
    m_voxelState.Empty();
}

// Also drops the baked-shadow buffer, which otherwise lives only from the shadow job to the
// post-render job.
void MeshingVoxelNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    EmptyVoxelState();
    m_keptBakedShadow.Reset();
}

// ---- Small answers -----------------------------------------------------------

Scenegraph::BaseNode* MeshingVoxelNode::BoundingBoxNode() const
{
    auto& input = const_cast<Scenegraph::NodeInput&>(m_boundingBoxInput);
    // Only the first linked node counts. Null means no usable box, and both callers have a
    // fallback for it.
    return input.GetNumNodes() > 0 ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0)) : nullptr;
}

// Maps the unit cube of grid space onto the cube from -1 to 1, then through the world matrix of
// the linked box or, without one, of this node. Grid point (0.5, 0.5, 0.5) becomes the origin and
// (1, 0, 0) becomes (1, -1, -1) before the world matrix applies.
Core::Matrix MeshingVoxelNode::ComputeGridToWorld() const
{
    Core::Matrix centre;
    Core::MatrixScaling(centre, 2.0f, 2.0f, 2.0f);
    // The translation sits in the fourth row, so points multiply from the left and this centring
    // must be the left factor of the product below.
    centre.m[3][0] = centre.m[3][1] = centre.m[3][2] = -1.0f;
    const Scenegraph::BaseNode* box = BoundingBoxNode();
    return centre * (box ? box->m_worldMatrix : m_worldMatrix);
}

// Gives the world-space box the rays are confined to and the farthest distance they may run.
// Unlike ComputeGridToWorld, it does not fall back on the node's own matrix when no box is linked.
MeshingVoxelNode::RayBounds MeshingVoxelNode::ComputeRayBounds(const Core::Matrix& view) const
{
    RayBounds bounds;
    const Scenegraph::BaseNode* box = BoundingBoxNode();
    if (!box)
    {
        // Without a box the limits are fixed constants, independent of the view.
        bounds.m_min = Core::Vector3(-kUnboundedExtent, -kUnboundedExtent, -kUnboundedExtent);
        bounds.m_max = Core::Vector3(kUnboundedExtent, kUnboundedExtent, kUnboundedExtent);
        bounds.m_maxRayDistance = kUnboundedRayDistance;
        return bounds;
    }
    // The same cube from -1 to 1 that ComputeGridToWorld maps the grid onto, so bounds and grid
    // cover the same box.
    const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Core::BoundingBox world;
    // The result is aligned to the world axes, so it grows when the box is turned: a unit-scaled
    // box rotated 45 degrees about y reaches about 1.414 instead of 1 along x and z.
    Core::TransformBoundingBox(world, unit, box->m_worldMatrix);
    bounds.m_min = world.min;
    bounds.m_max = world.max;
    // The farthest corner in view space limits every ray.
    const Core::Matrix worldView = box->m_worldMatrix * view;
    // Lower than any corner's z in practice, so the first corner always replaces it.
    float farthest = -3.4e38f;
    for (int32_t corner = 0; corner < 8; ++corner)
    {
        // Each bit of the index picks the sign of one axis: corner 5, binary 101, is (1, -1, 1).
        const Core::Vector3 local((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                                  (corner & 4) ? 1.0f : -1.0f);
        Core::Vector3 viewPoint;
        Core::Vector3TransformPoint(viewPoint, local, worldView);
        // Compares view-space z, not the length of the vector. The maximum can be negative when
        // the whole box lies behind the eye.
        farthest = std::max(farthest, viewPoint.z);
    }
    bounds.m_maxRayDistance = farthest;
    return bounds;
}

// Fog begins one unit before the rays end, so a limit of 50 gives 49. The floor takes over for
// short or negative limits.
float MeshingVoxelNode::FogStartDistance(float maxRayDistance)
{
    return std::max(maxRayDistance - 1.0f, kMinimumFogStart);
}

// The diagonal of one voxel when the grid spans the cube from -1 to 1, which is 2 units a side. A
// 128 x 128 x 128 grid has voxels of 0.015625 and a threshold of about 0.0271. An extent of 0
// counts as 1, which avoids a division by zero.
float MeshingVoxelNode::MinimumDistanceThreshold(uint32_t width, uint32_t height, uint32_t depth)
{
    const float x = 2.0f / float(std::max(width, 1u));
    const float y = 2.0f / float(std::max(height, 1u));
    const float z = 2.0f / float(std::max(depth, 1u));
    return std::sqrt(x * x + y * y + z * z);
}

// Halving rounds down: a width of 1921 gives 960 and a width of 1 gives 0. RenderVolume raises a 0
// to 1 before it leases anything.
void MeshingVoxelNode::SampleTargetSize(uint32_t viewportWidth, uint32_t viewportHeight, uint32_t& width,
                                        uint32_t& height) const
{
    width = m_halfSizeRender ? viewportWidth / 2 : viewportWidth;
    height = m_halfSizeRender ? viewportHeight / 2 : viewportHeight;
}

bool MeshingVoxelNode::HasShaders() const
{
    return m_shader && m_generatedShader.GetCompiledShader();
}

// Passes work on layer 0 only. A null manager or an empty layer list gives null, on which they
// return early.
RenderLayer* MeshingVoxelNode::FirstLayer(RenderManager* renderManager) const
{
    return renderManager && renderManager->m_renderLayers.GetCount() > 0 ? renderManager->m_renderLayers[0]
                                                                          : nullptr;
}

// ---- Frame submission -------------------------------------------------------

void MeshingVoxelNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!HasActiveFlag() || !IsActiveNow(ctx))
        return;
    // The jobs run later, when the context's time may have been changed, so each of the passes
    // that draw puts this value back into the context.
    m_storedTime = ctx.m_time;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto* manager = static_cast<RenderManager*>(rm);
    // Without a shader for the current graph no job is queued and the node draws nothing this
    // frame.
    if (!manager || !RebuildGraphShader(ctx, false, true))
        return;
    // While the pre-render job's usage count is nonzero, nothing more is queued. The stored time
    // has already moved on by then, and jobs queued earlier will use the new one.
    if (m_preRender->m_usageRefCount != 0)
        return;
    QueueJobs(*manager);
}

void MeshingVoxelNode::QueueJobs(RenderManager& manager)
{
    // The passes depend on this sequence: the shadow job may set m_keptBakedShadow, the volume job
    // reads it, and the post-render job clears it.
    QueueRootJobsByPass(manager, kGBufferPass, kMainPass, m_preRender.Get(), {m_shadowJob.Get()}, m_renderJob.Get(),
                        m_postRender.Get());
}

// ---- Parameters -------------------------------------------------------------

void MeshingVoxelNode::BindCommonParameters(RenderContext& ctx, BaseShader& shader)
{
    // Called by the pre-render, shadow and volume passes alike, because envelope values sit on a
    // shared shader and the ray limits follow the view of the context in use.
    ctx.m_time = m_storedTime;
    const uint32_t w = m_gridWidth, h = m_gridHeight, d = m_gridDepth;
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 0u);
    SetInt(shader, "GRIDWIDTH", int32_t(w));
    SetInt(shader, "GRIDHEIGHT", int32_t(h));
    SetInt(shader, "GRIDDEPTH", int32_t(d));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    // Extents of 0 are raised to 1 for the reciprocal only; GRIDSIZE above still carries the real
    // 0.
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(std::max(w, 1u)), 1.0f / float(std::max(h, 1u)),
                                                 1.0f / float(std::max(d, 1u))));
    SetFloat(shader, "PREVIOUSFRAMEFEEDBACK", m_previousFrameFeedback.m_currentValue);
    // Null once the voxel state has been emptied, so no volume from before a restart is read as
    // the previous frame.
    SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", m_voxelState.m_voxelVolume.Get());
    SetFloat(shader, "SHADOWABSORB", m_shadowAbsorb.m_currentValue);
    // The floor keeps an envelope that reaches 0 or below from producing a zero or negative
    // distance.
    SetFloat(shader, "AODISTANCE", std::max(m_aoDistance.m_currentValue, kMinimumAODistance));
    SetFloat(shader, "AOAMOUNT", m_aoAmount.m_currentValue);
    SetFloat(shader, "LIGHTINGBRIGHTNESS", m_lightingBrightness.m_currentValue);
    SetFloat(shader, "DISTANCEALPHASCALE", m_distanceAlphaScale.m_currentValue);
    SetFloat(shader, "VISIBLE", m_visible.m_currentValue);
    SetInt(shader, "APPLYBAKEDSHADOWS", m_applyBakedShadows ? 1 : 0);
    SetFloat(shader, "MINIMUMDISTANCETHRESHOLD", MinimumDistanceThreshold(w, h, d));
    MeshingVoxelDetail::SetVector4(shader, "HEMISPHERECOL0", m_hemisphereColour0);
    MeshingVoxelDetail::SetVector4(shader, "HEMISPHERECOL1", m_hemisphereColour1);
    MeshingVoxelDetail::SetVector4(shader, "VOXELCOLOUR", m_voxelColour);
    // Recomputed here instead of stored, since a linked box and the camera can both move between
    // calls.
    const RayBounds bounds = ComputeRayBounds(ctx.m_view);
    SetFloat(shader, "MAXRAYDISTANCE", bounds.m_maxRayDistance);
    SetFloat(shader, "FOGSTARTDISTANCE", FogStartDistance(bounds.m_maxRayDistance));
    shader.SetParam("VOXELBOUNDSMIN", bounds.m_min);
    shader.SetParam("VOXELBOUNDSMAX", bounds.m_max);
}

// Binds the first light of the context's list; further lights have no effect on the volume.
void MeshingVoxelNode::BindLightRecord(const RenderContext& ctx, BaseShader& shader)
{
    if (ctx.m_lightList.GetCount() == 0)
    {
        // The colours keep what they held.
        shader.SetParam("VOXELLIGHTPOS", Core::Vector3(0.0f, 0.0f, 0.0f));
        // A nonzero direction, so normalising it still gives a finite vector when there is no
        // light.
        shader.SetParam("VOXELLIGHTDIRECTION", Core::Vector3(1.0f, 0.0f, 0.0f));
        return;
    }
    const Scenegraph::LightDescription& light = ctx.m_lightList[0];
    shader.SetParam("VOXELLIGHTPOS", light.m_position);
    shader.SetParam("VOXELLIGHTDIRECTION", light.m_direction);
    MeshingVoxelDetail::SetColour(shader, "LIGHTAMBIENTCOLOUR", light.m_ambientColour);
    // The light's second colour feeds the falloff and its third feeds the reverse side; the names
    // do not match one for one.
    MeshingVoxelDetail::SetColour(shader, "LIGHTFALLOFFCOLOUR", light.m_secondColour);
    MeshingVoxelDetail::SetColour(shader, "LIGHTREVERSECOLOUR", light.m_thirdColour);
    MeshingVoxelDetail::SetColour(shader, "LIGHTCOLOUR", light.m_colour);
}

// ---- Pre-render -------------------------------------------------------------

void MeshingVoxelNode::ExecutePreRender(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    ctx.m_time = m_storedTime;
    // Every frame inside this window after the node's start empties the state, and the position
    // volume is then made afresh below. A time before the start gives a negative difference and
    // also counts as a restart. The test precedes the shader check, so the state is emptied even
    // if nothing can be drawn.
    if (m_storedTime - Scenegraph::StartTimeSeconds(*this) < kRestartTime)
        EmptyVoxelState();
    // 2.
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderLayer* layer = FirstLayer(renderManager);
    if (!m_shader || !shader || !layer)
        return;
    // 3.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    // Must come after the world matrices are set and before the grid description copies it.
    m_gridToWorld = ComputeGridToWorld();
    // 4-6. The children prepare at their own local times.
    {
        GridDescription grid;
        grid.m_gridToWorld = m_gridToWorld;
        grid.m_width = int32_t(m_gridWidth);
        grid.m_height = int32_t(m_gridHeight);
        grid.m_depth = int32_t(m_gridDepth);
        grid.m_centredGrid = 1;
        grid.m_childLocalTime = true;
        // The evaluation ends with this block, so the graph has to be bound before the closing
        // brace.
        GraphEvaluation evaluation(*this, ctx, GetGraphRoot(), grid);
        // Created on the first pre-render that gets this far and reused by later ones.
        if (!m_noiseTextures)
            m_noiseTextures = std::make_unique<NoiseLookupTextures>();
        m_noiseTextures->Bind(*shader);
        SetTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
        BindCommonParameters(ctx, *shader);
        BindLightRecord(ctx, *shader);
        (void)evaluation.BindGraph(false);
    }
    // 7.
    Core::MatrixInverse(m_worldToGrid, nullptr, m_gridToWorld);
    shader->SetMatrixBySemantic("WORLDTOGRID", m_worldToGrid);
    // Bound again each frame because the state may have been emptied above; an empty lease
    // replaces the old view with null.
    SetReadableVolume(*shader, "VOXELTEXTURE", m_voxelState.m_voxelVolume.Get());
    SetReadableVolume(*shader, "BRICKMAPTEXTURE", m_voxelState.m_brickIndexVolume.Get());
    // 8. One full-screen triangle a slice.
    m_geometry->m_vertexCount = 3 * m_gridDepth;
    // A depth of 64 gives 192 vertices and 64 triangles. MakePositionVolume draws this geometry,
    // so the counts must be set before it is called.
    m_geometry->m_primitiveCount = m_gridDepth;
    m_geometry->m_topology = GeometryTopology::kTriangleList;
    // 9, 10.
    if (!m_voxelState.m_positionVolume)
        MakePositionVolume(ctx, *shader);
    // Bound after generation, so that a volume made this frame is picked up at once. If none could
    // be made, the slot is set to null.
    SetReadableVolume(*shader, "VOXELPOSITIONTEXTURE", m_voxelState.m_positionVolume.Get());
    // 11.
    RunCurlNoiseChildren(ctx);
}

// Leases a volume of the grid's size and fills it by drawing one triangle per slice into it. The
// early returns leave the state's lease empty, so the next pre-render tries again.
void MeshingVoxelNode::MakePositionVolume(RenderContext& ctx, BaseShader& shader)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || m_gridWidth == 0 || m_gridHeight == 0 || m_gridDepth == 0)
        return;
    D3D11::VolumeTextureLease positions =
        cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth, Platform::Gpu::Format::R16G16B16A16_Float,
                                  Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
    // The draw needs the volume's render-target view, so a volume without one is of no use here.
    if (!positions || !positions->m_renderTarget)
        return;
    D3D11::RenderTarget* const targets[1] = {positions->m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (stack.Push(targets, 1, nullptr, false))
    {
        // One viewport the size of a slice serves the whole volume, since the slices share their
        // width and height.
        Platform::Gpu::Viewport viewport;
        viewport.width = float(m_gridWidth);
        viewport.height = float(m_gridHeight);
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        stack.SetViewport(viewport);
        stack.Apply();
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, &shader, m_geometry.Get(), "GeneratePositionTexture");
        stack.Pop();
    }
    m_voxelState.m_positionVolume = std::move(positions);
    // Goes up with each volume made, so it grows again after a restart.
    ++m_positionVolumeCount;
}

// Lets the direct children of the curl-noise kind advance the position volume; other children are
// passed over.
void MeshingVoxelNode::RunCurlNoiseChildren(RenderContext& ctx)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* affector = AsKind<VoxelCurlNoiseAffectorNode>(GetChild(i));
        if (!affector)
            continue;
        // A borrowed pointer into this node, set again each frame. The position volume behind it
        // may be an empty lease if generation failed.
        affector->m_voxelData = &m_voxelState;
        affector->VoxelCurlNoise(ctx);
    }
}

// ---- Volume render ----------------------------------------------------------

D3D11::RenderTargetLease MeshingVoxelNode::RenderPrepass(RenderContext& ctx, BaseShader& shader, uint32_t width,
                                                         uint32_t height)
{
    D3D11::RenderTargetCache* cache = ctx.Services() ? ctx.Services()->Cache() : nullptr;
    if (!cache)
        return {};
    DeferredOutputSteps::GpuLabel label("RenderRaymarchPrepass");
    // Rounds down, with a floor of 1 so that a viewport smaller than the divisor still yields a
    // valid target.
    D3D11::RenderTargetLease prepass = cache->LeaseRenderTarget(std::max(width / kPrepassDivisor, 1u),
                                                                std::max(height / kPrepassDivisor, 1u),
                                                                Platform::Gpu::Format::R32_Float, 1);
    MeshingVoxelDetail::DrawIntoTarget(ctx, shader, prepass.Get(), "RenderRaymarchPrepass");
    SetTexture(shader, "PREPASSTARGET", MeshingVoxelDetail::TextureOf(prepass.Get()));
    // The shader keeps sampling this target in later passes, so the caller has to hold the lease
    // until they have drawn.
    return prepass;
}

void MeshingVoxelNode::RenderVolume(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderLayer* layer = FirstLayer(renderManager);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !shader || !m_renderToScreen || !layer || !layer->m_normalTarget || !cache ||
        !D3D11::g_renderDevice)
        return;
    // 2.
    ctx.m_time = m_storedTime;
    const Platform::Gpu::Viewport& viewport = D3D11::g_renderDevice->m_viewport;
    // Clamped before the cast, because converting a negative float to an unsigned integer is
    // undefined.
    const uint32_t vw = uint32_t(std::max(viewport.width, 0.0f));
    const uint32_t vh = uint32_t(std::max(viewport.height, 0.0f));
    if (vw == 0 || vh == 0)
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // 3, 4.
    SetTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    // Once the shadow pass has set the original buffer aside, that one is used, since the layer's
    // target already contains this volume's own shadows.
    D3D11::RenderTarget* bakedShadow = m_keptBakedShadow ? m_keptBakedShadow.Get() : layer->m_bakedShadowTarget.Get();
    SetTexture(*shader, "BAKEDSHADOWBUFFER", MeshingVoxelDetail::TextureOf(bakedShadow));
    BindLightRecord(ctx, *shader);
    MeshingVoxelDetail::BindProjectedTexture(ctx.m_lightList.GetCount() > 0 ? &ctx.m_lightList[0] : nullptr, *shader);
    BindCommonParameters(ctx, *shader);
    shader->SetParam(MeshingVoxelDetail::kScreenSizeSemantic, Core::Vector2(float(vw), float(vh)));

    // 5.
    D3D11::RenderTargetLease prepass = RenderPrepass(ctx, *shader, vw, vh);

    // 6-8.
    uint32_t sw = 0, sh = 0;
    SampleTargetSize(vw, vh, sw, sh);
    SamplePass samples = RenderSamples(ctx, *shader, *cache, std::max(sw, 1u), std::max(sh, 1u));
    Composite(ctx, *shader, *cache, samples);
    // Runs after Composite, which leaves the new image bound as OUTPUTRENDERTARGET.
    CopyOverLitImage(ctx, *shader, *cache, *layer, vw, vh);
    // 9. The pre-pass and sample leases end with this call.
    SetTexture(*shader, "PREPASSTARGET", nullptr);
}

MeshingVoxelNode::SamplePass MeshingVoxelNode::RenderSamples(RenderContext& ctx, BaseShader& shader,
                                                            D3D11::RenderTargetCache& cache, uint32_t width,
                                                            uint32_t height)
{
    DeferredOutputSteps::GpuLabel label("RenderRaymarchOIT");
    SamplePass pass;
    pass.m_width = width;
    pass.m_height = height;
    // The buffer grows with the pixel count: at 1920 x 1080 each slot per pixel costs 2,073,600
    // samples of 8 bytes, about 16.6 MB. Rendering at half size cuts that to a quarter.
    pass.m_samples =
        cache.LeaseStructuredBuffer(width * height * kSampleSlotsPerPixel, MeshingVoxelDetail::kSampleBytes, false, false);
    // Cleared before the draw, as a buffer from the cache can still hold counts from an earlier
    // use.
    pass.m_counters = cache.LeaseStructuredBuffer(kCounterWords, 4, false, false);
    pass.m_target = cache.LeaseRenderTarget(width, height, Platform::Gpu::Format::R32G32_Uint, 1);
    if (pass.m_counters)
        pass.m_counters->ClearUAVUint(0);
    SetWritable(shader, MeshingVoxelDetail::kSampleBufferSemantic, pass.m_samples.Get());
    SetWritable(shader, "RWCOUNTERBUFFER", pass.m_counters.Get());
    SetInt(shader, "RENDERTARGETWIDTH", int32_t(width));
    SetInt(shader, "RENDERTARGETHEIGHT", int32_t(height));
    shader.SetParam("RENDERTARGETINVSIZE", Core::Vector2(1.0f / float(width), 1.0f / float(height)));
    MeshingVoxelDetail::DrawIntoTarget(ctx, shader, pass.m_target.Get(), "RenderRaymarchOIT");
    // The write views must go before Composite binds the same buffers for reading; Direct3D 11
    // does not allow a resource to be bound for both at once.
    SetWritable(shader, MeshingVoxelDetail::kSampleBufferSemantic, nullptr);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);
    return pass;
}

// Resolves the samples into one colour image of the same size as the sample target and keeps it in
// the voxel state.
void MeshingVoxelNode::Composite(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                 const SamplePass& pass)
{
    DeferredOutputSteps::GpuLabel label("CompositeOIT");
    SetReadable(shader, "COUNTERBUFFER", pass.m_counters.Get());
    SetReadable(shader, "OITSAMPLEBUFFER", pass.m_samples.Get());
    SetTexture(shader, "OITRAYMARCHTARGET", MeshingVoxelDetail::TextureOf(pass.m_target.Get()));
    D3D11::RenderTargetLease output =
        cache.LeaseRenderTarget(pass.m_width, pass.m_height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    MeshingVoxelDetail::DrawIntoTarget(ctx, shader, output.Get(), "CompositeOIT");
    // Released so that the next frame can bind these buffers for writing again.
    SetReadable(shader, "COUNTERBUFFER", nullptr);
    SetReadable(shader, "OITSAMPLEBUFFER", nullptr);
    SetTexture(shader, "OITRAYMARCHTARGET", nullptr);
    // The previous frame's output goes back as this one takes its place.
    m_voxelState.m_output = std::move(output);
    // Reads the member, because the local lease is empty after the move. If no target could be
    // leased, both the kept image and this slot become empty.
    SetTexture(shader, "OUTPUTRENDERTARGET", MeshingVoxelDetail::TextureOf(m_voxelState.m_output.Get()));
}

// A texture cannot be read and drawn into in the same pass, so the lit image is read from the old
// composition buffer, drawn into a new target, and the two are swapped.
void MeshingVoxelNode::CopyOverLitImage(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                        RenderLayer& layer, uint32_t width, uint32_t height)
{
    D3D11::RenderTarget* composite = layer.m_compositionBuffer.Get();
    if (!composite)
        return;
    SetTexture(shader, "BACKBUFFERTARGET", MeshingVoxelDetail::TextureOf(composite));
    // Takes over the old buffer's format, so passes that use the composition buffer afterwards see
    // no change.
    D3D11::RenderTargetLease copy = cache.LeaseRenderTarget(width, height, composite->m_desc.format, 1);
    MeshingVoxelDetail::DrawIntoTarget(ctx, shader, copy.Get(), "CopyToScreen");
    // Unbound before the old buffer can return to the cache, where it may next serve as a target.
    SetTexture(shader, "BACKBUFFERTARGET", nullptr);
    // The old composite goes back to the cache as the copy takes its place.
    if (copy)
        layer.m_compositionBuffer = std::move(copy);
}

// ---- Shadows ----------------------------------------------------------------

void MeshingVoxelNode::RenderRaymarchShadows(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderLayer* layer = FirstLayer(renderManager);
    D3D11::RenderTargetCache* cache = ctx.Services() ? ctx.Services()->Cache() : nullptr;
    if (!m_shader || !shader || !layer || !layer->m_bakedShadowTarget || !cache ||
        !(m_renderShadows || m_renderAmbientOcclusion))
        return;
    // 2.
    ctx.m_time = m_storedTime;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // A borrowed pointer: it stays valid only until the layer's lease is replaced at the end, so
    // its size and format are read before that.
    D3D11::RenderTarget* previous = layer->m_bakedShadowTarget.Get();
    SetTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    SetTexture(*shader, "NORMALBUFFER", MeshingVoxelDetail::TextureOf(layer->m_normalTarget.Get()));
    SetTexture(*shader, "BAKEDSHADOWBUFFER", MeshingVoxelDetail::TextureOf(previous));
    BindLightRecord(ctx, *shader);
    BindCommonParameters(ctx, *shader);
    // The rays leave through the pixels of the baked-shadow buffer.
    shader->SetParam(MeshingVoxelDetail::kScreenSizeSemantic,
                     Core::Vector2(float(previous->m_desc.width), float(previous->m_desc.height)));
    // 3.
    if (!m_renderShadows)
        return;
    // 4.
    D3D11::RenderTargetLease shadowed = cache->LeaseRenderTarget(previous->m_desc.width, previous->m_desc.height,
                                                                 previous->m_desc.format, 1);
    // On failure the layer keeps its existing buffer and the frame goes on without this volume's
    // shadows.
    if (!shadowed)
        return;
    {
        DeferredOutputSteps::GpuLabel label("RenderRaymarchShadows");
        MeshingVoxelDetail::DrawIntoTarget(ctx, *shader, shadowed.Get(), "RenderRaymarchShadows");
    }
    SetTexture(*shader, "BAKEDSHADOWBUFFER", nullptr);
    // 5. The unshadowed buffer stays for the composite when it applies baked
    // shadows; otherwise it goes back as the new one takes its place.
    if (m_renderToScreen && m_applyBakedShadows)
        m_keptBakedShadow = std::move(layer->m_bakedShadowTarget);
    // The lease assigned to is either already moved out or still holds the old buffer, which this
    // assignment then releases. Later users of the layer find the shadowed version.
    layer->m_bakedShadowTarget = std::move(shadowed);
}

void MeshingVoxelNode::ExecutePostRender()
{
    ReleaseChildrenGPUData();
    // The buffer is valid for one frame. If it stayed, RenderVolume would prefer it to the layer's
    // current target even after shadows had been turned off.
    m_keptBakedShadow.Reset();
}

// ---- The template -----------------------------------------------------------

namespace MeshingVoxelsShader {

const char* SourceText()
{
    return EmbeddedEffectText::kMeshingVoxelsShaderSource;
}

// Called by each node's constructor with the same key, so the nodes ask for one common template
// effect instead of separate ones.
D3D11::SharedRef<BaseShader> TakeShared()
{
    return TakeSharedTemplateEffect("MeshingVoxelsShader/template", kEffectName, SourceText());
}

} // namespace MeshingVoxelsShader

} // namespace Halvenmark::Fwd
