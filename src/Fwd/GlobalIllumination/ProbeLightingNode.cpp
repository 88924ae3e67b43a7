/*
 * Lights a scene from probes, which are the node's active children, in two steps that run at
 * different times of the frame. SubmitRenderJobs queues a pre-render job that builds the probe
 * maps and a post job on the main pass that reads them, and both jobs call back into the node. The
 * map step collects probe positions, splats the point cache's points into a depth map per probe,
 * then resolves and blurs these into a reflection and a diffuse atlas. The lighting step binds
 * those atlases and runs over the layer's tiles. The two steps share the atlas pointers, the
 * position buffer and the probe count, so the lighting step has to cope with maps that are absent
 * or older than the count. The small static functions hold the arithmetic of the passes and touch
 * no node state.
 */
#include "Fwd/GlobalIllumination/ProbeLightingNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kProbeLightingShader;
extern const size_t kProbeLightingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace ProbeLightingDetail {

constexpr const char* kEffectKey = "ProbeLightingNode/effect";
// GenerateProbeMaps looks up each of these before it touches a map. A new dispatch in the map step
// needs its technique listed here too, since Dispatch skips a technique it cannot select without
// reporting it.
constexpr const char* kSplatTechniques[] = {"RasteriseProbeMaps", "ClearProbeMaps", "ResolveMapsAndAddBorderTexels",
                                            "DiffuseBlurX", "DiffuseBlurY"};

uint32_t DivideUp(uint32_t items, uint32_t perGroup)
{
    // Rounds up, so 9 probes in groups of 8 take 2 groups, while 0 items take none.
    return (items + perGroup - 1) / perGroup;
}

void BindTextureView(BaseShader& shader, const char* semantic, D3D11::TextureArray* array)
{
    // An effect without the semantic is left alone, and a null array clears the slot;
    // ResolveAndBlur relies on that to release its views.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(array ? array->m_textureView.Get() : nullptr);
}

void BindWritableView(BaseShader& shader, const char* semantic, D3D11::TextureArray* array)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(array ? array->m_unorderedAccessView.Get() : nullptr, 0u);
}

void Dispatch(RenderContext& ctx, BaseShader& shader, const char* technique, const ProbeLightingNode::Groups& g)
{
    if (SelectTechnique(shader, technique))
        shader.Dispatch(ctx, g.x, g.y, g.z);
}

} // namespace ProbeLightingDetail

void ProbeLightingProbeMapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The destructor clears m_node, so a job that outlives its node does nothing.
    if (m_node)
        m_node->GenerateProbeMaps(ctx, renderManager);
}

void ProbeLightingRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->EvaluateProbeLighting(ctx, renderManager);
}

ProbeLightingNode::ProbeLightingNode()
    : m_renderJob(Core::MakeRefAdopted(new ProbeLightingRenderJob(this))),
      m_probeMapJob(Core::MakeRefAdopted(new ProbeLightingProbeMapRenderJob(this))),
      m_drawCallGenerator(Core::MakeRefAdopted(new D3D11::GenerateDrawCall))
{
    m_pointCacheInput.AddAllowedNodeType(PointCacheNode::m_nodeTypeId);
    // A document loads without a device; the effect comes with the first
    // node made while one exists.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
    {
        // The reference held in m_sharedShader keeps the effect alive, while m_shader is a plain
        // pointer that a setting may replace.
        m_sharedShader = services->SharedBuiltInEffect(ProbeLightingDetail::kEffectKey,
                                                       EmbeddedEffectBlob::kProbeLightingShader,
                                                       EmbeddedEffectBlob::kProbeLightingShaderSize);
        m_shader = m_sharedShader.Get();
    }
}

ProbeLightingNode::~ProbeLightingNode()
{
    // Jobs still queued this frame must not reach a node that is gone.
    m_renderJob->m_node = nullptr;
    m_probeMapJob->m_node = nullptr;
}

// ---- rules ---------------------------------------------------------------------

ProbeLightingNode::RefreshWindow ProbeLightingNode::NextRefreshWindow(uint32_t& offset, uint32_t n,
                                                                      uint32_t rendersPerFrame)
{
    RefreshWindow window;
    // With 10 probes and 4 renders a frame from offset 0, the windows start at 0, 4 and 8. The
    // last covers probes 8, 9, 0 and 1 and leaves the offset at 2.
    window.m_count = std::min(n, rendersPerFrame);
    if (window.m_count == n)
    {
        // The offset stays as it was. An empty set also leaves here, because 0 equals min(0,
        // rendersPerFrame), so the modulo below never divides by zero.
        window.m_clearAll = true;
        return window;
    }
    // The set may have shrunk since the offset was stored: an offset of 8 with 6 probes left
    // starts at 2.
    window.m_first = offset % n;
    offset = (window.m_first + window.m_count) % n;
    return window;
}

uint32_t ProbeLightingNode::HoldMapSize(int32_t size)
{
    // The clamp works on signed values, so a negative size becomes 32 and not a huge unsigned
    // number. Both limits are powers of two, so rounding up cannot leave the range: 300 becomes
    // 512 and 1000 becomes 1024.
    const auto held = static_cast<uint32_t>(
        std::clamp<int32_t>(size, static_cast<int32_t>(kMinMapSize), static_cast<int32_t>(kMaxMapSize)));
    // The border and blur passes split texel positions with the mask S - 1.
    return std::bit_ceil(held);
}

ProbeLightingNode::Groups ProbeLightingNode::ClearGroups(uint32_t mapSize)
{
    // The depth stays at one group however many probes the window has. The shader learns the
    // window from MAPINDEXOFFSET and NUMPROBES, which RasterisePoints sets beforehand.
    const uint32_t side = ProbeLightingDetail::DivideUp(mapSize, kTexelGroupSide);
    return {side, side, 1};
}

ProbeLightingNode::Groups ProbeLightingNode::ResolveGroups(uint32_t mapSize, uint32_t probes)
{
    // The bordered map has twice the side of the depth map: size 256 with 10 probes gives 64 x 64
    // x 2 groups.
    const uint32_t side = ProbeLightingDetail::DivideUp(2 * mapSize, kTexelGroupSide);
    return {side, side, ProbeLightingDetail::DivideUp(probes, kSliceGroupDepth)};
}

// The blurs write the central S x S block and a ring of 4 texels around it
// (one group more than S / 8 across), which is all that bilinear lookups at
// codes in [-1, 1] reach.
ProbeLightingNode::Groups ProbeLightingNode::BlurXGroups(uint32_t mapSize, uint32_t probes)
{
    // Narrow across but the full 2S high, so that the vertical blur finds blurred rows above and
    // below the area it writes. Size 256 with 10 probes gives 33 x 64 x 2 groups.
    return {ProbeLightingDetail::DivideUp(mapSize, kTexelGroupSide) + 1,
            ProbeLightingDetail::DivideUp(2 * mapSize, kTexelGroupSide),
            ProbeLightingDetail::DivideUp(probes, kSliceGroupDepth)};
}

ProbeLightingNode::Groups ProbeLightingNode::BlurYGroups(uint32_t mapSize, uint32_t probes)
{
    // Size 256 gives 33 groups a side, or 264 texels: the central 256 and 4 more at either edge.
    const uint32_t side = ProbeLightingDetail::DivideUp(mapSize, kTexelGroupSide) + 1;
    return {side, side, ProbeLightingDetail::DivideUp(probes, kSliceGroupDepth)};
}

Core::Vector2 ProbeLightingNode::OctahedralCode(const Core::Vector3& d)
{
    // Dividing by the sum of the absolute components projects the direction onto the octahedron
    // |x| + |y| + |z| = 1, so its length does not matter. A zero vector has no direction and gets
    // the centre code.
    const float sum = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    if (sum <= 0.0f)
        return Core::Vector2(0.0f, 0.0f);
    const float x = d.x / sum, y = d.y / sum, z = d.z / sum;
    if (z >= 0.0f)
        return Core::Vector2(x, y);
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    // The lower half is folded outwards over the diagonals of the square. Direction (1, 2, -1)
    // scales to (0.25, 0.5, -0.25) and gets the code (0.5, 0.75), where the same direction with z
    // = 1 keeps (0.25, 0.5).
    return Core::Vector2((1.0f - std::fabs(y)) * sign(x), (1.0f - std::fabs(x)) * sign(y));
}

uint32_t ProbeLightingNode::DepthMapTexel(float distance, uint32_t colour565)
{
    // Closeness falls as distance grows: 65535 at distance 0, 32767 at distance 1. Distances must
    // not be negative, or the value outgrows its 16 bits.
    const auto closeness = static_cast<uint32_t>(float(kClosenessScale) / (distance + 1.0f));
    // With closeness in the upper bits, comparing whole words compares distance first, and colour
    // decides only between equal closeness. The mask keeps stray high bits of the colour from
    // adding to the closeness. Distance 1 with colour 0xF800 gives 0x7FFFF800.
    return (closeness << 16) + (colour565 & 0xFFFFu);
}

float ProbeLightingNode::ProbeWeight(float distance)
{
    // A smooth step between distances 1 and 3. The weight is 1.01 up to distance 1, 0.51 at
    // distance 2 and 0.01 from distance 3 on, so a far probe still counts a little and no weight
    // reaches zero.
    const float s = std::clamp((distance - 1.0f) * 0.5f, 0.0f, 1.0f);
    return 1.01f - s * s * (3.0f - 2.0f * s);
}

void ProbeLightingNode::BorderSource(uint32_t x, uint32_t y, uint32_t mapSize, uint32_t& sourceX, uint32_t& sourceY)
{
    // Unsigned: texels left of or above the central block wrap into an odd
    // block, as those right of or below it are.
    const uint32_t ax = x - mapSize / 2, ay = y - mapSize / 2;
    // Take size 32 and texel (10, 20). The offsets from the central block are -6, which wraps, and
    // 4, so x lies in an odd block and y in an even one. The masks give (26, 4), and mirroring
    // turns that into (5, 27). Texel (0, 0) is odd in both axes and keeps (16, 16).
    const bool oddX = ((ax / mapSize) & 1u) != 0, oddY = ((ay / mapSize) & 1u) != 0;
    // The mask stands in for a modulo, which holds only for a power of two, as HoldMapSize
    // returns.
    sourceX = ax & (mapSize - 1);
    sourceY = ay & (mapSize - 1);
    // Across one seam the neighbouring directions lie mirrored in both
    // axes; across two (the corners) they come back unmirrored.
    if (oddX != oddY)
    {
        sourceX = mapSize - 1 - sourceX;
        sourceY = mapSize - 1 - sourceY;
    }
}

// ---- node operations --------------------------------------------------------------

int32_t ProbeLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjectsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointCacheInput);
    // This node's inputs come before those of the base class, the reverse of the order in
    // GetEnvelopes.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ProbeLightingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_brightness);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_skyDomeRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_domeVerticalWeight);
    return count;
}

void ProbeLightingNode::DropAtlases()
{
    // Leases and plain pointers have to go together. The rest of the node tests the pointers to
    // see whether an atlas exists, and one left behind would name a texture the node no longer
    // holds.
    m_ownDepthMapAtlas.Reset();
    m_ownMapAtlas.Reset();
    m_ownDiffuseMapAtlas.Reset();
    m_probeDepthMapAtlas = nullptr;
    m_probeMapAtlas = nullptr;
    m_probeDiffuseMapAtlas = nullptr;
}

void ProbeLightingNode::ResetState()
{
    // Only the maps are dropped; the ring offset, the probe list and the position buffer stay. The
    // next map step that has points leases new atlases.
    DropAtlases();
}

uint32_t ProbeLightingNode::ComputeAffectingObjectMask(RenderManager* renderManager) const
{
    // Without a manager no object bit is set, so the mask selects nothing.
    return renderManager ? PointCacheNode::ObjectInputMask(m_affectedObjectsInput, *renderManager) : 0;
}

void ProbeLightingNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Kept for EvaluateProbeLighting, which runs later as a post job and is not handed a layer.
    m_renderLayer = ctx.m_currentRenderLayer;
    if (!HasActiveFlag())
        return;
    // An empty m_shader setting falls back to the effect taken in the constructor.
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_shader || !renderManager)
        return;
    RenderPass* pass = renderManager->FindRenderPass(kMainPass);
    // The pass is looked up before either job is queued, so without it no probe maps are built for
    // a lighting step that would not run.
    if (!pass)
        return;
    pass->AddPostJob(m_renderJob.Get());
    renderManager->AddPreRenderJob(m_probeMapJob.Get());
}

// ---- probes ------------------------------------------------------------------------

void ProbeLightingNode::GatherProbes(RenderContext* ctx)
{
    // Emptied before the context is checked, so a failed call leaves no probes rather than those
    // of the last frame.
    m_probePositions.clear();
    m_numProbes = 0;
    if (!ctx)
    {
        Core::LogMessage(Core::Assert, "ProbeLightingNode", 338, "renderContext != 0").Stream() << "";
        return;
    }
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child)
        {
            Core::LogMessage(Core::Assert, "ProbeLightingNode", 363, "nodes[i] != 0").Stream() << "";
            continue;
        }
        // A child is asked about its own time, counted from its start: one that starts at 5
        // seconds is asked about 2 when the context is at 7.
        if (!child->HasActiveFlag() || !child->IsActiveAt(ctx->m_time - Scenegraph::StartTimeSeconds(*child)))
            continue;
        const Core::Matrix& world = child->m_worldMatrix;
        // The translation sits in the fourth row of the world matrix.
        m_probePositions.emplace_back(world.m[3][0], world.m[3][1], world.m[3][2]);
    }
    m_numProbes = static_cast<uint32_t>(m_probePositions.size());
}

void ProbeLightingNode::UpdatePositionBuffer()
{
    const uint32_t n = m_numProbes;
    // The buffer holds exactly one element per probe, so a change in the count, up or down,
    // replaces it.
    if (m_probePositionBuffer && m_probePositionBuffer->m_elementCount != n)
        m_probePositionBuffer = nullptr;
    if (!m_probePositionBuffer)
    {
        m_probePositionBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // The stride of 16 bytes matches the four floats written per probe below. If creation
        // fails, the reference is cleared and GenerateProbeMaps gives up for this frame.
        if (!m_probePositionBuffer->Create(n, 16, true, false, nullptr))
        {
            m_probePositionBuffer = nullptr;
            return;
        }
    }
    (void)m_probePositionBuffer->WriteMapped([&](void* data) {
        auto* out = static_cast<float*>(data);
        for (uint32_t i = 0; i < n; ++i)
        {
            out[i * 4 + 0] = m_probePositions[i].x;
            out[i * 4 + 1] = m_probePositions[i].y;
            out[i * 4 + 2] = m_probePositions[i].z;
            // Fills the element up to its 16 bytes; the position needs only three floats.
            out[i * 4 + 3] = 0.0f;
        }
    });
}

// ---- probe maps --------------------------------------------------------------------

bool ProbeLightingNode::GeneratePoints(RenderContext& ctx)
{
    ComputeProfileLabel label("ProbeLighting_GeneratePoints", this);
    // Found again on every call, so a changed connection takes effect with the next map step. The
    // node does not own the cache or the buffers it takes from it.
    m_pointCache = SkyLightNode::FindPointCacheNode(m_pointCacheInput, &ctx);
    if (!m_pointCache || !m_pointCache->m_pointBuffer)
        return false;
    m_pointBuffer = m_pointCache->m_pointBuffer;
    m_pointCountBuffer = m_pointCache->m_surfacePointCountBuffer;
    if (!m_pointCountBuffer)
        Core::LogMessage(Core::Assert, "ProbeLightingNode", 394, "m_pointCountBuffer != 0").Stream() << "";
    // Made once and reused. The group count is derived from the count buffer on every call, so the
    // CPU never has to read the number of points back.
    if (!m_pointDispatchArgs)
        m_pointDispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_pointDispatchArgs)
        return false;
    // Without a count there are no groups: the arguments hold none.
    m_drawCallGenerator->GenerateDispatch2Literal(m_pointDispatchArgs.Get(), m_pointCountBuffer, 1, kPointsPerGroup,
                                                  0xFFFFFFFFu);
    BaseShader& shader = *m_shader;
    shader.SetStructuredBufferParam("POINTCACHELIGHTRESULTBUFFER", m_pointCache->m_lightResultBuffer);
    shader.SetStructuredBufferParam("POINTBUFFER", m_pointBuffer);
    shader.SetStructuredBufferParam("POINTCOUNTBUFFER", m_pointCountBuffer);
    return true;
}

bool ProbeLightingNode::EnsureAtlases(RenderContext& ctx)
{
    using Platform::Gpu::Format;
    const uint32_t s = m_probeMapSize, n = m_numProbes;
    // A missing atlas is not stale; it is simply leased further down. For size 256 and 10 probes
    // the depth atlas is 256 x 256 x 10 and the other two are 512 x 512 x 10.
    auto stale = [n](const D3D11::TextureArray* atlas, uint32_t side) {
        return atlas && (atlas->m_desc.width != side || atlas->m_desc.height != side || atlas->m_desc.arraySize != n);
    };
    // One mismatch drops all three, so the atlases always agree on size and probe count.
    if (stale(m_probeDepthMapAtlas, s) || stale(m_probeMapAtlas, 2 * s) || stale(m_probeDiffuseMapAtlas, 2 * s))
        DropAtlases();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return false;
    if (!m_probeDepthMapAtlas)
    {
        m_ownDepthMapAtlas = cache->LeaseTextureArray(s, s, n, Format::R32_Typeless, Format::R32_Uint, false, 1, true, 0, 0);
        m_probeDepthMapAtlas = m_ownDepthMapAtlas.Get();
        if (!m_probeDepthMapAtlas)
            return false;
        // The splat keeps the larger word, so leftovers in a leased texture would beat real
        // points. The ring clears only its own window, which would leave such leftovers in the
        // other slices for several frames.
        m_probeDepthMapAtlas->ClearUAVUint(0);
    }
    if (!m_probeMapAtlas)
    {
        m_ownMapAtlas = cache->LeaseTextureArray(2 * s, 2 * s, n, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, false,
                                                 1, true, 0, 0);
        m_probeMapAtlas = m_ownMapAtlas.Get();
    }
    if (!m_probeDiffuseMapAtlas)
    {
        m_ownDiffuseMapAtlas = cache->LeaseTextureArray(2 * s, 2 * s, n, Format::R16G16B16A16_Unorm,
                                                        Format::R16G16B16A16_Unorm, false, 1, true, 0, 0);
        m_probeDiffuseMapAtlas = m_ownDiffuseMapAtlas.Get();
    }
    // Atlases that were leased stay held when another fails, so the next call asks only for those
    // still missing.
    return m_probeMapAtlas && m_probeDiffuseMapAtlas;
}

void ProbeLightingNode::BindAtlases(BaseShader& shader)
{
    // The diffuse atlas gets no writable view here; ResolveAndBlur binds that one as the target of
    // its second blur. Atlases that do not exist clear their slots.
    ProbeLightingDetail::BindTextureView(shader, "PROBEMAPATLAS", m_probeMapAtlas);
    ProbeLightingDetail::BindTextureView(shader, "PROBEDIFFUSEMAPATLAS", m_probeDiffuseMapAtlas);
    ProbeLightingDetail::BindWritableView(shader, "RWPROBEMAPATLAS", m_probeMapAtlas);
    ProbeLightingDetail::BindWritableView(shader, "RWPROBEDEPTHMAPATLAS", m_probeDepthMapAtlas);
}

void ProbeLightingNode::RasterisePoints(RenderContext& ctx, BaseShader& shader)
{
    const uint32_t n = m_numProbes, s = m_probeMapSize;
    // Advances the ring, so this must run once per map step; a second call would skip a window.
    m_lastWindow = NextRefreshWindow(m_mapIndexOffset, n, m_rendersPerFrame);
    shader.SetUIntParam("TOTALPROBES", n);
    shader.SetUIntParam("MAPINDEXOFFSET", m_lastWindow.m_first);
    if (m_lastWindow.m_clearAll)
    {
        m_probeDepthMapAtlas->ClearUAVUint(0);
    }
    else
    {
        // NUMPROBES means the size of the window for the clear and the splat only. Slices outside
        // the window keep the points of earlier frames.
        shader.SetUIntParam("NUMPROBES", m_lastWindow.m_count);
        // Clearing has to come before the splat, because a maximum can never replace an old near
        // point with a new farther one.
        ProbeLightingDetail::Dispatch(ctx, shader, "ClearProbeMaps", ClearGroups(s));
    }
    if (SelectTechnique(shader, "RasteriseProbeMaps"))
        shader.DispatchIndirect(ctx, *m_pointDispatchArgs);
    // Back to the full count, since the resolve and the blurs cover every probe and not just the
    // window.
    shader.SetUIntParam("NUMPROBES", n);
    ++m_mapsGenerated;
}

void ProbeLightingNode::ResolveAndBlur(RenderContext& ctx, BaseShader& shader)
{
    using Platform::Gpu::Format;
    const uint32_t n = m_numProbes, s = m_probeMapSize;
    // Runs first because the blur reads the bordered maps this writes, border texels included.
    ProbeLightingDetail::Dispatch(ctx, shader, "ResolveMapsAndAddBorderTexels", ResolveGroups(s, n));
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::TextureArrayLease temporary =
        cache ? cache->LeaseTextureArray(2 * s, 2 * s, n, Format::R16G16B16A16_Unorm, Format::R16G16B16A16_Unorm,
                                         false, 1, true, 0, 0)
              : D3D11::TextureArrayLease();
    // The reflection atlas is already up to date at this point; without the intermediate texture
    // the diffuse atlas keeps its previous contents.
    if (!temporary)
        return;
    ProbeLightingDetail::BindTextureView(shader, "BLURSOURCETEXTURE", m_probeMapAtlas);
    ProbeLightingDetail::BindWritableView(shader, "RWBLURDESTTEXTURE", temporary.Get());
    ProbeLightingDetail::Dispatch(ctx, shader, "DiffuseBlurX", BlurXGroups(s, n));
    // The intermediate texture changes from target to source, and the second blur writes the
    // diffuse atlas.
    ProbeLightingDetail::BindTextureView(shader, "BLURSOURCETEXTURE", temporary.Get());
    ProbeLightingDetail::BindWritableView(shader, "RWBLURDESTTEXTURE", m_probeDiffuseMapAtlas);
    ProbeLightingDetail::Dispatch(ctx, shader, "DiffuseBlurY", BlurYGroups(s, n));
    // The effect is shared and the intermediate lease ends with this call, so its view must not
    // stay bound.
    ProbeLightingDetail::BindTextureView(shader, "BLURSOURCETEXTURE", nullptr);
    ProbeLightingDetail::BindWritableView(shader, "RWBLURDESTTEXTURE", nullptr);
}

void ProbeLightingNode::GenerateProbeMaps(RenderContext& ctx, RenderManager*)
{
    // 1.
    GatherProbes(&ctx);
    // The atlases are kept here, but with a count of zero EvaluateProbeLighting looks up no
    // probes.
    if (m_numProbes == 0 || !m_shader)
        return;
    BaseShader& shader = *m_shader;
    // 2.
    UpdatePositionBuffer();
    if (!m_probePositionBuffer)
        return;
    // 3.
    Scenegraph::CameraState camera;
    // Saved after the last early return, so every path from here on reaches the restore at the
    // end.
    ctx.SaveCameraState(camera);
    // 4. Without points this frame the maps keep what they hold.
    if (GeneratePoints(ctx))
    {
        // 5.
        ComputeProfileLabel label("ProbeLighting_GenerateProbeMaps", this);
        // Stays true only if the atlases exist and every technique is found. Checking all of them
        // beforehand avoids clearing maps that a later pass could not rebuild.
        bool ready = EnsureAtlases(ctx);
        // 6.
        for (const char* technique : ProbeLightingDetail::kSplatTechniques)
            ready = ready && shader.GetTechniqueByName(technique);
        if (ready)
        {
            // 7.
            shader.SetMatrixParam("POINTGRIDTOWORLD", m_pointCache->m_gridToWorld);
            shader.SetStructuredBufferParam("PROBEPOSITIONBUFFER", m_probePositionBuffer.Get());
            shader.SetUIntParam("PROBEMAPSIZE", m_probeMapSize);
            shader.SetUIntParam("NUMPROBES", m_numProbes);
            BindAtlases(shader);
            // 8. - 9.
            RasterisePoints(ctx, shader);
            // 10. - 11.
            ResolveAndBlur(ctx, shader);
        }
    }
    // 12.
    ctx.RestoreCameraState(camera);
}

// ---- lighting ----------------------------------------------------------------------

void ProbeLightingNode::EvaluateProbeLighting(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Prefers the layer seen by SubmitRenderJobs and falls back to the manager's first, which
    // exists because an empty list returned above.
    RenderLayer* layer = m_renderLayer ? m_renderLayer : renderManager->m_renderLayers[0];
    if (!layer || !layer->m_normalTarget || !layer->m_tileInfoBuffer || !layer->m_lightingMsaaBuffer)
        return;
    BaseShader& shader = *m_shader;
    // 2. - 3.
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    // Computed anew each time, so changed object connections apply at once.
    shader.SetUIntParam("AFFECTINGOBJECTMASK", ComputeAffectingObjectMask(renderManager));
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // 4.
    ComputeProfileLabel label("EvaluateProbeLighting", this);
    // 7. The effect is shared by every node of the process, so the atlases
    // are bound again here rather than left from the probe-map job; probes
    // without a slice of maps (none made yet) are not looked up.
    const uint32_t mapped = m_probeMapAtlas && m_probeDiffuseMapAtlas
                                ? std::min({m_numProbes, m_probeMapAtlas->m_desc.arraySize,
                                            m_probeDiffuseMapAtlas->m_desc.arraySize})
                                : 0u;
    BindAtlases(shader);
    shader.SetUIntParam("PROBEMAPSIZE", m_probeMapSize);
    // Can be lower than m_numProbes: if 12 children are active but no points arrived this frame,
    // the atlases still have 10 slices and only 10 probes are used.
    shader.SetUIntParam("NUMPROBES", mapped);
    shader.SetStructuredBufferParam("PROBEPOSITIONBUFFER", m_probePositionBuffer.Get());
    shader.SetFloatParam("BRIGHTNESS", m_brightness.GetCurrentValue());
    // 5. - 8. The layer's tiles and G-buffer are bound by the dispatch;
    // its lists go back to the cache when it returns.
    (void)m_tiles.Run(ctx, *layer, shader, {"EvaluateProbeLighting"});
}

} // namespace Halvenmark::Fwd
