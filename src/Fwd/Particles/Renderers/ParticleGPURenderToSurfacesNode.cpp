/*
 * Paints particles onto the surfaces already present in each render layer, using a full-screen
 * pass per layer instead of geometry per particle. PostLightingRender leases a 3D grid, runs
 * compute passes that sort the particles into its cells, and then calls Render, which hands each
 * layer to SurfacePass. SurfacePass reads the layer's image and draws into a leased target that
 * takes its place. BindParameters needs m_particleState and both grid matrices set beforehand. The
 * grid leases are shared by all these steps and go back to the cache in PostRender.
 */
#include "Fwd/Particles/Renderers/ParticleGPURenderToSurfacesNode.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
// The extern is needed because a const object at namespace scope otherwise has internal linkage in
// C++ and could not be defined in another source file.
extern const char kParticleRenderToSurfacesShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr uint32_t kCellGroupEdge = 4;
constexpr uint32_t kMaxMaskedObjectIndex = 255;
// The width of the mask word; AffectedObjectMask folds larger object indices into this range.
constexpr uint32_t kObjectMaskBits = 32;
// The object kinds that can receive marks: text, primitives, depth-camera
// meshes, objects and meshed volumes.
constexpr uint32_t kAffectedObjectTypes[] = {727, 1973, 1627, 211, 557};

// An effect that does not declare the semantic is left alone, so one binding routine can serve
// effects with different parameter sets.
void SetFloat2(BaseShader& shader, const char* semantic, float x, float y)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(Core::Vector2(x, y));
}

// A compute pass writes a volume through its unordered access view, while reading goes through the
// volume itself. A null volume clears the slot in either mode.
void SetVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume, bool writable)
{
    D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
    if (!param)
        return;
    if (writable)
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr);
    else
        param->Set(volume);
}

// The layer image the output target names.
D3D11::RenderTargetLease* TargetSlot(RenderLayer& layer, int32_t outputTarget)
{
    // The default covers the composite target and any value not listed, matching
    // PostLightingOrderFor, which also treats unknown targets like the composite one.
    switch (outputTarget)
    {
    case ParticleGPURenderToSurfacesNode::kBakedShadow:
        return &layer.m_bakedShadowTarget;
    case ParticleGPURenderToSurfacesNode::kAlbedo:
        return &layer.m_colourTarget;
    default:
        return &layer.m_compositionBuffer;
    }
}

} // namespace

// The same node is kept twice: the base's m_node drives Execute, while the typed m_surfacesNode
// lets GetOrder read the output target. Both have to be cleared when the node goes away.
ParticleGPURenderToSurfacesPostLightingRender::ParticleGPURenderToSurfacesPostLightingRender(
    ParticleGPURenderToSurfacesNode* node)
    : ParticleGPURenderNodePostLightingRender(node), m_surfacesNode(node)
{
}

// The order is worked out on each call, so a changed m_outputTarget counts the next time the list
// asks. Without a node the job orders itself as for the composite target.
int32_t ParticleGPURenderToSurfacesPostLightingRender::GetOrder()
{
    return ParticleGPURenderToSurfacesNode::PostLightingOrderFor(
        m_surfacesNode ? m_surfacesNode->m_outputTarget : ParticleGPURenderToSurfacesNode::kComposite);
}

ParticleGPURenderToSurfacesNode::ParticleGPURenderToSurfacesNode()
{
    m_boundsNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    for (uint32_t type : kAffectedObjectTypes)
        m_affectedObjects.AddAllowedNodeType(type);
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPURenderToSurfacesPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPURenderToSurfacesPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPURenderToSurfacesPostRender(this));
    m_requiresPreRender = true;
    // Without render services the built-in effect and white texture stay empty; GetShader is then
    // null unless an effect was assigned, and SubmitRenderJobs queues nothing.
    if (RenderServices* services = RenderServices::Current())
    {
        m_builtInShader = services->SharedEffect("ParticleGPURenderToSurfacesNode/renderToSurfacesEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleRenderToSurfacesShaderSource);
        m_whiteTexture = services->WhiteTexture();
    }
    // One triangle of three vertices with no vertex data attached here. SurfacePass draws it for
    // each layer it paints, so it is made once and kept.
    m_fullScreenTriangle = Core::MakeRefAdopted(new BaseGeometry);
    m_fullScreenTriangle->m_topology = GeometryTopology::kTriangleList;
    m_fullScreenTriangle->m_vertexCount = 3;
    m_fullScreenTriangle->m_primitiveCount = 1;
}

ParticleGPURenderToSurfacesNode::~ParticleGPURenderToSurfacesNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    if (m_preRender)
        static_cast<ParticleGPURenderNodePreRender*>(m_preRender.Get())->m_node = nullptr;
    if (m_postLightingRender)
    {
        auto* job = static_cast<ParticleGPURenderToSurfacesPostLightingRender*>(m_postLightingRender.Get());
        job->m_node = nullptr;
        job->m_surfacesNode = nullptr;
    }
    if (m_postRender)
        static_cast<ParticleGPURenderNodePostRender*>(m_postRender.Get())->m_node = nullptr;
    // The leases go back while the rest of the node is still intact.
    ReturnGrid();
    // SubmitRenderJobs may have copied the built-in effect into the raw m_shader pointer. It is
    // cleared before the owning reference goes, so that it does not dangle; an effect set from
    // outside is left as it is. The texture below follows the same rule.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    if (m_particleTexture == m_whiteTexture.Get())
        m_particleTexture = nullptr;
    // Geometry is unbound before m_fullScreenTriangle is released, so that no binding to it
    // outlives the reference.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_whiteTexture.Reset();
    m_fullScreenTriangle = nullptr;
}

int32_t ParticleGPURenderToSurfacesNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    // The node's own inputs come first here, with the base class filling what remains of the
    // array.
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPURenderToSurfacesNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base envelopes come first, so they keep the positions they have in the base class's own
    // list; the ones below follow in the order written.
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize, &m_particleXScale, &m_particleYScale, &m_particleAlpha, &m_visible, &m_rotationRandomness,
          &m_sizeRandomness, &m_screenSizeMin, &m_screenSizeMax, &m_depthBias, &m_motionBlurAmount,
          &m_textureAnimationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Baked shadow and albedo are inputs to lighting, so marks in them must be painted before it runs;
// marks in the composite image go on top of the lit result.
int32_t ParticleGPURenderToSurfacesNode::PostLightingOrderFor(int32_t outputTarget)
{
    return outputTarget == kBakedShadow || outputTarget == kAlbedo
               ? ParticleGPURenderToSurfacesPostLightingRender::kBeforeLightingOrder
               : ParticleGPURenderToSurfacesPostLightingRender::kAfterLightingOrder;
}

float ParticleGPURenderToSurfacesNode::TimeDelta(float timeStep)
{
    return std::clamp(timeStep, kMinimumTimeDelta, kMaximumTimeDelta);
}

BaseShader* ParticleGPURenderToSurfacesNode::GetShader()
{
    // The fallback matters until the first submission, which copies the built-in effect into
    // m_shader.
    return m_shader ? m_shader : m_builtInShader.Get();
}

Core::Matrix ParticleGPURenderToSurfacesNode::GetGridToWorld() const
{
    // Maps grid coordinates 0..1 to the box -1..1 by scaling with 2 and shifting by -1, so 0.25
    // becomes -0.5. The shift sits in the fourth row, hence this matrix stands on the left and the
    // bounds node's world matrix applies after it. With no bounds node the box itself is the
    // grid's extent.
    Core::Matrix toUnit;
    toUnit.m[0][0] = toUnit.m[1][1] = toUnit.m[2][2] = 2.0f;
    toUnit.m[3][0] = toUnit.m[3][1] = toUnit.m[3][2] = -1.0f;
    if (const Core::BaseNode* bounds = m_boundsNode.GetNode(0))
        return toUnit * bounds->m_worldMatrix;
    return toUnit;
}

uint32_t ParticleGPURenderToSurfacesNode::AffectedObjectMask(const RenderManager& renderManager,
                                                             const RenderLayer* layer) const
{
    // No linked objects means no restriction, so every bit is set. Linked objects without a match
    // in this layer give 0 instead, and SurfacePass then skips the layer.
    if (m_affectedObjects.GetNumNodes() == 0)
        return ~0u;
    uint32_t mask = 0;
    for (int32_t e = 0; e < renderManager.m_meshElements.GetCount(); ++e)
    {
        const RenderElement* element = renderManager.m_meshElements[e];
        if (!element || element->m_renderLayer != layer)
            continue;
        // Elements with a negative index or one above 255 add no bit.
        const int32_t index = element->GetObjectIndex();
        if (index < 0 || index > static_cast<int32_t>(kMaxMaskedObjectIndex))
            continue;
        for (int32_t n = 0; n < m_affectedObjects.GetNumNodes(); ++n)
        {
            if (element->BelongsToNode(m_affectedObjects.GetNode(n)))
            {
                // Indices wrap at 32, so index 37 sets bit 5, the same bit as index 5. The break
                // is enough because one matching node already marks the element.
                mask |= 1u << (static_cast<uint32_t>(index) % kObjectMaskBits);
                break;
            }
        }
    }
    return mask;
}

int32_t ParticleGPURenderToSurfacesNode::TextureFrameCount() const
{
    const bool usersTexture = m_particleTexture && m_particleTexture != m_whiteTexture.Get();
    if (!m_useTextureAnimation || !usersTexture)
        return 1;
    // Counts below one are treated as one, and the product is formed in 64 bits: 4 by 8 gives 32,
    // while 65536 by 65536 would overflow 32 bits and is held to INT32_MAX.
    const int64_t frames = int64_t(std::max(m_framesX, 1)) * int64_t(std::max(m_framesY, 1));
    return static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
}

void ParticleGPURenderToSurfacesNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_REPORT(Core::Assert, "m_preRender") << "m_preRender";
        return;
    }
    // The defaults are written into the public pointers themselves, which is why the destructor
    // has to tell them apart from values set from outside.
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    if (!m_particleTexture)
        m_particleTexture = m_whiteTexture.Get();
    // Cleared for the new frame; PostLightingRender paints nothing until a state has been handed
    // over again.
    m_particleState = nullptr;
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !GetShader() || m_preRender->m_usageRefCount != 0)
        return;
    // With a pre-lighting pass both jobs follow it, and their GetOrder values place them around
    // the other jobs there. Without one, the painting job becomes a job before the main pass,
    // provided that pass exists.
    if (RenderPass* gbuffer = renderManager->FindRenderPass(kPreLightingPass))
    {
        gbuffer->AddPostJob(m_preRender.Get());
        gbuffer->AddPostJob(m_postLightingRender.Get());
    }
    else
    {
        renderManager->AddPreRenderJob(m_preRender.Get());
        if (RenderPass* main = renderManager->FindRenderPass(kMainPass))
            main->AddPreJob(m_postLightingRender.Get());
    }
    if (m_postRender->m_usageRefCount == 0)
        renderManager->AddPostRenderJob(m_postRender.Get());
}

// Runs once for the grid passes and again for each painted layer. It dereferences m_particleState
// without a test, so callers check it first, and it uses the matrices that PostLightingRender
// computed.
void ParticleGPURenderToSurfacesNode::BindParameters(RenderContext& ctx, BaseShader& shader)
{
    RenderServices* services = ctx.Services();
    ParticleBufferSet& state = *m_particleState;
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "MOTIONBUFFER", state.m_motion);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());
    const uint64_t mask = GetRenderedEmitterMask();
    SetUint(shader, "RENDEREDEMITTERMASK0", static_cast<uint32_t>(mask));
    SetUint(shader, "RENDEREDEMITTERMASK1", static_cast<uint32_t>(mask >> 32));
    SetUint(shader, "NUMPARTICLES", state.m_capacity);

    // The state's scale applies to the particle size and to both screen size limits, so their
    // ratio stays the same.
    const float sizeScale = state.m_sizeScale;
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue * sizeScale);
    SetFloat2(shader, "PARTICLESCALE", m_particleXScale.m_currentValue, m_particleYScale.m_currentValue);
    SetFloat(shader, "SIZERANDOMISATION", m_sizeRandomness.m_currentValue);
    SetFloat(shader, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetFloat(shader, "MOTIONBLURAMOUNT", m_motionBlurAmount.m_currentValue * kMotionBlurFrameRate);
    Fwd::SetTexture(shader, "PARTICLETEXTURE", m_particleTexture ? m_particleTexture : m_whiteTexture.Get());
    const float* focus = ctx.m_focusParameters;
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", focus[0]);
    SetFloat(shader, "BLURFOCUSRANGE", focus[1]);
    // A focus range of zero gives an inverse of zero instead of an infinity that would spread
    // through the shader's arithmetic.
    SetFloat(shader, "BLURINVFOCUSRANGE", focus[1] != 0.0f ? 1.0f / focus[1] : 0.0f);
    SetFloat(shader, "BLURINFOCUSRANGE", focus[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);
    SetUint(shader, "USEPIXELMODE", m_pixelMode);
    SetUint(shader, "ROTATIONFOLLOWSDIRECTION", m_rotationFollowsDirection);
    SetUint(shader, "BLENDMODEMAX", m_blendMax);
    SetFloat(shader, "TIMEDELTA", TimeDelta(ctx.m_timeStep));

    float limitMin = m_screenSizeMin.m_currentValue * sizeScale;
    float limitMax = m_screenSizeMax.m_currentValue * sizeScale;
    if (m_sizeLimitsInPixels && services)
    {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        // A viewport extent of zero is treated as one pixel to avoid dividing by zero.
        services->Device().GetViewport(x, y, width, height);
        limitMin /= static_cast<float>(std::max(width, 1u));
        limitMax /= static_cast<float>(std::max(height, 1u));
    }
    SetFloat2(shader, "SIZELIMITS", limitMin, limitMax);
    const int32_t framesX = std::max(m_framesX, 1), framesY = std::max(m_framesY, 1);
    SetUint(shader, "PARTICLETEXTURENUMFRAMES", static_cast<uint32_t>(TextureFrameCount()));
    SetUint(shader, "RANDOMISETEXTUREFRAME", m_randomiseFrame);
    SetFloat(shader, "TEXTUREANIMATIONRATE", m_textureAnimationRate.m_currentValue);
    SetUint(shader, "TEXTURENUMFRAMESX", static_cast<uint32_t>(framesX));
    SetUint(shader, "TEXTURENUMFRAMESY", static_cast<uint32_t>(framesY));
    // The size of one frame within the texture: 4 by 2 frames give 0.25 and 0.5. The counts were
    // raised to at least one above, so neither division can be by zero.
    SetFloat2(shader, "TEXTUREFRAMESCALE", 1.0f / static_cast<float>(framesX), 1.0f / static_cast<float>(framesY));
    shader.SetMatrixBySemantic("BILLBOARDTRANSFORM", Core::Matrix());
    shader.SetMatrixBySemantic("GRIDTOWORLDTRANSFORM", m_gridToWorld);
    shader.SetMatrixBySemantic("WORLDTOGRIDTRANSFORM", m_worldToGrid);
    // SurfacePass overwrites this value with the width of the leased volume.
    SetFloat(shader, "GRIDSIZE", static_cast<float>(kGridSize));
}

// Direct3D 11 does not let a resource be bound for reading and for unordered writing at the same
// time. Each mode therefore fills one set of slots and sets the other to null; true is for the
// compute passes, false for drawing.
void ParticleGPURenderToSurfacesNode::BindGrid(BaseShader& shader, bool writable)
{
    SetVolume(shader, "GRIDCOUNTTEXTURE", writable ? nullptr : m_gridCount.Get(), false);
    SetVolume(shader, "GRIDOFFSETTEXTURE", writable ? nullptr : m_gridOffset.Get(), false);
    SetReadable(shader, "PARTICLEINDEXBUFFER", writable ? nullptr : m_particleIndices.Get());
    SetVolume(shader, "RWGRIDCOUNTTEXTURE", writable ? m_gridCount.Get() : nullptr, true);
    SetVolume(shader, "RWGRIDOFFSETTEXTURE", writable ? m_gridOffset.Get() : nullptr, true);
    SetWritable(shader, "RWPARTICLEINDEXBUFFER", writable ? m_particleIndices.Get() : nullptr);
}

void ParticleGPURenderToSurfacesNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader || !m_particleState->m_positionLife)
        return;
    // Drops any grid still held before BuildGrid leases a new one.
    ReturnGrid();
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    // The binding and grid passes run with the particle system's world matrix. UpdateWorldMatrices
    // has to follow each change of m_worldMatrix, here and at the restore, or the derived matrices
    // would belong to the previous one.
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    m_gridToWorld = GetGridToWorld();
    // Computed before BindParameters, which uploads both directions of the transform.
    m_worldToGrid.Invert(m_gridToWorld, false);
    BindParameters(ctx, *shader);
    bool built = false;
    {
        ComputeProfileLabel label("RenderToSurfacesGenerateGrid");
        built = BuildGrid(ctx, *shader);
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    // Runs after the world matrix is restored, because SurfacePass saves and sets it again for
    // itself.
    if (built)
        Render(ctx, kMainPass);
}

bool ParticleGPURenderToSurfacesNode::BuildGrid(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return false;
    const uint32_t capacity = m_particleState->m_capacity;
    m_gridCount =
        cache->LeaseVolumeTexture(kGridSize, kGridSize, kGridSize, Format::R32_Uint, Format::R32_Uint, 1, true);
    m_gridOffset =
        cache->LeaseVolumeTexture(kGridSize, kGridSize, kGridSize, Format::R32_Uint, Format::R32_Uint, 1, true);
    // Room for kCellsPerParticle entries per particle. An empty particle buffer still leases room
    // for one, since a buffer of zero elements cannot be created.
    m_particleIndices = cache->LeaseStructuredBuffer(std::max(capacity, 1u) * kCellsPerParticle,
                                                     ShaderStructures::kWordBytes, false, false);
    D3D11::StructuredBufferLease counter =
        cache->LeaseStructuredBuffer(kCounterWords, ShaderStructures::kWordBytes, false, false);
    // All four leases must succeed before anything is bound or dispatched; otherwise the grid is
    // returned below and the caller skips drawing.
    const bool ready = m_gridCount && m_gridOffset && m_particleIndices && counter;
    if (ready)
    {
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
        SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
        BindGrid(shader, true);

        // The three passes depend on each other's results: particles are counted per cell, the
        // counts become cell offsets, and the particles are then assigned using those offsets.
        m_gridCount->ClearUAVUint(0);
        if (SelectTechnique(shader, "CountParticlesInCells"))
            shader.Dispatch(ctx, groups.x, groups.y, groups.z);

        counter->ClearUAVUint(0);
        SetWritable(shader, "RWCOUNTERBUFFER", counter);
        if (SelectTechnique(shader, "GenerateCellOffsets"))
            shader.Dispatch(ctx, kGridSize / kCellGroupEdge, kGridSize / kCellGroupEdge, kGridSize / kCellGroupEdge);
        // Unbound before the lease is reset below, so that the shader does not keep pointing at a
        // buffer the cache may hand out again.
        SetWritable(shader, "RWCOUNTERBUFFER", nullptr);

        // The counts are zeroed a second time, so the assignment pass starts with every cell empty
        // while the offsets from the pass before stay in place.
        m_gridCount->ClearUAVUint(0);
        if (SelectTechnique(shader, "AssignParticlesToCells"))
            shader.Dispatch(ctx, groups.x, groups.y, groups.z);
        // Moves the grid from the write slots to the read slots, ready for the surface passes.
        BindGrid(shader, false);
    }
    counter.Reset();
    if (!ready)
        ReturnGrid();
    return ready;
}

void ParticleGPURenderToSurfacesNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    BaseShader* shader = GetShader();
    // A missing grid offset volume means that BuildGrid failed or that the grid has already been
    // returned, so there is nothing to look particles up in.
    if (passId != kMainPass || !m_particleState || !shader || !m_particleState->m_positionLife ||
        m_visible.m_currentValue < kMinimumVisible || !m_gridOffset)
        return;
    RenderManager* renderManager = ctx.m_renderManager;
    if (!renderManager)
        return;
    // The sorted list is used when it has entries; otherwise the layers are painted in the order
    // in which the manager holds them.
    const Core::Array<RenderLayer*>& layers =
        renderManager->m_sortedRenderLayers.GetCount() > 0 ? renderManager->m_sortedRenderLayers
                                                            : renderManager->m_renderLayers;
    for (int32_t i = 0; i < layers.GetCount(); ++i)
    {
        if (layers[i])
            SurfacePass(ctx, *shader, *layers[i]);
    }
}

void ParticleGPURenderToSurfacesNode::SurfacePass(RenderContext& ctx, BaseShader& shader, RenderLayer& layer)
{
    RenderManager& renderManager = *ctx.m_renderManager;
    const uint32_t mask = AffectedObjectMask(renderManager, &layer);
    // Tested before any lease or state change, so a skipped layer costs nothing and needs no
    // restore.
    if (mask == 0 || !layer.m_normalTarget)
        return;
    D3D11::RenderTargetLease* slot = TargetSlot(layer, m_outputTarget);
    D3D11::RenderTarget* source = *slot;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!source || !source->m_texture || !cache)
        return;
    // A multisampled layer is painted sample by sample.
    const uint32_t samples = std::max(source->m_desc.sampleDesc.count, 1u);
    Platform::Gpu::ShaderResourceView* sampleView = source->m_texture->m_multisampleView.Get();
    // Without the multisample view the individual samples cannot be read, so the layer keeps its
    // image unpainted.
    if (samples > 1 && !sampleView)
        return;
    // The target matches the source in size, format and sample count because it may replace it in
    // the layer. A separate image is needed since Direct3D 11 cannot read a texture while
    // rendering into it.
    D3D11::RenderTargetLease target =
        cache->LeaseRenderTarget(source->m_desc.width, source->m_desc.height, source->m_desc.format, samples);
    if (!target)
        return;

    Scenegraph::CameraState camera;
    ctx.SaveCameraState(camera);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    BindParameters(ctx, shader);
    BindGrid(shader, false);
    // Must come after BindParameters, which writes kGridSize to the same parameter; drawing uses
    // the width of the volume that was really leased.
    SetFloat(shader, "GRIDSIZE", static_cast<float>(m_gridOffset->m_desc.width));
    layer.BindBuffers(ctx, &shader);
    SetUint(shader, "AFFECTINGOBJECTMASK", mask);
    // Just one of the two source slots is filled and the other is set to null, matching the
    // technique chosen below.
    Fwd::SetTexture(shader, "SOURCEBUFFER", samples > 1 ? nullptr : source->m_texture.Get());
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SOURCEBUFFERMS"))
        param->Set(samples > 1 ? sampleView : nullptr);
    bool drawn = false;
    if (SelectTechnique(shader, samples > 1 ? "RenderPointsToScreenMS" : "RenderPointsToScreen"))
    {
        ComputeProfileLabel label("RenderPointsToSurfaces");
        D3D11::RenderDevice& device = ctx.Services()->Device();
        D3D11::RenderTarget* targets[1] = {target};
        // Pop belongs to a successful Push only. If Push fails or the technique is missing, drawn
        // stays false and the layer keeps its old image.
        if (device.m_renderTargetStack.Push(targets, 1, nullptr, false))
        {
            Platform::Gpu::Viewport viewport;
            viewport.width = static_cast<float>(source->m_desc.width);
            viewport.height = static_cast<float>(source->m_desc.height);
            device.m_renderTargetStack.SetViewport(viewport);
            drawn = m_fullScreenTriangle->Draw(ctx, &shader);
            device.m_renderTargetStack.Pop();
        }
    }
    // The source is unbound before the slot changes hands, as the cache may lease it out again as
    // a render target.
    Fwd::SetTexture(shader, "SOURCEBUFFER", nullptr);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SOURCEBUFFERMS"))
        param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    // A painted target takes the slot, the source going back as it moves in;
    // an unpainted one goes back itself.
    if (drawn)
        *slot = std::move(target);
    else
        target.Reset();
    // Undoes the changes made for this layer, so that the next layer and later jobs find the
    // context as it was.
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    ctx.RestoreCameraState(camera);
}

// Resetting an empty lease is harmless, so this can run from several places in one frame.
void ParticleGPURenderToSurfacesNode::ReturnGrid()
{
    m_gridCount.Reset();
    m_gridOffset.Reset();
    m_particleIndices.Reset();
}

void ParticleGPURenderToSurfacesNode::PostRender(RenderContext&, RenderManager*)
{
    // The grid has to last until every layer is painted, so its normal return is here, at the end
    // of the frame.
    ReturnGrid();
}

void ParticleGPURenderToSurfacesNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    // A reset can come between building the grid and PostRender, so the leases are given back here
    // as well.
    ReturnGrid();
}

} // namespace Halvenmark::Fwd
