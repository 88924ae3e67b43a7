/*
 * Adds indirect light to a scene's first render layer by carrying light through one volume texture
 * per axis direction over a triangle octree's grid. Submission queues a job on the scene pass;
 * when it runs, the due axis volumes are rebuilt or iterated, and each volume is sampled both for
 * the screen and for the octree node's light cache. The cache result is blended over time and
 * stored in the octree node, where the next frame reads it, while the screen result goes straight
 * into the layer's composite. The axis volumes outlive a frame, and the effects are shared, so
 * passes set their own parameters and unbind textures afterwards.
 */
#include "Fwd/GlobalIllumination/VoxelGlobalIlluminationNode.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVoxelGlobalIlluminationShader;
extern const size_t kVoxelGlobalIlluminationShaderSize;
extern const uint8_t* const kVoxelIlluminationAdvectXShader;
extern const size_t kVoxelIlluminationAdvectXShaderSize;
extern const uint8_t* const kVoxelIlluminationAdvectYShader;
extern const size_t kVoxelIlluminationAdvectYShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace VoxelGlobalIlluminationDetail {

using Platform::Gpu::Format;

// Half floats hold light above 1 without clamping, and targets, slices and volumes share the
// format so that light passes between them unconverted.
constexpr Format kFormat = Format::R16G16B16A16_Float;
constexpr const char* kQuadKey = "VoxelGlobalIllumination/quad";
constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Takes only the size from the given target; the format is this file's own. The clear matters
// because a leased target can hold an earlier user's pixels. The lease is empty when the cache has
// none to give, and callers test for that.
D3D11::RenderTargetLease ClearedTarget(D3D11::RenderTargetCache& cache, const D3D11::RenderTarget& like)
{
    D3D11::RenderTargetLease target = cache.LeaseRenderTarget(like.m_desc.width, like.m_desc.height, kFormat, 1);
    if (target)
        RenderLayer::ClearTarget(target.Get(), kBlack);
    return target;
}

// A writable cube of n cells a side, black at the start, so cells that no dispatch writes carry no
// light.
D3D11::VolumeTextureLease ClearedVolume(D3D11::RenderTargetCache& cache, uint32_t n)
{
    D3D11::VolumeTextureLease volume = cache.LeaseVolumeTexture(n, n, n, kFormat, kFormat, 1, true);
    if (volume)
        volume->ClearUAVFloat(0.0f);
    return volume;
}

// Returns false without dispatching when the technique cannot be selected. The three counts are
// thread groups, not cells.
bool Run(const RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t x, uint32_t y, uint32_t z)
{
    if (!SelectTechnique(shader, technique))
        return false;
    shader.Dispatch(ctx, x, y, z);
    return true;
}

void SetInt3(BaseShader& shader, const char* semantic, VoxelGlobalIlluminationNode::Int3 v)
{
    shader.SetParam(semantic, v.x, v.y, v.z);
}

} // namespace VoxelGlobalIlluminationDetail

// The job can outlive its node in a frame's lists; the node's destructor nulls the pointer, and
// such a job then does nothing.
void VoxelGlobalIlluminationRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderIllumination(ctx, renderManager);
}

VoxelGlobalIlluminationNode::VoxelGlobalIlluminationNode()
    : m_renderJob(Core::MakeRefAdopted(new VoxelGlobalIlluminationRenderJob(this)))
{
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    // Without a device or services the effects and the quad stay null, and the render path returns
    // early on those nulls.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    using namespace EmbeddedEffectBlob;
    // The string keys let nodes of this kind share one effect, so a parameter set by one node is
    // still there when another runs. This is why the passes below bind what they need each time.
    m_sharedShader = services->SharedBuiltInEffect("VoxelGlobalIllumination/effect", kVoxelGlobalIlluminationShader,
                                                   kVoxelGlobalIlluminationShaderSize);
    m_advectXShader = services->SharedBuiltInEffect("VoxelGlobalIllumination/advectX",
                                                    kVoxelIlluminationAdvectXShader,
                                                    kVoxelIlluminationAdvectXShaderSize);
    m_advectYShader = services->SharedBuiltInEffect("VoxelGlobalIllumination/advectY",
                                                    kVoxelIlluminationAdvectYShader,
                                                    kVoxelIlluminationAdvectYShaderSize);
    m_quadGeometry = services->Shared<BaseGeometry>(VoxelGlobalIlluminationDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
    // A plain pointer that owns nothing; m_sharedShader keeps the effect alive.
    m_activeShader = m_sharedShader.Get();
}

VoxelGlobalIlluminationNode::~VoxelGlobalIlluminationNode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    ResetState();
    // Cleared before the shared effect it may point to is released.
    m_activeShader = nullptr;
    PathTracerOwnerLinks::ReleaseSharedDrawing(m_quadGeometry, m_sharedShader);
    m_advectXShader.Reset();
    m_advectYShader.Reset();
}

int32_t VoxelGlobalIlluminationNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // This node's own inputs come first; the base class then fills what is left of the array, from
    // the slot after them.
    const int32_t count = PathTracerOwnerLinks::AppendInputs(out, capacity, {&m_objectsInput, &m_triangleOctreeInput});
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t VoxelGlobalIlluminationNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return PathTracerOwnerLinks::AppendEnvelopes(
        out, capacity, {&m_previousFrameBlend, &m_emissiveScale, &m_directScale, &m_indirectScale});
}

// The resolution is clamped before the manager is tested, so it is in range after any submission,
// even one that queues nothing. The work is a post job of the scene pass because it needs the
// layer's normals, depth and composited direct light.
void VoxelGlobalIlluminationNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    RenderManager* manager =
        PathTracerOwnerLinks::SubmissionManager(*this, ctx, rm, *m_renderJob, m_activeShader, m_sharedShader.Get());
    m_resolution = ClampResolution(m_resolution);
    if (!manager)
        return;
    if (RenderPass* pass = manager->FindRenderPass(kScenePassId))
        pass->AddPostJob(m_renderJob.Get());
}

// Dropping the volumes forgets the light gathered so far. With staggered updates an axis then has
// no volume until its turn comes round again.
void VoxelGlobalIlluminationNode::ResetState()
{
    Scenegraph::BaseNode::ResetState();
    for (D3D11::VolumeTextureLease& volume : m_axisVolumes)
        volume.Reset();
}

uint32_t VoxelGlobalIlluminationNode::ClampResolution(uint32_t resolution)
{
    return std::clamp(resolution, kMinResolution, kMaxResolution);
}

// Axes come in pairs, the even one negative and the odd one positive. Axis 0 gives (-1, 0, 0);
// axis 3 is odd and 3 / 2 is 1, so it gives (0, 1, 0).
VoxelGlobalIlluminationNode::Int3 VoxelGlobalIlluminationNode::AxisDirection(uint32_t axis)
{
    const int32_t sign = axis % 2 == 0 ? -1 : 1;
    switch ((axis % kAxes) / 2)
    {
    case 0:
        return {sign, 0, 0};
    case 1:
        return {0, sign, 0};
    default:
        return {0, 0, sign};
    }
}

// First of the two directions that span a slice across d: y when d runs along x, otherwise x. The
// sign of d plays no part, so both axes of a pair share the same slice layout.
VoxelGlobalIlluminationNode::Int3 VoxelGlobalIlluminationNode::LatDirection(Int3 d)
{
    return {d.x == 0 ? 1 : 0, d.x != 0 ? 1 : 0, 0};
}

// Second slice direction: y when d runs along z, otherwise z. Together with LatDirection it leaves
// out exactly the axis of d; for d = (0, -1, 0) the pair is x and z.
VoxelGlobalIlluminationNode::Int3 VoxelGlobalIlluminationNode::UpDirection(Int3 d)
{
    return {0, d.z != 0 ? 1 : 0, d.z == 0 ? 1 : 0};
}

// Slices are visited against d, starting at the end of the grid that d points to. With 64 slices,
// step 0 is slice 63 for a positive direction and slice 0 for a negative one. The step must be
// below the resolution, or the unsigned subtraction wraps.
uint32_t VoxelGlobalIlluminationNode::SlicePosition(Int3 d, uint32_t step, uint32_t resolution)
{
    const bool negative = d.x + d.y + d.z < 0;
    return negative ? step : resolution - 1 - step;
}

// Returns a bit mask of the axes to refresh and moves the cursor on. Staggered with the cursor at
// 2, the mask is 4 and the cursor becomes 3. Unstaggered, every axis bit is set and the cursor
// ends at kAxes, which the next call wraps to 0, so staggering begins again at the first axis. The
// wrap must come before the shift, since the cursor may rest at kAxes between calls.
uint32_t VoxelGlobalIlluminationNode::UpdatedAxes(bool staggered, uint32_t& nextAxis)
{
    if (!staggered)
        nextAxis = 0;
    nextAxis %= kAxes;
    const uint32_t mask = staggered ? 1u << nextAxis : (1u << kAxes) - 1u;
    nextAxis += staggered ? 1 : kAxes;
    return mask;
}

// An octree that is not built yet counts as no link, so callers may use its transform and
// parameters without asking again.
TriangleOctreeNode* VoxelGlobalIlluminationNode::LinkedOctreeNode() const
{
    TriangleOctreeNode* node = PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
    return node && node->GetTriangleOctree()->IsBuilt() ? node : nullptr;
}

void VoxelGlobalIlluminationNode::RenderIllumination(RenderContext& ctx, RenderManager* renderManager)
{
    // Reset first, so a frame that leaves early reports no axis as updated.
    m_lastUpdatedAxes = 0;
    if (!m_activeShader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    if (!octreeNode)
        return;
    BaseShader& shader = *m_activeShader;
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader.SetMatrixParam("WORLDTOGRIDTRANSFORM", octreeNode->GetTriangleOctree()->m_worldToGridTransform);
    shader.SetFloatParam("DIRECTILLUMINATIONSCALE", m_directScale.m_currentValue);
    shader.SetFloatParam("INDIRECTILLUMINATIONSCALE", m_indirectScale.m_currentValue);
    ComputeIllumination(ctx, *renderManager, *octreeNode);
}

// The direction is passed both as floats and as integers. The two slice directions must change
// with it, as the three together describe one frame of axes.
void VoxelGlobalIlluminationNode::SetAxis(BaseShader& shader, Int3 d)
{
    shader.SetParam("ADVECTDIRECTION", Core::Vector3(float(d.x), float(d.y), float(d.z)));
    VoxelGlobalIlluminationDetail::SetInt3(shader, "ADVECTAXISDIRECTION", d);
    VoxelGlobalIlluminationDetail::SetInt3(shader, "LATDIRECTION", LatDirection(d));
    VoxelGlobalIlluminationDetail::SetInt3(shader, "UPDIRECTION", UpDirection(d));
}

// The target is popped whether or not the draw succeeded, which keeps the target stack balanced; a
// failed push leaves nothing to pop.
bool VoxelGlobalIlluminationNode::DrawInto(RenderContext& ctx, D3D11::RenderTarget& target, const char* technique)
{
    if (!m_quadGeometry || !DeferredOutputSteps::PushTarget(&target))
        return false;
    const bool drawn = DeferredOutputSteps::DrawWithTechnique(ctx, m_activeShader, m_quadGeometry.Get(), technique);
    DeferredOutputSteps::PopTarget();
    return drawn;
}

// Sweeps the grid slice by slice. For each slice the X pass reads the slice behind and writes the
// blurred one, then the Y pass reads the blurred one together with the injected volume and writes
// both the propagated volume and the new slice behind. Each step therefore depends on the one
// before, and the slices cannot run in parallel or in another order. An empty lease means failure.
D3D11::VolumeTextureLease VoxelGlobalIlluminationNode::Propagate(RenderContext& ctx, uint32_t axis,
                                                                 D3D11::VolumeTexture& injected)
{
    using namespace VoxelGlobalIlluminationDetail;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !m_advectXShader || !m_advectYShader)
        return {};
    const uint32_t n = injected.m_desc.width;
    D3D11::VolumeTextureLease propagated = ClearedVolume(*cache, n);
    D3D11::TextureLease behind = cache->LeaseTexture(n, n, kFormat, kFormat, 1, true, kFormat);
    D3D11::TextureLease blurred = cache->LeaseTexture(n, n, kFormat, kFormat, 1, true, kFormat);
    if (!propagated || !behind || !blurred)
        return {};
    // The first step has no slice behind it, so the sweep must start from black.
    behind->ClearUAVFloat(kBlack);
    blurred->ClearUAVFloat(kBlack);
    BaseShader& x = *m_advectXShader;
    BaseShader& y = *m_advectYShader;
    const Int3 d = AxisDirection(axis);
    x.SetParam("ILLUMINATIONSLICETEXTURE", behind.Get());
    x.SetWritable("RWILLUMINATIONSLICETEXTURE", blurred.Get());
    y.SetParam("ILLUMINATIONSLICETEXTURE", blurred.Get());
    y.SetWritable("RWILLUMINATIONSLICETEXTURE", behind.Get());
    y.SetParam("VOXELILLUMINATIONTEXTURE", &injected);
    y.SetWritable("RWVOXELILLUMINATIONTEXTURE", propagated.Get());
    for (BaseShader* shader : {&x, &y})
    {
        SetInt3(*shader, "LATDIRECTION", LatDirection(d));
        SetInt3(*shader, "UPDIRECTION", UpDirection(d));
    }
    // Rounded up so that a resolution which is not a multiple of the group size still has its last
    // cells covered.
    const uint32_t groups = (n + kSliceGroup - 1) / kSliceGroup;
    for (uint32_t t = 0; t < n; ++t)
    {
        const int32_t at = int32_t(SlicePosition(d, t, n));
        // Only the component along d is set. With n = 64 and d = (0, 1, 0) the steps go (0, 63,
        // 0), (0, 62, 0) and on to (0, 0, 0).
        const Int3 position{d.x != 0 ? at : 0, d.y != 0 ? at : 0, d.z != 0 ? at : 0};
        SetInt3(y, "AXISPOSITION", position);
        if (!Run(ctx, x, "AdvectVoxelIlluminationXCS", groups, groups, 1) ||
            !Run(ctx, y, "AdvectVoxelIlluminationYCS", groups, groups, 1))
            return {};
    }
    // Unbinds the textures from the shared effects: the slices go back to the cache on return, and
    // the propagated volume is read as an input next.
    x.SetParam("ILLUMINATIONSLICETEXTURE", static_cast<D3D11::Texture*>(nullptr));
    x.SetWritable("RWILLUMINATIONSLICETEXTURE", static_cast<D3D11::Texture*>(nullptr));
    y.SetParam("ILLUMINATIONSLICETEXTURE", static_cast<D3D11::Texture*>(nullptr));
    y.SetWritable("RWILLUMINATIONSLICETEXTURE", static_cast<D3D11::Texture*>(nullptr));
    y.SetParam("VOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    y.SetWritable("RWVOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    return propagated;
}

// Called again for each axis because SampleAxis and Output point NORMALBUFFER at other layers.
// Generating light needs the light cache's normals, not the screen's.
D3D11::RenderTargetCache* VoxelGlobalIlluminationNode::BeginAxis(RenderContext& ctx, TriangleOctreeNode& octreeNode)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return nullptr;
    octreeNode.GetTriangleOctree()->SetShaderParameters(m_activeShader);
    m_activeShader->SetParam("NORMALBUFFER",
                             VoxelGlobalIlluminationDetail::TextureOf(octreeNode.m_lightCacheLayer.m_normalTarget.Get()));
    return cache;
}

// Rebuilds an axis from nothing: light is injected into a fresh volume, then Propagate carries it
// along the axis within this one call.
void VoxelGlobalIlluminationNode::SweepAxisVolume(RenderContext& ctx, TriangleOctreeNode& octreeNode, uint32_t axis)
{
    using namespace VoxelGlobalIlluminationDetail;
    // Dropped first, so a failure further on leaves the axis without a volume rather than with old
    // light. SampleAxis then binds null, which D3D11 reads as zero.
    m_axisVolumes[axis].Reset();
    D3D11::RenderTargetCache* cache = BeginAxis(ctx, octreeNode);
    if (!cache)
        return;
    BaseShader& shader = *m_activeShader;
    const uint32_t n = m_resolution;
    D3D11::VolumeTextureLease injected = ClearedVolume(*cache, n);
    if (!injected)
        return;
    shader.SetWritable("RWVOXELILLUMINATIONTEXTURE", injected.Get());
    SetAxis(shader, AxisDirection(axis));
    const uint32_t groups = n / kInjectGroup;
    (void)Run(ctx, shader,
              n == kHalfResolution ? "GenerateVoxelIlluminationTextureHalf" : "GenerateVoxelIlluminationTexture",
              groups, groups, groups);
    // D3D11 does not let a resource be read while it is bound for writing, and Propagate reads
    // this volume.
    shader.SetWritable("RWVOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    m_axisVolumes[axis] = Propagate(ctx, axis, *injected);
}

// Unlike the sweep, this runs one X and Y pair over the volume kept from earlier updates, through
// a scratch volume and back, so the result builds up over several updates.
void VoxelGlobalIlluminationNode::IterateAxisVolume(RenderContext& ctx, TriangleOctreeNode& octreeNode, uint32_t axis)
{
    using namespace VoxelGlobalIlluminationDetail;
    D3D11::RenderTargetCache* cache = BeginAxis(ctx, octreeNode);
    if (!cache)
        return;
    BaseShader& shader = *m_activeShader;
    const uint32_t n = m_resolution;
    D3D11::VolumeTextureLease& volume = m_axisVolumes[axis];
    // A first use or a changed resolution starts again from black; otherwise the old light is the
    // input.
    if (!volume || volume->m_desc.width != n)
        volume = ClearedVolume(*cache, n);
    D3D11::VolumeTextureLease scratch = ClearedVolume(*cache, n);
    const char* second = n == kHalfResolution ? "VoxelIlluminationAdvectIterativeYHalf" : "VoxelIlluminationAdvectIterativeY";
    // Both techniques are checked before either runs, as the second pass alone would write an
    // empty scratch volume over the kept light.
    if (!volume || !scratch || !shader.GetTechniqueByName("VoxelIlluminationAdvectIterativeX") ||
        !shader.GetTechniqueByName(second))
        return;
    SetAxis(shader, AxisDirection(axis));
    const uint32_t groups = (n + kSliceGroup - 1) / kSliceGroup;
    shader.SetParam("VOXELILLUMINATIONTEXTURE", volume.Get());
    shader.SetWritable("RWVOXELILLUMINATIONTEXTURE", scratch.Get());
    (void)Run(ctx, shader, "VoxelIlluminationAdvectIterativeX", groups, groups, n);
    // The volume is the input of the first pass and the output of the second, so it has to be
    // unbound as an input before it is bound for writing.
    shader.SetParam("VOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    shader.SetParam("SCRATCHILLUMINATIONTEXTURE", scratch.Get());
    shader.SetWritable("RWVOXELILLUMINATIONTEXTURE", volume.Get());
    (void)Run(ctx, shader, second, groups, groups, n);
    shader.SetParam("SCRATCHILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    shader.SetWritable("RWVOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
}

// Draws the axis volume twice with one technique. The first draw lights the screen's pixels, using
// the layer's normals and depth; the second lights the cache's cells, using stored normals and
// world positions. The targets are not cleared here, as they are shared by the draws of all axes.
void VoxelGlobalIlluminationNode::SampleAxis(RenderContext& ctx, TriangleOctreeNode& octreeNode, RenderLayer& layer,
                                             uint32_t axis, D3D11::RenderTarget& screen, D3D11::RenderTarget& cells)
{
    using namespace VoxelGlobalIlluminationDetail;
    BaseShader& shader = *m_activeShader;
    shader.SetParam("VOXELILLUMINATIONTEXTURE", m_axisVolumes[axis].Get());
    SetAxis(shader, AxisDirection(axis));
    if (!shader.GetTechniqueByName("SampleVoxelIlluminationAxisMap"))
        return;
    RenderLayer& cacheLayer = octreeNode.m_lightCacheLayer;
    shader.SetParam("NORMALBUFFER", TextureOf(layer.m_normalTarget.Get()));
    shader.SetParam("DEPTHBUFFER", layer.GetDepthTexture(ctx));
    shader.SetUIntParam("USEWORLDSPACEPOSITIONBUFFER", 0u);
    (void)DrawInto(ctx, screen, "SampleVoxelIlluminationAxisMap");
    shader.SetParam("NORMALBUFFER", TextureOf(cacheLayer.m_normalTarget.Get()));
    shader.SetParam("WORLDSPACEPOSITIONBUFFER", TextureOf(cacheLayer.m_worldPositionTarget.Get()));
    // The cells have no depth buffer to work a position out from, so the flag switches to the
    // position texture.
    shader.SetUIntParam("USEWORLDSPACEPOSITIONBUFFER", 1u);
    (void)DrawInto(ctx, cells, "SampleVoxelIlluminationAxisMap");
}

// Writes the final composite from the layer's surface buffers, the indirect light and a copy of
// the direct light. On an early return the composite keeps its direct light unchanged.
bool VoxelGlobalIlluminationNode::Output(RenderContext& ctx, RenderManager& manager, RenderLayer& layer,
                                         D3D11::RenderTarget& indirect)
{
    using namespace VoxelGlobalIlluminationDetail;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::RenderTarget* composite = layer.m_compositionBuffer.Get();
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (!cache || !composite || !device || !m_activeShader ||
        !m_activeShader->GetTechniqueByName("OutputVoxelIllumination"))
        return false;
    // The draw replaces the composite, so its direct light is read from a
    // copy.
    D3D11::RenderTargetLease direct =
        cache->LeaseRenderTarget(composite->m_desc.width, composite->m_desc.height, composite->m_desc.format, 1);
    if (!direct)
        return false;
    // CopyResource needs matching sizes and compatible formats, which is why the copy is leased
    // with the composite's own description.
    device->CopyResource(direct->m_texture->m_texture.Get(), composite->m_texture->m_texture.Get());
    BaseShader& shader = *m_activeShader;
    shader.SetParam("MATERIALPARAMETERSBUFFER", manager.m_materialBuffer.Get());
    shader.SetFloatParam("DIRECTILLUMINATIONSCALE", m_directScale.m_currentValue);
    shader.SetFloatParam("INDIRECTILLUMINATIONSCALE", m_indirectScale.m_currentValue);
    shader.SetUIntParam("AMBIENTOCCLUSIONONLY", m_ambientOcclusionOnly != 0 ? 1u : 0u);
    shader.SetParam("NORMALBUFFER", TextureOf(layer.m_normalTarget.Get()));
    shader.SetParam("DEPTHBUFFER", layer.GetDepthTexture(ctx));
    shader.SetParam("SPECULARBUFFER", TextureOf(layer.m_specularTarget.Get()));
    shader.SetParam("COLOURBUFFER", TextureOf(layer.m_colourTarget.Get()));
    shader.SetUIntParam("USEWORLDSPACEPOSITIONBUFFER", 0u);
    shader.SetParam("CURRENTLIGHTMAP", TextureOf(&indirect));
    shader.SetParam("LIGHTINGBUFFER0", TextureOf(direct.Get()));
    const bool drawn = DrawInto(ctx, *composite, "OutputVoxelIllumination");
    // The copy returns to the cache when this method ends, so the shared effect must not keep it
    // bound.
    shader.SetParam("LIGHTINGBUFFER0", static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("CURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    return drawn;
}

void VoxelGlobalIlluminationNode::ComputeIllumination(RenderContext& ctx, RenderManager& manager,
                                                      TriangleOctreeNode& octreeNode)
{
    using namespace VoxelGlobalIlluminationDetail;
    // Index 0 is valid because RenderIllumination has already turned away a manager without
    // layers.
    RenderLayer& layer = *manager.m_renderLayers[0];
    RenderLayer& cacheLayer = octreeNode.m_lightCacheLayer;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // 1.
    if (!cache || !cacheLayer.m_worldPositionTarget || !layer.m_colourTarget)
        return;
    // 2.
    BaseShader& shader = *m_activeShader;
    octreeNode.GetTriangleOctree()->SetShaderParameters(&shader);
    shader.SetUIntParam("AMBIENTOCCLUSIONONLY", m_ambientOcclusionOnly != 0 ? 1u : 0u);
    shader.SetUIntParam("LIGHTMAPWIDTH", layer.m_colourTarget->m_desc.width);
    shader.SetUIntParam("LIGHTMAPHEIGHT", layer.m_colourTarget->m_desc.height);
    // Both maps hold light from before this frame. Step 5 replaces them, so light found now feeds
    // the next frame's injection, and further bounces build up over time.
    shader.SetParam("INDIRECTLIGHTMAP", TextureOf(octreeNode.m_accumulatedIndirectLight.Get()));
    shader.SetParam("PHOTONMAP", TextureOf(cacheLayer.m_compositionBuffer.Get()));
    // 3.
    D3D11::RenderTargetLease cells = ClearedTarget(*cache, *cacheLayer.m_worldPositionTarget);
    D3D11::RenderTargetLease screen = ClearedTarget(*cache, *layer.m_colourTarget);
    if (!cells || !screen)
        return;
    // 4.
    {
        DeferredOutputSteps::GpuLabel label("SampleLightImportanceMap");
        m_lastUpdatedAxes = UpdatedAxes(m_staggerUpdates != 0, m_nextAxis);
        for (uint32_t axis = 0; axis < kAxes; ++axis)
        {
            if (m_lastUpdatedAxes & (1u << axis))
            {
                if (m_iterative)
                    IterateAxisVolume(ctx, octreeNode, axis);
                else
                    SweepAxisVolume(ctx, octreeNode, axis);
            }
            // Sampled for every axis, refreshed or not. An axis waiting for its staggered turn
            // adds the light of its last update, so the total does not lose directions between
            // turns.
            SampleAxis(ctx, octreeNode, layer, axis, *screen, *cells);
        }
        // The volumes may be bound for writing in the next frame and must not stay bound as
        // inputs.
        shader.SetParam("VOXELILLUMINATIONTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    }
    // 5. Without the blend the cells' light is dropped and the octree node
    // keeps what it had.
    if (shader.GetTechniqueByName("BlendVoxelIllumination"))
    {
        D3D11::RenderTargetLease blended = ClearedTarget(*cache, *cells);
        shader.SetParam("CURRENTLIGHTMAP", TextureOf(cells.Get()));
        shader.SetFloatParam("PREVIOUSFRAMEWEIGHT", m_previousFrameBlend.m_currentValue);
        if (blended && DrawInto(ctx, *blended, "BlendVoxelIllumination"))
        {
            // The moves below let go of the old targets, so they are unbound first.
            shader.SetParam("PHOTONMAP", static_cast<D3D11::Texture*>(nullptr));
            shader.SetParam("INDIRECTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
            // The blended light becomes the cache's composition, while the unblended light of this
            // frame is kept as the accumulated indirect light. The moves happen only after a
            // successful draw, so a failed one loses nothing.
            cacheLayer.m_compositionBuffer = std::move(blended);
            octreeNode.m_accumulatedIndirectLight = std::move(cells);
        }
    }
    // 6. - 7.
    (void)Output(ctx, manager, layer, *screen);
    TriangleOctree::ClearShaderParameters(&shader);
    shader.SetParam("PHOTONMAP", static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("INDIRECTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
