/*
 * Redraws the image as cells around 2D sites, which come from a particle system or from the
 * vertices of an object. Render picks the source, then Search runs two compute stages:
 * GenerateSites writes the position, warp offset and scale of each site, and FindClosestSites
 * writes one record per pixel. DrawCells reads those records in a full-screen pass and swaps the
 * result into the chain. The stages share the leased Buffers that Render owns, and must run in
 * this order because each reads what the previous one wrote. If one fails, the later ones are
 * skipped and the input image stays.
 */
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVoronoiPostProcessShader;
extern const size_t kVoronoiPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kVoronoiPostShaderKey = "VoronoiPostProcess/builtInShader";
constexpr float kVoronoiPostActiveThreshold = 0.1f;

// The semantics the stages exchange their buffers through.
constexpr const char* kVoronoiRWPositions = "RWPARTICLE2DPOSTIIONBUFFER";
constexpr const char* kVoronoiRWWarpOffsets = "RWPARTICLEWARPOFFSETS";
constexpr const char* kVoronoiRWScales = "RWPARTICLESCALES";
constexpr const char* kVoronoiRWClosest = "RWCLOSESTPARTICLEBUFFER";
// Names for reading the buffers that an earlier stage wrote under the RW names: the first three
// are read by the closest-site search, the closest records by the final draw.
constexpr const char* kVoronoiPositions = "PARTICLE2DPOSITIONS";
constexpr const char* kVoronoiWarpOffsets = "PARTICLEWARPOFFSETS";
constexpr const char* kVoronoiScales = "PARTICLESCALES";
constexpr const char* kVoronoiClosest = "CLOSESTPARTICLEBUFFER";
// Inputs of the site generation. A particle system fills all three, while an object binds its
// vertex positions to the first alone.
constexpr const char* kVoronoiPositionLife = "PARTICLEPOSITIONLIFEBUFFER";
constexpr const char* kVoronoiVelocityTime = "PARTICLEVELOCITYTIMEBUFFER";
constexpr const char* kVoronoiShadedColour = "PARTICLESHADEDCOLOURBUFFER";

// The start time is kept in hundredths, so the node is tested at its own local time: with a start
// of 250 and a scene time of 10, it is asked about 7.5.
bool VoronoiNodeCounts(Core::BaseNode& node, float resolvedTime)
{
    return node.m_enabled != 0 && node.IsActiveAt(resolvedTime - static_cast<float>(node.m_startTime) * 0.01f);
}

} // namespace

uint32_t VoronoiPostProcess::PaddedSiteCount(uint32_t sites)
{
    // Integer division rounds up to whole groups. If a group held 64 sites, 65 sites would give
    // (65 + 63) / 64 * 64 = 128, while 64 would stay 64.
    return (sites + kSiteGroupSize - 1) / kSiteGroupSize * kSiteGroupSize;
}

uint32_t VoronoiPostProcess::GeneratorGroups(uint32_t sites)
{
    // The padded count divides evenly, so no site is lost; the floor of one keeps the dispatch
    // from being empty for zero sites.
    return std::max(PaddedSiteCount(sites) / kSiteGroupSize, 1u);
}

uint32_t VoronoiPostProcess::SearchGroups(uint32_t pixels)
{
    // Rounds up so that a partly covered tile at the right or bottom edge is searched too. With
    // tiles of 8, 1921 pixels would need 241 groups, not 240.
    return (pixels + kTileSize - 1) / kTileSize;
}

uint64_t VoronoiPostProcess::ClosestRecordCount(uint32_t width, uint32_t height)
{
    // One record per pixel: 1920 x 1080 gives 2,073,600. Both sides are widened first, so the
    // multiplication itself is done in 64 bits.
    return uint64_t(width) * uint64_t(height);
}

VoronoiPostProcess::VoronoiPostProcess()
{
    // The one input takes both kinds of source; FindSource tells them apart and sets the priority.
    m_particleNode.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    m_particleNode.AddAllowedNodeType(kObjectNodePrime);
    m_vignetteNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

VoronoiPostProcess::~VoronoiPostProcess()
{
    // Clears the plain pointer before the reference it may depend on goes away; an effect set from
    // elsewhere is not touched.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

int32_t VoronoiPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own two inputs come first, so the base's inputs start after them and get only the
    // remaining capacity.
    int32_t count = 0;
    for (Core::NodeInput* input : {&m_particleNode, &m_vignetteNode})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t VoronoiPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_warpAmount, &m_amount, &m_noiseDistortion, &m_crackAmount, &m_chromaticAberration})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* VoronoiPostProcess::GetBuiltInShader()
{
    // Fetched on first need and kept. An empty reference means the next call asks again.
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kVoronoiPostShaderKey, EmbeddedEffectBlob::kVoronoiPostProcessShader,
                                                 EmbeddedEffectBlob::kVoronoiPostProcessShaderSize);
    return m_builtInShader.Get();
}

// ------------------------------------------------------------ Source

VoronoiPostProcess::Source VoronoiPostProcess::FindSource(const RenderContext& ctx) const
{
    ParticleGPUNode* particles = nullptr;
    HalvenmarkResource::ObjectNode* object = nullptr;
    ObjectLayer* layer = nullptr;
    // The loop doesn't stop at a match, so among several usable links of one kind the last wins.
    // Links that are disabled or outside their active time don't count.
    for (int32_t link = 0; link < m_particleNode.GetNumNodes(); ++link)
    {
        Core::BaseNode* node = m_particleNode.GetNode(link);
        if (!node || !VoronoiNodeCounts(*node, ctx.m_sceneTime))
            continue;
        if (node->IsAKindOf(kObjectNodePrime))
        {
            auto* candidate = dynamic_cast<HalvenmarkResource::ObjectNode*>(node);
            // Only the render side's layers have vertex buffers to read.
            auto* active = candidate ? dynamic_cast<ObjectLayer*>(candidate->GetActiveLayer()) : nullptr;
            // Object and layer are set together, so an object without a usable layer can't
            // displace an earlier one that had it.
            if (active)
            {
                object = candidate;
                layer = active;
            }
        }
        else if (auto* system = AsKind<ParticleGPUNode>(node))
        {
            particles = system;
        }
    }

    Source source;
    // Particles win over an object whatever the link order, but only once their position buffer
    // exists; until then a linked object is used instead.
    if (particles && particles->GetPositionLifeBuffer())
    {
        source.m_particles = particles;
        source.m_count = particles->GetParticleCount();
        return source;
    }
    if (object && layer)
    {
        // Must come before the position buffer is looked at, since the count below depends on that
        // buffer. Without one the count is 0 and Render leaves the image alone.
        layer->CreateGPUData();
        source.m_object = object;
        source.m_layer = layer;
        source.m_count = layer->m_positionBuffer ? static_cast<uint32_t>(layer->GetNumRetainedVertices()) : 0;
        // The object's visibility scales the warp and the amount in BindParameters: at 0.5, a warp
        // amount of 0.8 reaches the effect as 0.4.
        source.m_scale = object->m_visible.m_currentValue;
    }
    return source;
}

// ------------------------------------------------------------ Stages

void VoronoiPostProcess::BindParameters(BaseShader& shader, const Source& source, uint32_t width, uint32_t height,
                                        D3D11::Texture* input) const
{
    SetBlendParameters(&shader);
    SetInt(shader, "INPUTWIDTH", static_cast<int32_t>(width));
    SetInt(shader, "INPUTHEIGHT", static_cast<int32_t>(height));
    // Divides by both sides, so the caller must rule out a zero width or height, as Search does.
    shader.SetParam("INVINPUTSIZE", Core::Vector2(1.0f / float(width), 1.0f / float(height)));
    SetFloat(shader, "WARPAMOUNT", m_warpAmount.m_currentValue * source.m_scale);
    SetFloat(shader, "AMOUNT", m_amount.m_currentValue * source.m_scale);
    SetFloat(shader, "NOISEDISTORTION", m_noiseDistortion.m_currentValue);
    SetFloat(shader, "CRACKAMOUNT", m_crackAmount.m_currentValue);
    SetFloat(shader, "CHROMATICABERRATION", m_chromaticAberration.m_currentValue);
    SetTexture(shader, "INPUTBUFFER", input);
    BindVignette(shader);
}

void VoronoiPostProcess::BindVignette(BaseShader& shader) const
{
    // These defaults are sent even without a vignette node, so values from an earlier draw don't
    // linger in the effect.
    Core::Vector2 position(0.0f, 0.0f);
    Core::Vector2 scale(1.0f, 1.0f);
    uint32_t enabled = 0;
    if (m_vignetteNode.GetNumNodes() > 0)
    {
        if (auto* node = dynamic_cast<Scenegraph::Node*>(m_vignetteNode.GetNode(0)))
        {
            // Row 3 holds the translation. The scale is read from the diagonal, which equals the
            // node's scale when the matrix has no rotation.
            const Core::Matrix& m = node->m_worldMatrix;
            position = Core::Vector2(m.m[3][0], m.m[3][1]);
            scale = Core::Vector2(m.m[0][0], m.m[1][1]);
            enabled = 1;
        }
    }
    shader.SetParam("VIGNETTEPOS", position);
    shader.SetParam("VIGNETTESCALE", scale);
    SetUint(shader, "VIGNETTEENABLED", enabled);
}

bool VoronoiPostProcess::GenerateSites(BaseShader& shader, const Source& source, RenderContext& ctx,
                                       D3D11::RenderTargetCache& cache, Buffers& buffers)
{
    const ComputeProfileLabel section("Generate2DParticles", this);
    // The buffers are sized for whole groups, so the last group has room for its surplus entries,
    // while NUMPARTICLES still carries the real count.
    const uint32_t padded = PaddedSiteCount(source.m_count);
    buffers.m_positions = cache.LeaseStructuredBuffer(padded, kSiteBytes, false, false);
    buffers.m_warpOffsets = cache.LeaseStructuredBuffer(padded, kSiteBytes, false, false);
    buffers.m_scales = cache.LeaseStructuredBuffer(padded, kSiteBytes, false, false);
    if (!buffers.m_positions || !buffers.m_warpOffsets || !buffers.m_scales)
        return false;
    SetWritable(shader, kVoronoiRWPositions, buffers.m_positions);
    SetWritable(shader, kVoronoiRWWarpOffsets, buffers.m_warpOffsets);
    SetWritable(shader, kVoronoiRWScales, buffers.m_scales);
    SetUint(shader, "NUMPARTICLES", source.m_count);

    const char* technique = "Generate2DParticles";
    if (source.m_particles)
    {
        const ParticleBufferSet& state = source.m_particles->m_preRenderJob->m_buffers;
        SetReadable(shader, kVoronoiPositionLife, state.m_positionLife);
        SetReadable(shader, kVoronoiVelocityTime, state.m_velocityTime);
        SetReadable(shader, kVoronoiShadedColour, state.m_shadedColour);
    }
    else
    {
        // The context keeps the object's world matrix after the render.
        ctx.m_worldMatrix = source.m_object->m_worldMatrix;
        // Brings the context's derived matrices in line with the object's world matrix; it has to
        // happen before the dispatch that turns vertices into 2D sites.
        ctx.UpdateWorldMatrices();
        SetReadable(shader, kVoronoiPositionLife, source.m_layer->m_positionBuffer.Get());
        technique = "GenerateObject2DParticles";
    }
    if (SelectTechnique(shader, technique))
        shader.Dispatch(ctx, GeneratorGroups(source.m_count), 1, 1);
    // FindClosestSites binds these same buffers for reading, and Direct3D 11 doesn't let a
    // resource be bound for writing and reading at once.
    SetWritable(shader, kVoronoiRWPositions, nullptr);
    SetWritable(shader, kVoronoiRWWarpOffsets, nullptr);
    SetWritable(shader, kVoronoiRWScales, nullptr);
    // The source's buffers belong to the particle system or layer, so the effect lets go of them
    // here; clearing all three covers both paths.
    SetReadable(shader, kVoronoiPositionLife, nullptr);
    SetReadable(shader, kVoronoiVelocityTime, nullptr);
    SetReadable(shader, kVoronoiShadedColour, nullptr);
    return true;
}

bool VoronoiPostProcess::FindClosestSites(BaseShader& shader, uint32_t width, uint32_t height, RenderContext& ctx,
                                          D3D11::RenderTargetCache& cache, Buffers& buffers)
{
    const ComputeProfileLabel section("FindClosestParticle", this);
    buffers.m_closest = cache.LeaseStructuredBuffer(static_cast<uint32_t>(ClosestRecordCount(width, height)),
                                                    kClosestRecordBytes, false, false);
    if (!buffers.m_closest)
        return false;
    SetWritable(shader, kVoronoiRWClosest, buffers.m_closest);
    SetReadable(shader, kVoronoiPositions, buffers.m_positions);
    SetReadable(shader, kVoronoiWarpOffsets, buffers.m_warpOffsets);
    SetReadable(shader, kVoronoiScales, buffers.m_scales);
    // Tiles are counted separately for each axis, so the groups cover the image in two dimensions.
    if (SelectTechnique(shader, "FindClosestParticle"))
        shader.Dispatch(ctx, SearchGroups(width), SearchGroups(height), 1);
    // Ends the write binding so that DrawCells can bind the closest records for reading.
    SetWritable(shader, kVoronoiRWClosest, nullptr);
    return true;
}

bool VoronoiPostProcess::Search(const Source& source, uint32_t width, uint32_t height, RenderContext& ctx,
                                Buffers& buffers)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    // Stops before anything is bound or leased when there are no sites or the image is empty,
    // which also keeps the inverse size in BindParameters finite.
    if (!shader || !cache || source.m_count == 0 || width == 0 || height == 0)
        return false;
    // The compute stages run with no input image bound; Render binds it afterwards for the draw.
    BindParameters(*shader, source, width, height, nullptr);
    // The && matters: the closest-site search runs only if the site buffers were leased.
    return GenerateSites(*shader, source, ctx, *cache, buffers) &&
           FindClosestSites(*shader, width, height, ctx, *cache, buffers);
}

bool VoronoiPostProcess::DrawCells(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx,
                                   D3D11::RenderTargetCache& cache, const Buffers& buffers)
{
    const ComputeProfileLabel section("RenderVoronoi", this);
    // Reflection warping has its own technique; every other mode value draws with
    // "VoronoiColours".
    D3D11::ShaderTechnique* const technique =
        shader.GetTechniqueByName(m_mode != kReflectionWarping ? "VoronoiColours" : "Voronoi");
    BaseGeometry* const triangle = m_fullScreenTriangle.Get();
    RenderServices* const services = ctx.Services();
    // Checked before a target is leased or pushed, so failing here leaves both the target stack
    // and the chain image as they were.
    if (!technique || !triangle || !services || !D3D11::GpuContext())
        return false;
    SetReadable(shader, kVoronoiClosest, buffers.m_closest);
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    D3D11::RenderTargetLease output =
        cache.LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return false;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    // Pushing sets the viewport over the whole target; every pixel is
    // drawn, so it is not cleared.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return false;
    shader.SetTechnique(technique);
    (void)triangle->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    // Comes after the pop, when the output is no longer the current target, and after the last use
    // of desc, which refers into the old image.
    ReplaceChainImage(cache, inOut, output);
    return true;
}

void VoronoiPostProcess::UnbindBuffers(BaseShader& shader) const
{
    // The write bindings were already cleared by their own stages, so only the read side is left.
    for (const char* semantic : {kVoronoiPositions, kVoronoiWarpOffsets, kVoronoiScales, kVoronoiClosest})
        SetReadable(shader, semantic, nullptr);
    SetTexture(shader, "INPUTBUFFER", nullptr);
}

// ------------------------------------------------------------ Render

void VoronoiPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || m_active.m_currentValue < kVoronoiPostActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !cache)
        return;
    const Source source = FindSource(ctx);
    // No usable source means no cells, and the image passes through unchanged.
    if (source.m_count == 0)
        return;

    const uint32_t width = inOut->m_desc.width;
    const uint32_t height = inOut->m_desc.height;
    // Every buffer goes back to the cache when these leases end.
    Buffers buffers;
    if (Search(source, width, height, ctx, buffers))
    {
        // Set only now because Search binds a null input through BindParameters, which would undo
        // an earlier binding.
        SetTexture(*shader, "INPUTBUFFER", inOut->m_texture.Get());
        (void)DrawCells(*shader, inOut, ctx, *cache, buffers);
    }
    // Also runs after a failed Search or draw, since some buffers may be bound by then, and comes
    // before the leases end, so the effect doesn't keep buffers that went back to the cache.
    UnbindBuffers(*shader);
}

void VoronoiPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

Core::BaseNode* VoronoiPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(VoronoiPostProcess));
    // Only default values are set; the links and settings of this node are not carried over here.
    return memory ? new (memory) VoronoiPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
