/*
 * Draws GPU-simulated particles as points or sprites, keeping particle counts on the GPU so that
 * no step waits for a readback. A normal or shadow-map draw runs GenerateRenderParticles, then
 * CullAndSort, then DrawList, with the counts passed between them as raw buffers that become
 * indirect arguments. A second family of methods skips that chain and splats the particle set's
 * full capacity as points into volumes, targets and fluid fields. Both families share the
 * parameters set by BindParameters, and callers write their own overrides after it.
 * PostLightingRender prepares the self-shadow volume and the textures derived from the sprite,
 * which Render and ApplySelfShadow read later.
 */
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleRenderViews.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
// A const object at namespace scope has internal linkage by default, so extern is what ties this
// declaration to a definition in another translation unit.
extern const char kParticleSortedPointRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kWordSize = 4;
// Element size of the keyed sort's list, twice the 4 bytes of a plain particle index.
constexpr uint32_t kSortKeyBytes = 8;
constexpr uint32_t kViewDistanceWords = 4;
// A sprite drawn without an index buffer is two separate triangles, so 6 vertices. The indexed
// quads share two corners and need 4, which is a third fewer vertices to shade.
constexpr uint32_t kSpriteVertices = 6;
constexpr uint32_t kQuadCorners = 4;
// The index list's bytes (24 a particle) are counted in 32 bits.
constexpr uint32_t kMaxQuadCapacity = 1u << 24;
// Render and DrawList compare technique names with this one by content to decide between indexed
// and plain drawing. It must also match the technique's name in the effect, or the indexed path is
// not taken.
constexpr const char* kQuadTechnique = "RenderPointQuadsVS";
// In place of a vertex count a particle: the draw takes the indexed quads'
// arguments.
constexpr uint32_t kIndexedQuads = 0;
// These match D3D11's own topology numbers: 1 is a point list, 4 a triangle list.
constexpr uint32_t kPointTopology = 1;
constexpr uint32_t kTriangleTopology = 4;
// Depth states of the render manager: no test while the scene depth is
// read for soft clipping, else a test without writes.
constexpr int32_t kSoftClipDepthState = 0;
constexpr int32_t kTestDepthState = 1;
constexpr float kMotionBlurScale = 5.0f;
// Used twice: it limits what the lights input accepts, and it tells RenderChildren which children
// are evaluated instead of rendered.
constexpr uint32_t kLightNodeType = 29;
constexpr float kSelfShadowBoxHalfSize = 50.0f;

// The setters look a parameter up by semantic and do nothing when the shader lacks it. An effect
// may therefore leave out parameters it has no use for, but a misspelt semantic also passes
// without a sign.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector2& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void BindTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture);
}

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

// Sets the topology and nothing else. Counts, bounds and index buffers are left to the caller, and
// the point and sprite geometries get their counts from EnsureDrawResources.
Core::Ref<BaseGeometry> MakeGeometry(uint32_t topology)
{
    auto geometry = Core::MakeRefAdopted(new BaseGeometry());
    geometry->m_topology = topology;
    return geometry;
}

} // namespace

// The scratch buffers of one draw, all from the render-target cache.
struct ParticleGPUSortedPointRenderNode::DrawBuffers
{
    // The compacted particles the later passes index into. Its hidden counter holds how many were
    // written, and is copied to renderCount.
    D3D11::StructuredBufferLease renderParticles;
    D3D11::StructuredBufferLease viewDistance;
    // Sizes the cull pass through DispatchFolded, so the CPU does not learn the number.
    D3D11::RawBufferLease renderCount;
    // Indices of the particles that survive the cull, again with a counter, which is copied to
    // culledCount.
    D3D11::StructuredBufferLease culled;
    D3D11::RawBufferLease culledCount;
    // Holds two things in turn: the cull pass counts particles per depth cell here, and after the
    // prefix sum the same buffer is bound as the cell offsets.
    D3D11::StructuredBufferLease cellCounts;
    // Written while particles are placed in their cells. It is cleared before that pass,
    // separately from cellCounts, whose offsets must stay intact while it runs.
    D3D11::StructuredBufferLease cellCounter;
    D3D11::StructuredBufferLease sorted;
    // Leased when improved sort accuracy is on. It holds the intermediate keyed list from which
    // the final index list in sorted is made.
    D3D11::StructuredBufferLease sortedKeys;
    // What the draw reads: the culled list or its sorted form.
    D3D11::StructuredBuffer* drawList = nullptr;
    // Render sets this before the first CullAndSort, as it sizes the cell buffers. Paths that do
    // not sort leave it at 0.
    uint32_t numCells = 0;
};

ParticleGPUSortedPointRenderNode::ParticleGPUSortedPointRenderNode()
{
    // Both jobs keep a plain pointer back to this node, which the destructor clears.
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUSortedPointPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUSortedPointPostLightingRender(this));
    m_requiresPreRender = true;
    m_lights.AddAllowedNodeType(kLightNodeType);
    m_sizeCurve.name = "Size Curve";
    m_sizeCurve.SetConstant(1.0f);
    // Without render services the built-in shader and the white texture stay null. GetShader then
    // returns null unless another shader is in use, and the drawing methods return early.
    if (RenderServices* services = RenderServices::Current())
    {
        m_builtInShader = services->SharedEffect("ParticleGPUSortedPointRenderNode/sortedPointShader", kShaderName,
                                                  EmbeddedEffectText::kParticleSortedPointRenderShaderSource);
        m_whiteTexture = services->WhiteTexture();
    }
    m_spriteTexture = m_whiteTexture.Get();
}

ParticleGPUSortedPointRenderNode::~ParticleGPUSortedPointRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    if (auto* job = dynamic_cast<ParticleGPURenderNodePreRender*>(m_preRender.Get()))
        job->m_node = nullptr;
    if (auto* job = dynamic_cast<ParticleGPURenderNodePostLightingRender*>(m_postLightingRender.Get()))
        job->m_node = nullptr;
    // The immediate context keeps the last draw's layout, which the
    // effect owns.
    if (m_pointGeometry || m_spriteGeometry || m_shadowQuad || m_quadGeometry)
        BaseGeometry::UnbindAll();
    // These releases come after the unbind above: the immediate context must have let go of the
    // geometry's layout before the geometry and the effect are given up.
    m_quadGeometry = nullptr;
    m_quadArguments = nullptr;
    m_pointGeometry = nullptr;
    m_spriteGeometry = nullptr;
    m_shadowQuad = nullptr;
    m_argumentGenerator = nullptr;
    ReleaseDerivedTextures();
    ReleaseSelfShadowVolume();
    m_builtInShader.Reset();
    m_whiteTexture.Reset();
}

// Fills out with this class's three inputs first and hands the base class what is left. With room
// for 8, the base writes from out + 3 with a capacity of 5.
int32_t ParticleGPUSortedPointRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_imageNode), static_cast<Core::NodeInput*>(&m_lights),
          static_cast<Core::NodeInput*>(&m_boundingBox)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

// Works the other way round from GetInputs: the base class's envelopes come first and these
// follow. The list's order sets the positions callers see, so a new entry in the middle shifts
// those behind it.
int32_t ParticleGPUSortedPointRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize,      &m_particleXScale,       &m_particleYScale,        &m_particleAlpha,
          &m_visible,           &m_particleUseAmount,    &m_shadowParticleSize,    &m_shadowParticleAlpha,
          &m_blurMipLevels,     &m_dofAmount,            &m_scaleOverTime,         &m_rotation,
          &m_rotationRandomness, &m_sizeRandomness,      &m_screenSizeMin,         &m_screenSizeMax,
          &m_randomiseDofAmount, &m_depthBias,           &m_curvature,             &m_motionBlurAmount,
          &m_textureAnimationRate, &m_volumetricShadowAlpha, &m_textureAnimationEndFrame,
          &m_textureAnimationLoopFrame})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Adds the shadow pass for nodes that cast shadows. Other passes, and the shadow pass with casting
// off, are left to the base class; RenderShadows checks m_castShadows again for that case.
bool ParticleGPUSortedPointRenderNode::RendersInPass(int32_t passId) const
{
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

float ParticleGPUSortedPointRenderNode::DrawTimeDelta(float timeStep)
{
    // The test is negated so that a NaN step, which compares false with everything, also yields
    // the minimum. Zero and negative steps take the same way out.
    if (!(timeStep >= kMinTimeDelta))
        return kMinTimeDelta;
    return std::min(timeStep, kMaxTimeDelta);
}

// Turns the size envelopes into the pair the shader clamps with. In pixel mode they become
// fractions of the output first: a minimum of 16 on an output 1600 wide gives 0.01, and a master
// size of 2 then makes it 0.02.
ParticleGPUSortedPointRenderNode::Float2 ParticleGPUSortedPointRenderNode::SizeLimits(float minSize, float maxSize,
                                                                                      float masterSize, bool inPixels,
                                                                                      uint32_t width, uint32_t height)
{
    Float2 limits{minSize, maxSize};
    // An output with a zero side keeps the values undivided, as the division would give
    // infinities.
    if (inPixels && width > 0 && height > 0)
    {
        limits.x /= static_cast<float>(width);
        limits.y /= static_cast<float>(height);
    }
    limits.x *= masterSize;
    limits.y *= masterSize;
    return limits;
}

int32_t ParticleGPUSortedPointRenderNode::FrameCount(bool animation, bool textured, int32_t framesX, int32_t framesY)
{
    // Multiplied in 64 bits so that large settings cannot overflow: 70000 by 70000 is 4.9 billion
    // and is capped at INT32_MAX. A 4 by 4 sheet gives 16, while a sheet of one frame, a missing
    // texture or animation switched off gives 1.
    const int64_t frames = int64_t(framesX) * framesY;
    return animation && textured && frames > 1 ? static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)) : 1;
}

// Drops the fraction and limits the result to 0..frameCount, both ends included. With 16 frames,
// 7.9 becomes 7 and 20 becomes 16. The clamp comes before the cast because converting a float that
// does not fit an int32 is undefined.
int32_t ParticleGPUSortedPointRenderNode::EndFrame(float value, int32_t frameCount)
{
    const float whole = std::trunc(value);
    return static_cast<int32_t>(std::clamp(whole, 0.0f, static_cast<float>(std::max(frameCount, 0))));
}

// Keeps the loop start at least one frame before the end: with an end frame of 8 the result lies
// in 0..7. For an end frame of 0 the upper bound is held at 0, so that the clamp's limits do not
// cross.
int32_t ParticleGPUSortedPointRenderNode::LoopFrame(float value, int32_t endFrame)
{
    const float whole = std::trunc(value);
    return static_cast<int32_t>(std::clamp(whole, 0.0f, static_cast<float>(std::max(endFrame - 1, 0))));
}

float ParticleGPUSortedPointRenderNode::FractionToUse(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Accepts the same two geometry types for which DrawTechnique has a technique: 0 for single points
// and 1 for sprites. It looks at settings alone; whether there are particles to draw is CanDraw's
// test.
bool ParticleGPUSortedPointRenderNode::DrawsAnything() const
{
    return (m_renderGeometryType == 0 || m_renderGeometryType == 1) && m_visible.m_currentValue >= kMinVisible &&
           m_particleUseAmount.m_currentValue > 0.0f;
}

} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {

uint32_t ParticleGPUSortedPointRenderNode::SortCellCount(uint32_t renderParticleCount)
{
    // Cells are added in whole steps as the particle count grows, and the + 1 gives an empty set
    // one step as well, so the cell buffers have a size above zero. The 64-bit product cannot wrap
    // before the cap is applied.
    const uint64_t cells = (uint64_t(renderParticleCount) / kParticlesPerSortStep + 1) * kSortCellsPerStep;
    return static_cast<uint32_t>(std::min<uint64_t>(cells, kMaxSortCells));
}

// The tests are in order of priority: a self-shadowed sprite ignores the lighting texture, and
// both win over pixel mode, which wins over depth of field. Type 0 ignores these options. A null
// result for other types makes Render return before it leases buffers.
const char* ParticleGPUSortedPointRenderNode::DrawTechnique(bool selfShadowed, bool lightingTexture) const
{
    if (m_renderGeometryType == 0)
        return "RenderSinglePixelPointsVS";
    if (m_renderGeometryType != 1)
        return nullptr;
    if (selfShadowed)
        return "RenderPointsShadowedVS";
    if (lightingTexture)
        return "RenderPointsLightingTextureVS";
    if (m_pixelMode)
        return "RenderPixelModePointsVS";
    if (m_dofAmount.m_currentValue > kMinDofAmount)
        return "RenderPointsDofVS";
    return "RenderPointsVS";
}

BaseShader* ParticleGPUSortedPointRenderNode::GetShader()
{
    // A shader set in m_shaderInUse takes the place of the built-in one for the whole chain,
    // compute passes included, so it needs the same technique names. The result may be null.
    return m_shaderInUse ? m_shaderInUse : m_builtInShader.Get();
}

void ParticleGPUSortedPointRenderNode::SetTexture(D3D11::Texture* texture)
{
    D3D11::Texture* wanted = texture ? texture : m_whiteTexture.Get();
    // Setting the same texture again returns here and so keeps the derived textures, which would
    // otherwise be computed anew.
    if (wanted == m_spriteTexture)
        return;
    m_spriteTexture = wanted;
    // Both are made from the sprite: the next use makes them again.
    ReleaseDerivedTextures();
}

void ParticleGPUSortedPointRenderNode::ReleaseDerivedTextures()
{
    // An empty slot is the signal to rebuild: UpdateDofTexture and UpdateFramePaletteTexture do
    // nothing while theirs is filled.
    m_dofTexture.Reset();
    m_framePaletteTexture.Reset();
}

void ParticleGPUSortedPointRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseDerivedTextures();
    ReleaseSelfShadowVolume();
}

// Children are visited with this node pushed on the context, and the push and pop must stay
// paired. Light children go through EvaluateSubtree and do not reach Render; empty child slots are
// skipped.
void ParticleGPUSortedPointRenderNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                                      Scenegraph::BaseRenderManager* rm)
{
    ctx.PushNode(this);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        Scenegraph::BaseNode* child = m_children[i];
        if (!child)
            continue;
        if (child->IsAKindOf(kLightNodeType))
            child->EvaluateSubtree(this, ctx);
        else
            child->Render(this, ctx, rm);
    }
    ctx.PopNode();
}

void ParticleGPUSortedPointRenderNode::ReleaseSelfShadowVolume()
{
    m_selfShadowVolume.Reset();
}

// Queues the base class's jobs, then adds the element that lays the self-shadow over the scene
// when volumetric shadows and shadow casting are both on.
void ParticleGPUSortedPointRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                        Scenegraph::BaseRenderManager* rm)
{
    if (!m_spriteTexture)
        m_spriteTexture = m_whiteTexture.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
    // The cast doubles as the check for this renderer's own manager. It has to succeed before the
    // static_cast of the context below, which has no check of its own.
    auto* manager = dynamic_cast<RenderManager*>(rm);
    if (HasActiveFlag() && m_preRender && manager && ctx.m_renderCoreContext && m_volumetricShadows && m_castShadows &&
        GetShader())
        AddSelfShadowElement(static_cast<RenderContext&>(ctx), *manager);
}

void ParticleGPUSortedPointRenderNode::AddSelfShadowElement(RenderContext& ctx, RenderManager& manager)
{
    // Built once and reused. No vertex buffer is attached, just counts for two triangles, and the
    // bounds are a fixed cube from -50 to 50 on the three axes.
    if (!m_shadowQuad)
    {
        m_shadowQuad = MakeGeometry(kTriangleTopology);
        m_shadowQuad->m_vertexCount = kSpriteVertices;
        m_shadowQuad->m_primitiveCount = 2;
        // The box the element is culled and sorted by.
        for (int k = 0; k < 3; ++k)
        {
            m_shadowQuad->m_bounds[k] = -kSelfShadowBoxHalfSize;
            m_shadowQuad->m_bounds[k + 3] = kSelfShadowBoxHalfSize;
        }
    }
    EffectRenderElement* element = manager.AddEffectRenderElement(ctx, m_shadowQuad.Get(), GetShader());
    if (!element)
        return;
    // The callback receives this node back as an untyped pointer, so the node must still exist
    // when the element is drawn. The pointer passed here has to be of exactly the type
    // ApplySelfShadow casts to.
    element->m_callback = &ApplySelfShadow;
    element->m_callbackData = this;
    element->m_transparent = 1;
}

// Called when the queued element is drawn. It selects the technique and binds the scene depth, the
// volume and the matrix from view space to the volume. True means the shader is ready; false means
// something it needs was absent.
bool ParticleGPUSortedPointRenderNode::ApplySelfShadow(void* data, EffectRenderElement*, RenderContext& ctx,
                                                       RenderManager*, int32_t, BaseShader* shader)
{
    auto* renderer = static_cast<ParticleGPUSortedPointRenderNode*>(data);
    // The volume may be gone by now, since the element is queued without a look at it. Several
    // views are declined because m_viewToSelfShadow is made from one view matrix and would not fit
    // the others.
    if (!renderer || !shader || !renderer->m_particleState || !renderer->m_selfShadowVolume ||
        !renderer->m_castShadows || ctx.m_viewSet.m_viewCount > 1 || !ctx.m_currentRenderLayer)
        return false;
    D3D11::Texture* sceneDepth = ctx.m_currentRenderLayer->GetDepthTexture(ctx);
    if (!sceneDepth || !SelectTechnique(*shader, "ApplyShadowMapForward"))
        return false;
    BindTexture(*shader, "DEPTHBUFFER", sceneDepth);
    if (D3D11::ShaderParam* volume = shader->GetParamBySemantic("VOLUMESHADOWTEXTURE"))
        volume->Set(renderer->m_selfShadowVolume);
    shader->SetMatrixBySemantic("VIEWTOVOLUMESHADOWTRANSFORM", renderer->m_viewToSelfShadow);
    return true;
}

void ParticleGPUSortedPointRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    // Dropped before the early returns below, so a frame without a shader, a light or volumetric
    // shadows does not go on drawing with the previous volume. Render takes an empty slot as not
    // self-shadowed.
    ReleaseSelfShadowVolume();
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader)
        return;
    // The derived textures are refreshed whether or not volumetric shadows are on, so these calls
    // stand before that check.
    UpdateDofTexture(ctx, *shader);
    UpdateFramePaletteTexture(ctx, *shader);
    if (!m_volumetricShadows)
        return;
    if (const Scenegraph::LightDescription* light = ChooseShadowLight(ctx))
        RenderSelfShadowVolume(ctx, *light);
}

// Makes the blurred versions of the sprite as a volume, one slice per blur step, and keeps it
// until the sprite or the requested size changes. Besides the post-lighting step, Render calls
// this when the volume is missing.
void ParticleGPUSortedPointRenderNode::UpdateDofTexture(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t size = static_cast<uint32_t>(std::clamp(m_dofTextureSize, 8, 256));
    if (!cache)
        return;
    if (m_dofTexture && m_dofTexture->m_desc.width != size)
        m_dofTexture.Reset();
    // SelectTechnique stands last because it changes the shader's state: the short circuit leaves
    // the shader alone when the texture exists or depth of field is off.
    if (m_dofTexture || !(m_dofAmount.m_currentValue > 0.0f) || !SelectTechnique(shader, "GenerateDofTexture"))
        return;
    ComputeProfileLabel label("GenerateDofTexture");
    m_dofTexture = cache->LeaseVolumeTexture(size, size, kDofTextureSlices, Platform::Gpu::Format::R8G8B8A8_Unorm,
                                             Platform::Gpu::Format::R8G8B8A8_Unorm, 1, true);
    if (!m_dofTexture)
        return;
    BindTexture(shader, "PARTICLETEXTURE", m_spriteTexture ? m_spriteTexture : m_whiteTexture.Get());
    SetUint(shader, "DOFTEXTURESIZE", size);
    if (D3D11::ShaderParam* target = shader.GetParamBySemantic("RWDOFTEXTURE"))
        target->Set(m_dofTexture->m_unorderedAccessView.Get());
    // Width and height are rounded up to groups of 8 texels, while slices are dispatched one group
    // each. A size of 100 gives 13 groups, which cover 104 texels, so the last partial block is
    // not lost.
    shader.Dispatch(ctx, (size + 7) / 8, (size + 7) / 8, kDofTextureSlices);
    // D3D11 does not allow a resource to be bound for writing and reading at once, so the write
    // view is taken off before a draw samples the texture. The cast to a typed null picks the
    // right overload of Set.
    if (D3D11::ShaderParam* target = shader.GetParamBySemantic("RWDOFTEXTURE"))
        target->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
}

// Reduces an animated sprite sheet to a strip with one texel per frame, made by one thread group
// per frame: a sheet of 8 by 4 gives a 32 by 1 texture and 32 groups.
void ParticleGPUSortedPointRenderNode::UpdateFramePaletteTexture(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const int64_t frames = int64_t(std::max(m_framesX, 1)) * std::max(m_framesY, 1);
    // One frame needs no palette, and 16384 is the widest 2D texture D3D11 allows. As in
    // UpdateDofTexture, the technique is selected last so that a skipped update leaves the shader
    // as it was.
    if (!cache || m_framePaletteTexture || !m_useTextureAnimation || frames < 2 || frames > 16384 ||
        !SelectTechnique(shader, "GenerateFramePaletteLookupTexture"))
        return;
    ComputeProfileLabel label("GenerateFramePaletteLookupTexture");
    m_framePaletteTexture =
        cache->LeaseTexture(static_cast<uint32_t>(frames), 1, Platform::Gpu::Format::R8G8B8A8_Unorm,
                            Platform::Gpu::Format::R8G8B8A8_Unorm, 1, true, Platform::Gpu::Format::R8G8B8A8_Unorm);
    if (!m_framePaletteTexture)
        return;
    BindTexture(shader, "PARTICLETEXTURE", m_spriteTexture ? m_spriteTexture : m_whiteTexture.Get());
    SetInt(shader, "TEXTURENUMFRAMESX", std::max(m_framesX, 1));
    // The size of one frame in texture coordinates. Four frames across give 0.25.
    SetVector(shader, "TEXTUREFRAMESCALE",
              Core::Vector2(1.0f / float(std::max(m_framesX, 1)), 1.0f / float(std::max(m_framesY, 1))));
    if (D3D11::ShaderParam* target = shader.GetParamBySemantic("RWFRAMEPALETTETEXTURE"))
        target->Set(m_framePaletteTexture->m_unorderedAccessView.Get());
    shader.Dispatch(ctx, static_cast<uint32_t>(frames), 1, 1);
    if (D3D11::ShaderParam* target = shader.GetParamBySemantic("RWFRAMEPALETTETEXTURE"))
        target->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
}

// Writes depth-of-field sprites into a buffer and returns its lease, leaving the drawing to the
// caller. It runs the same generate and cull steps as Render, unsorted, and then a compute pass
// over the surviving particles. An empty lease means a precondition failed or the buffer could not
// be had.
D3D11::StructuredBufferLease ParticleGPUSortedPointRenderNode::GenerateParticleDofSprites(RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t width = ctx.m_outputWidth;
    const uint32_t height = ctx.m_outputHeight;
    if (!shader || !cache || !m_particleState || !m_particleState->m_positionLife || width == 0 || height == 0 ||
        !shader->GetTechniqueByName("GenerateDofSprites") || !EnsureDrawResources())
        return {};
    // Room for two 16-byte records per output pixel: 1920 by 1080 gives 4,147,200 records, or
    // 66,355,200 bytes. The product is formed in 64 bits so that the limit below is tested against
    // the true count.
    const uint64_t records = 2ull * width * height;
    if (records > 0x7FFFFFFFull)
        return {};
    D3D11::StructuredBufferLease sprites =
        cache->LeaseStructuredBuffer(static_cast<uint32_t>(records), 16, true, false);
    if (!sprites)
        return sprites;
    // Reset before the steps that can be skipped, so the caller gets a list of length zero if no
    // particles are generated or the technique is missing.
    sprites->ResetCounter();
    ComputeProfileLabel label("GenerateParticleDofSprites");
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    SetInt(*shader, "SOFTZENABLED", 0);
    BindParameters(ctx, *shader);
    // BindParameters does not set PROJECTION2, yet the cull tests against it. With a single view
    // it is the view's own projection.
    shader->SetMatrixBySemantic("PROJECTION2", ctx.m_projection);
    D3D11::Texture* sceneDepth = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->GetDepthTexture(ctx) : nullptr;
    DrawBuffers buffers;
    if (GenerateRenderParticles(ctx, *shader, buffers, false))
    {
        // The vertex count of 1 goes into draw arguments that this method does not use; what it
        // needs are the culled list and culledCount.
        CullAndSort(ctx, *shader, buffers, false, 1);
        if (buffers.culled && SelectTechnique(*shader, "GenerateDofSprites"))
        {
            // Scene depth is optional here. Without a layer, or a depth texture from it, the flag
            // below tells the shader to leave the depth test out.
            BindTexture(*shader, "DEPTHBUFFER", sceneDepth);
            SetInt(*shader, "DOFDEPTHTESTENABLED", sceneDepth ? 1 : 0);
            SetVector(*shader, "DOFSPRITETARGETSIZE", Core::Vector2(float(width), float(height)));
            SetReadable(*shader, "RENDERPARTICLEBUFFER", buffers.renderParticles);
            SetReadable(*shader, "CULLEDINDEXBUFFER", buffers.culled);
            SetWritable(*shader, "RWDOFSPRITEBUFFER", sprites);
            DispatchFolded(ctx, *shader, buffers.culledCount);
            SetWritable(*shader, "RWDOFSPRITEBUFFER", nullptr);
            SetReadable(*shader, "CULLEDINDEXBUFFER", nullptr);
            BindTexture(*shader, "DEPTHBUFFER", nullptr);
        }
    }
    ReleaseDrawBuffers(buffers);
    return sprites;
}

// Returns a pointer into the context's light list, so it holds as long as that list is not
// changed. With no lights connected the first light of the frame is taken. Otherwise the frame's
// order decides, not the order of the inputs, and null means that none of the connected lights is
// in the frame.
const Scenegraph::LightDescription* ParticleGPUSortedPointRenderNode::ChooseShadowLight(const RenderContext& ctx) const
{
    if (ctx.m_lightList.GetCount() == 0)
        return nullptr;
    if (m_lights.GetNumNodes() == 0)
        return &ctx.m_lightList[0];
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
    {
        for (int32_t i = 0; i < m_lights.GetNumNodes(); ++i)
        {
            // The first half of the test keeps a light without a node from matching an empty
            // input, since two nulls would compare equal.
            if (light.m_lightNode && light.m_lightNode == m_lights.GetNode(i))
                return &light;
        }
    }
    return nullptr;
}

namespace {

// A directional light's box: the unit cube placed by `box` and seen from
// the light, fitted by an orthographic projection (x and y over -1..1,
// depth over 0..1).
Core::Matrix FittedOrthographic(const Core::Matrix& box, const Core::Matrix& light)
{
    // Matrices here act on row vectors: the left factor is applied first, and translation sits in
    // row 3, as the entries written below show.
    const Core::Matrix lightView = box * light;
    // The range starts inside out, so the first corner replaces both ends on each axis.
    float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f};
    float hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three low bits of the counter choose the sign per axis: corner 5, binary 101, is (1,
        // -1, 1).
        const Core::Vector3 p(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f);
        Core::Vector3 v;
        Core::Vector3TransformPoint(v, p, lightView);
        const float c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    Core::Matrix m;
    m.SetIdentity();
    for (int k = 0; k < 2; ++k)
    {
        // The small minimum keeps a flat box from dividing by zero.
        const float extent = std::max(hi[k] - lo[k], 1e-6f);
        // Maps lo..hi to -1..1. For 2..6 the scale is 0.5 and the offset -2, so 2 goes to -1 and 6
        // goes to 1.
        m.m[k][k] = 2.0f / extent;
        m.m[3][k] = -(hi[k] + lo[k]) / extent;
    }
    const float depth = std::max(hi[2] - lo[2], 1e-6f);
    // Depth maps to 0..1, as D3D expects. For 10..30 the scale is 0.05 and the offset -0.5, so 10
    // goes to 0 and 30 goes to 1.
    m.m[2][2] = 1.0f / depth;
    m.m[3][2] = -lo[2] / depth;
    return m;
}

} // namespace

// Works in two steps: the particles are splatted as density into a volume seen from the light,
// then a compute pass turns that density into the shadow volume. The density is scratch and goes
// back with its lease, while the result is kept in m_selfShadowVolume for the draws that follow.
void ParticleGPUSortedPointRenderNode::RenderSelfShadowVolume(RenderContext& ctx,
                                                              const Scenegraph::LightDescription& light)
{
    RenderServices* services = ctx.Services();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::RenderTargetStack* stack = services ? &services->TargetStack() : nullptr;
    if (!shader || !cache || !stack || !CanDraw() || !EnsureDrawResources())
        return;
    Core::Matrix lightView = light.m_view;
    Core::Matrix lightProjection = light.m_projection;
    if (light.m_lightType == 0)
    {
        // The light's rotation alone, inverted: directions matter, not where
        // the light node stands.
        Core::Matrix rotation = light.m_transform;
        rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
        lightView.Invert(rotation, true);
        Core::Matrix box;
        // Without a bounding box node the identity stays, and the volume covers the cube from -1
        // to 1 around the world origin. A connected node places and scales that cube, and
        // particles outside it fall outside the volume.
        box.SetIdentity();
        if (m_boundingBox.GetNumNodes() > 0)
        {
            if (const Core::BaseNode* node = m_boundingBox.GetNode(0))
                box = node->m_worldMatrix;
        }
        lightProjection = FittedOrthographic(box, lightView);
    }
    const Core::Matrix lightViewProjection = lightView * lightProjection;

    D3D11::VolumeTextureLease density =
        cache->LeaseVolumeTexture(kShadowVolumeSize, kShadowVolumeSize, kShadowVolumeSlices,
                                  Platform::Gpu::Format::R16_Float, Platform::Gpu::Format::R16_Float, 1, false);
    D3D11::VolumeTextureLease result = cache->LeaseVolumeTexture(
        kShadowVolumeSize, kShadowVolumeSize, kShadowVolumeSlices, Platform::Gpu::Format::R8G8B8A8_Unorm,
        Platform::Gpu::Format::R8G8B8A8_Unorm, 1, true);
    if (density && result && density->m_renderTarget)
    {
        // The splats below cover just part of the volume, so it has to start from zero density.
        density->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ctx.m_worldMatrix = m_particleState->m_worldMatrix;
        ctx.UpdateWorldMatrices();
        BindParameters(ctx, *shader);
        // Must follow BindParameters, which writes the plain alpha to the same parameter.
        SetFloat(*shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue * m_volumetricShadowAlpha.m_currentValue);
        shader->SetMatrixBySemantic("VOLUMESHADOWVIEWPROJECTION", lightViewProjection);
        SetUint(*shader, "NUMVOLUMESLICES", kShadowVolumeSlices);
        // Here a particle goes into one slice of the volume, without the spread over neighbouring
        // slices that RenderPointsToVolume applies.
        SetInt(*shader, "RENDERVOLUMESLICEOFFSET", 0);
        SetUint(*shader, "RENDERVOLUMESLICECOUNT", 1);
        if (D3D11::ShaderParam* colour = shader->GetParamBySemantic("VOLUMETRICLIGHTCOLOUR"))
            colour->Set(Core::Vector4(light.m_secondColour[0], light.m_secondColour[1], light.m_secondColour[2],
                                      light.m_secondColour[3]));
        if (D3D11::ShaderParam* reverse = shader->GetParamBySemantic("VOLUMETRICLIGHTREVERSECOLOUR"))
            reverse->Set(Core::Vector4(light.m_thirdColour[0], light.m_thirdColour[1], light.m_thirdColour[2],
                                       light.m_thirdColour[3]));
        D3D11::RenderTarget* targets[1] = {density->m_renderTarget.Get()};
        {
            ComputeProfileLabel label("RenderParticlesToVolumeShadow");
            if (stack->Push(targets, 1, nullptr, false))
            {
                // The viewport spans one face of the volume, whatever size the targets below on
                // the stack have.
                Platform::Gpu::Viewport viewport;
                viewport.width = float(kShadowVolumeSize);
                viewport.height = float(kShadowVolumeSize);
                viewport.maxDepth = 1.0f;
                stack->SetViewport(viewport);
                SplatPoints(ctx, *shader, "RenderParticlesToVolumeShadow");
                stack->Pop();
            }
        }
        if (SelectTechnique(*shader, "EvaluateShadowRays"))
        {
            ComputeProfileLabel label("EvaluateShadowRays");
            if (D3D11::ShaderParam* source = shader->GetParamBySemantic("DENSITYVOLUMETEXTURE"))
                source->Set(density);
            if (D3D11::ShaderParam* target = shader->GetParamBySemantic("RWVOLUMESHADOWTEXTURE"))
                target->Set(result->m_unorderedAccessView.Get());
            shader->Dispatch(ctx, kShadowVolumeSize / 8, kShadowVolumeSize / 8, 1);
            // The result is taken off as an output and the density as an input, so that the next
            // draw can read the first and a later pass can render into the second.
            if (D3D11::ShaderParam* target = shader->GetParamBySemantic("RWVOLUMESHADOWTEXTURE"))
                target->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
            if (D3D11::ShaderParam* source = shader->GetParamBySemantic("DENSITYVOLUMETEXTURE"))
                source->Set(static_cast<D3D11::VolumeTexture*>(nullptr));
        }
        m_selfShadowVolume = std::move(result);
        m_selfShadowRange = light.m_farDistance;
        // Leads from view space back to world space and on into the light's clip space, for
        // shaders that hold view-space positions. It fits just the view matrix that is current at
        // this moment.
        Core::Matrix inverseView;
        inverseView.Invert(ctx.m_view, false);
        m_viewToSelfShadow = inverseView * lightViewProjection;
    }
}

// Draws the full capacity as points, with no compaction, cull or sort before it. The point
// geometry must exist, so callers go through EnsureDrawResources first.
void ParticleGPUSortedPointRenderNode::SplatPoints(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (!SelectTechnique(shader, technique))
        return;
    (void)m_pointGeometry->Draw(ctx, &shader);
}

uint32_t ParticleGPUSortedPointRenderNode::VolumeSliceSpread(float particleSize)
{
    // Adding 0.99 before the floor rounds up nearly any fraction. Size 2 gives 2 slices to a side
    // and 5 in total, size 2.5 gives 3 and 7, and size 0 gives the particle's own slice. The cap
    // keeps the cast and the doubling within 32 bits.
    const float half = std::max(0.0f, std::floor(particleSize + 0.99f));
    return 2 * static_cast<uint32_t>(std::min(half, 1048576.0f)) + 1;
}

// Splats colour and velocity in two separate passes, each with its own target. The context's world
// matrix is left at the particle set's, unlike in RenderToField2D, which puts it back.
void ParticleGPUSortedPointRenderNode::RenderPointsToTargets(RenderContext& ctx, D3D11::RenderTarget* colourTarget,
                                                             D3D11::RenderTarget* velocityTarget, bool wantVelocity,
                                                             float alphaFactor, float velocityScale,
                                                             const Core::Matrix& billboard)
{
    RenderServices* services = ctx.Services();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetStack* stack = services ? &services->TargetStack() : nullptr;
    if (!shader || !stack || !colourTarget || !CanDraw() || !EnsureDrawResources())
        return;
    ComputeProfileLabel label("RenderFluidParticleEmitterPoints");
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    SetInt(*shader, "SOFTZENABLED", 0);
    BindParameters(ctx, *shader);
    // These lines replace values that BindParameters has just set: plain alpha, an identity
    // billboard and the alignment flag. Moved above that call they would be lost.
    SetFloat(*shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue * alphaFactor);
    SetFloat(*shader, "VELOCITYOUTPUTSCALE", velocityScale);
    shader->SetMatrixBySemantic("BILLBOARDTRANSFORM", billboard);
    SetInt(*shader, "SCREENALIGNEDSPRITES", 0);
    if (RenderManager* manager = ctx.m_renderManager)
        BindBlendMode(*shader, *manager, m_blendMode);
    D3D11::RenderTarget* targets[1] = {colourTarget};
    if (stack->Push(targets, 1, nullptr, false))
    {
        SplatPoints(ctx, *shader, "RenderPoints");
        stack->Pop();
    }
    // The same one-entry array serves the second pass. It does not depend on the first one having
    // been pushed.
    targets[0] = velocityTarget;
    if (wantVelocity && velocityTarget && stack->Push(targets, 1, nullptr, false))
    {
        SplatPoints(ctx, *shader, "RenderPointVelocities");
        stack->Pop();
    }
}

// Splats the points into a volume, spreading a particle over neighbouring slices according to its
// size. Velocities go out in the same draw as a second target when a velocity volume is given;
// otherwise colour is drawn alone.
void ParticleGPUSortedPointRenderNode::RenderPointsToVolume(RenderContext& ctx, D3D11::VolumeTexture* volume,
                                                            D3D11::VolumeTexture* velocityVolume, bool wantVelocity,
                                                            float alphaFactor, float velocityScale,
                                                            const Core::Matrix& billboard)
{
    RenderServices* services = ctx.Services();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetStack* stack = services ? &services->TargetStack() : nullptr;
    if (!shader || !stack || !volume || !volume->m_renderTarget || !CanDraw() || !EnsureDrawResources())
        return;
    const bool both = wantVelocity && velocityVolume && velocityVolume->m_renderTarget;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    SetInt(*shader, "SOFTZENABLED", 0);
    BindParameters(ctx, *shader);
    SetFloat(*shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue * alphaFactor);
    SetFloat(*shader, "VELOCITYOUTPUTSCALE", velocityScale);
    shader->SetMatrixBySemantic("BILLBOARDTRANSFORM", billboard);
    SetInt(*shader, "SCREENALIGNEDSPRITES", 0);
    if (RenderManager* manager = ctx.m_renderManager)
        BindBlendMode(*shader, *manager, m_blendMode);
    const uint32_t total = VolumeSliceSpread(m_particleSize.m_currentValue);
    SetVector(*shader, "VOLUMESLICEDEPTHMAPPING", Core::Vector2(1.0f, 0.0f));
    SetUint(*shader, "NUMVOLUMESLICES", volume->m_desc.depth);
    SetUint(*shader, "RENDERVOLUMESLICETOTALCOUNT", total);
    D3D11::RenderTarget* targets[2] = {volume->m_renderTarget.Get(),
                                       both ? velocityVolume->m_renderTarget.Get() : nullptr};
    if (!stack->Push(targets, both ? 2 : 1, nullptr, false))
        return;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(volume->m_desc.width);
    viewport.height = float(volume->m_desc.height);
    viewport.maxDepth = 1.0f;
    stack->SetViewport(viewport);
    // The total is odd, so the offsets lie evenly around the particle's own slice: a total of 5
    // runs from -2 to 2.
    const int32_t first = -static_cast<int32_t>(total / 2);
    // One draw covers at most kMaxSlicesPerBatch slices. If that were 8, a total of 21 would take
    // three draws of 8, 8 and 5, with the offsets starting at -10, -2 and 6.
    for (uint32_t done = 0; done < total; done += kMaxSlicesPerBatch)
    {
        SetInt(*shader, "RENDERVOLUMESLICEOFFSET", first + static_cast<int32_t>(done));
        SetUint(*shader, "RENDERVOLUMESLICECOUNT", std::min(kMaxSlicesPerBatch, total - done));
        SplatPoints(ctx, *shader, both ? "RenderToVolumeVelocities" : "RenderToVolume");
    }
    stack->Pop();
}

uint32_t ParticleGPUSortedPointRenderNode::FieldSliceSpread(float particleSize, uint32_t depth)
{
    // The sprite's half size is a hundredth of its size; the field's depth
    // of 2 units holds `depth` slices.
    const float radius = std::max(0.0f, particleSize * 0.01f * 0.5f * float(depth));
    return 2 * static_cast<uint32_t>(std::min(std::ceil(radius), 1048576.0f)) + 1;
}

// The shared start of both field splats. It returns the shader with its parameters set, or null
// when nothing would be visible. It moves the context to the particle set's world matrix, which
// the callers save before and restore after, and it leaves the blend state to them.
BaseShader* ParticleGPUSortedPointRenderNode::BeginFieldSplat(RenderContext& ctx, float intensityScale,
                                                             float velocityScale, const Core::Matrix& billboard)
{
    BaseShader* shader = GetShader();
    if (!shader || !m_particleState || m_particleAlpha.m_currentValue < kMinVisible ||
        m_particleSize.m_currentValue == 0.0f || !CanDraw() || !EnsureDrawResources())
        return nullptr;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    SetInt(*shader, "SOFTZENABLED", 0);
    BindParameters(ctx, *shader);
    SetFloat(*shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue * intensityScale);
    SetFloat(*shader, "VELOCITYOUTPUTSCALE", velocityScale);
    shader->SetMatrixBySemantic("BILLBOARDTRANSFORM", billboard);
    SetInt(*shader, "SCREENALIGNEDSPRITES", 0);
    return shader;
}

// Differs from SplatPoints in repeating the points per instance when instanced drawing is on. An
// instance count of zero falls back to a plain draw.
void ParticleGPUSortedPointRenderNode::SplatFieldPoints(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (!SelectTechnique(shader, technique))
        return;
    if (m_instancedDrawing && m_instanceCount > 0)
        (void)m_pointGeometry->DrawInstanced(ctx, &shader, nullptr, m_instanceCount);
    else
        (void)m_pointGeometry->Draw(ctx, &shader);
}

namespace {

// The render manager's field-blend table, and its additive entry that the
// velocity splats add with.
constexpr int32_t kSplatFieldBlendTable = 0;
constexpr int32_t kSplatFieldAdditive = 2;

// The entry is clamped to the table's range, so a blend mode outside it still picks an existing
// state. Without a render manager the effect keeps the blend state it has.
void BindFieldBlend(BaseShader& shader, const RenderContext& ctx, int32_t entry)
{
    if (!ctx.m_renderManager)
        return;
    if (D3D11::ShaderParam* blend = shader.GetParamByName("CurrentBlendState"))
        blend->Set(ctx.m_renderManager->GetBlendState(
            kSplatFieldBlendTable, std::clamp(entry, 0, ParticleGPURenderNode::kLastBlendState)));
}

} // namespace

// Splats into a 2D fluid field in two passes, because colour blends by the node's mode while
// velocities are added. RenderToField3D differs: it writes both in one draw under the colour's
// blend.
void ParticleGPUSortedPointRenderNode::RenderToField2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                                       D3D11::RenderTargetLease& velocity, bool outputVelocities,
                                                       float intensityScale, float velocityScale,
                                                       const Core::Matrix& billboard)
{
    if (!colour)
        return;
    // Saved before BeginFieldSplat changes it and restored on the way out, also when that call
    // returns null.
    const Core::Matrix world = ctx.m_worldMatrix;
    if (BaseShader* shader = BeginFieldSplat(ctx, intensityScale, velocityScale, billboard))
    {
        ComputeProfileLabel label("RenderFluidParticleEmitterPoints");
        BindFieldBlend(*shader, ctx, m_blendMode + 1);
        if (PushAffectorTarget(colour.Get(), colour->m_desc.width, colour->m_desc.height))
        {
            SplatFieldPoints(ctx, *shader, "RenderPoints");
            PopAffectorTarget();
        }
        if (outputVelocities && velocity)
        {
            BindFieldBlend(*shader, ctx, kSplatFieldAdditive);
            if (PushAffectorTarget(velocity.Get(), velocity->m_desc.width, velocity->m_desc.height))
            {
                SplatFieldPoints(ctx, *shader, "RenderPointVelocities");
                PopAffectorTarget();
            }
        }
    }
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

void ParticleGPUSortedPointRenderNode::RenderToField3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                                       D3D11::VolumeTextureLease& velocity, bool outputVelocities,
                                                       float intensityScale, float velocityScale,
                                                       const Core::Matrix& billboard)
{
    if (!colour || !colour->m_renderTarget)
        return;
    // Targets bound together must agree in size under D3D11. If the velocity volume's width or
    // height differs, the velocities are left out and colour is still drawn.
    const bool both = outputVelocities && velocity && velocity->m_renderTarget &&
                      velocity->m_desc.width == colour->m_desc.width &&
                      velocity->m_desc.height == colour->m_desc.height;
    const Core::Matrix world = ctx.m_worldMatrix;
    if (BaseShader* shader = BeginFieldSplat(ctx, intensityScale, velocityScale, billboard))
    {
        ComputeProfileLabel label("RenderFluidParticleEmitterPoints");
        BindFieldBlend(*shader, ctx, m_blendMode + 1);
        const uint32_t depth = colour->m_desc.depth;
        const uint32_t total = FieldSliceSpread(m_particleSize.m_currentValue, depth);
        SetVector(*shader, "VOLUMESLICEDEPTHMAPPING", Core::Vector2(0.5f, 0.5f));
        SetUint(*shader, "NUMVOLUMESLICES", depth);
        SetUint(*shader, "RENDERVOLUMESLICETOTALCOUNT", total);
        D3D11::RenderTarget* targets[2] = {colour->m_renderTarget.Get(),
                                           both ? velocity->m_renderTarget.Get() : nullptr};
        if (PushAffectorTargets(targets, both ? 2 : 1, colour->m_desc.width, colour->m_desc.height))
        {
            const int32_t first = -static_cast<int32_t>(total / 2);
            // Batches as in RenderPointsToVolume, all inside one push of the targets; just the
            // slice offset and count change between draws.
            for (uint32_t done = 0; done < total; done += kMaxSlicesPerBatch)
            {
                SetInt(*shader, "RENDERVOLUMESLICEOFFSET", first + static_cast<int32_t>(done));
                SetUint(*shader, "RENDERVOLUMESLICECOUNT", std::min(kMaxSlicesPerBatch, total - done));
                SplatFieldPoints(ctx, *shader, both ? "RenderToVolumeVelocities" : "RenderToVolume");
            }
            PopAffectorTarget();
        }
    }
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

// The check for a usable particle set and visible settings. Methods that pass it may use
// m_particleState without another null test, which BindParameters and GenerateRenderParticles rely
// on. It does not look at the geometry type.
bool ParticleGPUSortedPointRenderNode::CanDraw() const
{
    return m_particleState && m_particleState->m_positionLife && m_particleState->m_capacity > 0 &&
           m_visible.m_currentValue >= kMinVisible && m_particleUseAmount.m_currentValue > 0.0f;
}

// Creates what the draws need on first use and returns whether it is complete. A failed creation
// leaves its slot empty, so the next call tries again.
bool ParticleGPUSortedPointRenderNode::EnsureDrawResources()
{
    if (!m_argumentGenerator)
        m_argumentGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    auto make = [](Core::Ref<D3D11::DrawIndirectArgumentBuffer>& slot, uint32_t type) {
        if (slot)
            return;
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (arguments->Create(type, nullptr))
            slot = std::move(arguments);
    };
    make(m_dispatchArguments, D3D11::DrawIndirectArgumentBuffer::kDispatch);
    make(m_drawArguments, D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    make(m_sortArguments, D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_pointGeometry)
        m_pointGeometry = MakeGeometry(kPointTopology);
    if (!m_spriteGeometry)
        m_spriteGeometry = MakeGeometry(kTriangleTopology);
    const uint32_t capacity = m_particleState ? m_particleState->m_capacity : 0;
    // Set on each call, not just at creation, because the particle set or its capacity may have
    // changed. A capacity of 1000 gives 1000 points, or 6000 vertices and 2000 triangles for
    // sprites.
    m_pointGeometry->m_vertexCount = capacity;
    m_pointGeometry->m_primitiveCount = capacity;
    m_spriteGeometry->m_vertexCount = capacity * kSpriteVertices;
    m_spriteGeometry->m_primitiveCount = capacity * 2;
    return m_dispatchArguments && m_drawArguments && m_sortArguments && m_argumentGenerator->GetShader();
}

// Sets the parameters the passes have in common, from a particle set that must not be null.
// Callers then replace what differs for them, such as alpha and the billboard matrix.
// SOFTZENABLED, SORTINGENABLED, ALIGN360 and PROJECTION2 are not written here, so a caller that
// depends on them has to set them itself.
void ParticleGPUSortedPointRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader)
{
    const ParticleBufferSet& state = *m_particleState;
    const uint64_t mask = GetRenderedEmitterMask();
    // The 64-bit emitter mask is passed as two 32-bit halves: bit 40 arrives as bit 8 of the
    // second.
    SetUint(shader, "RENDEREDEMITTERMASK0", static_cast<uint32_t>(mask));
    SetUint(shader, "RENDEREDEMITTERMASK1", static_cast<uint32_t>(mask >> 32));
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "MOTIONBUFFER", state.m_motion);
    SetReadable(shader, "PARTICLENORMALBUFFER", state.m_normal);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());

    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue * state.m_sizeScale);
    SetVector(shader, "PARTICLESCALE",
              Core::Vector2(m_particleXScale.m_currentValue, m_particleYScale.m_currentValue));
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    SetFloat(shader, "FRACTIONTOUSE", FractionToUse(m_particleUseAmount.m_currentValue));
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetFloat(shader, "SIZERANDOMISATION", m_sizeRandomness.m_currentValue);
    SetFloat(shader, "SCALEWITHFADEAMOUNT", m_scaleOverTime.m_currentValue);
    SetFloat(shader, "POINTROTATION", m_rotation.m_currentValue);
    SetFloat(shader, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetFloat(shader, "MOTIONBLURAMOUNT", m_motionBlurAmount.m_currentValue * kMotionBlurScale);
    SetFloat(shader, "TEXTUREANIMATIONRATE", m_textureAnimationRate.m_currentValue);
    SetFloat(shader, "DOFAMOUNT", m_dofAmount.m_currentValue);
    SetFloat(shader, "SHADOWPARTICLESIZE", m_shadowParticleSize.m_currentValue);
    SetFloat(shader, "SHADOWPARTICLEALPHA", m_shadowParticleAlpha.m_currentValue);
    SetFloat(shader, "BLURMIPLEVELS", m_blurMipLevels.m_currentValue);
    SetFloat(shader, "RANDOMISEDOFAMOUNT", m_randomiseDofAmount.m_currentValue);
    SetFloat(shader, "DEPTHBIAS", m_depthBias.m_currentValue);
    SetFloat(shader, "CURVATURE", m_curvature.m_currentValue);
    if (D3D11::ShaderParam* curve = shader.GetParamBySemantic("SIZECURVE"))
        curve->Set(m_sizeCurve);

    // The context's focus values: plane depth, focus range, in-focus range
    // and blur pixel size.
    const float focusRange = ctx.m_focusParameters[1];
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", ctx.m_focusParameters[0]);
    SetFloat(shader, "BLURFOCUSRANGE", focusRange);
    // A focus range of zero sends 0 in place of an infinite inverse.
    SetFloat(shader, "BLURINVFOCUSRANGE", focusRange != 0.0f ? 1.0f / focusRange : 0.0f);
    SetFloat(shader, "BLURINFOCUSRANGE", ctx.m_focusParameters[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);

    SetInt(shader, "USEPIXELMODE", m_pixelMode ? 1 : 0);
    SetInt(shader, "ROTATIONFOLLOWSDIRECTION", m_rotationFollowsDirection ? 1 : 0);
    SetInt(shader, "POINTALIGNMENT", m_pointAlignment);
    SetInt(shader, "SCALEALPHAMODE", m_scaleAlphaMode);
    SetInt(shader, "SCALEWITHTIMEMODE", m_scaleOverTimeMode);
    shader.SetMatrixBySemantic("COLOURCORRECTMATRIX", Identity());
    SetInt(shader, "PREMULTIPLYALPHAENABLED", m_blendMode == 7 ? 1 : 0);
    SetFloat(shader, "ADDITIVEBLENDCOEFF", AdditiveBlendCoefficient(m_blendMode));
    SetFloat(shader, "TIMEDELTA", DrawTimeDelta(ctx.m_timeStep));
    const Float2 limits = SizeLimits(m_screenSizeMin.m_currentValue, m_screenSizeMax.m_currentValue, state.m_sizeScale,
                                     m_sizeLimitsInPixels != 0, ctx.m_outputWidth, ctx.m_outputHeight);
    SetVector(shader, "SIZELIMITS", Core::Vector2(limits.x, limits.y));
    SetFloat(shader, "MIPMAPBIAS", m_mipmapEnabled ? 0.0f : -1.0f);

    // A connected image node wins over the texture given to SetTexture, and the white texture is
    // the last resort.
    D3D11::Texture* texture = m_imageNode.GetNumNodes() > 0 ? m_imageNode.GetTexture(ctx, nullptr, nullptr) : nullptr;
    if (!texture)
        texture = m_spriteTexture ? m_spriteTexture : m_whiteTexture.Get();
    BindTexture(shader, "PARTICLETEXTURE", texture);
    const bool animated = m_useTextureAnimation != 0;
    const int32_t frames = FrameCount(animated, texture && texture != m_whiteTexture.Get(), m_framesX, m_framesY);
    // Held at 1 or more, as the frame scale below divides by these.
    const int32_t framesX = animated ? std::max(m_framesX, 1) : 1;
    const int32_t framesY = animated ? std::max(m_framesY, 1) : 1;
    // The end frame is settled first because the loop frame is limited by it.
    const int32_t endFrame = EndFrame(m_textureAnimationEndFrame.m_currentValue, frames);
    SetInt(shader, "PARTICLETEXTURENUMFRAMES", frames);
    SetInt(shader, "TEXTURESTARTFRAMEMODE", m_textureStartFrameMode);
    SetInt(shader, "CHOOSECOLOURTEXTUREFRAME", m_chooseFrameByColour ? 1 : 0);
    SetInt(shader, "TEXTURENUMFRAMESX", framesX);
    SetInt(shader, "TEXTURENUMFRAMESY", framesY);
    SetVector(shader, "TEXTUREFRAMESCALE", Core::Vector2(1.0f / float(framesX), 1.0f / float(framesY)));
    SetInt(shader, "TEXTUREANIMATIONENDFRAME", endFrame);
    SetInt(shader, "TEXTUREANIMATIONLOOPFRAME", LoopFrame(m_textureAnimationLoopFrame.m_currentValue, endFrame));
    if (texture)
        SetVector(shader, "PARTICLETEXTURESIZE",
                  Core::Vector2(float(texture->m_desc.width), float(texture->m_desc.height)));
    if (D3D11::ShaderParam* dof = shader.GetParamBySemantic("DOFTEXTURE"))
        dof->Set(m_dofTexture);
    BindTexture(shader, "FRAMEPALETTETEXTURE", m_framePaletteTexture);
    shader.SetMatrixBySemantic("BILLBOARDTRANSFORM", Identity());
    SetInt(shader, "SCREENALIGNEDSPRITES", m_pointAlignment == 0 ? 1 : 0);
    // Every cull but a headset's tests one projection: PROJECTION2 is the
    // view's own.
    SetInt(shader, "CULLSECONDVIEW", 0);
    SetVector(shader, "PARTICLELOOKATTARGET", ctx.m_cameraPosition);
    SetVector(shader, "PARTICLEBILLBOARDLAT", Core::Vector3(1.0f, 0.0f, 0.0f));
    SetVector(shader, "PARTICLEBILLBOARDUP", Core::Vector3(0.0f, 1.0f, 0.0f));
    if (D3D11::RenderTarget* lighting = state.m_lightingTexture)
    {
        const uint32_t width = lighting->m_desc.width;
        const uint32_t height = lighting->m_desc.height;
        // A cell size of zero is read as 1, since the width is divided by it. A lighting texture
        // 1024 wide with cells of 4 samples has 256 cells in a row.
        const uint32_t samples = std::max<uint32_t>(state.m_lightingCellSize, 1);
        SetVector(shader, "INVPARTICLELIGHTINGDIMS", Core::Vector2(1.0f / float(width), 1.0f / float(height)));
        SetUint(shader, "PARTICLELIGHTINGDIMX", width / samples);
        SetUint(shader, "PARTICLELIGHTINGNUMSAMPLES", samples);
        BindTexture(shader, "PARTICLELIGHTINGTEXTURE", lighting->m_texture.Get());
    }
}

void ParticleGPUSortedPointRenderNode::ReleaseDrawBuffers(DrawBuffers& buffers)
{
    // Back to the cache in the order they were handed back before leases.
    for (D3D11::StructuredBufferLease* entry : {&buffers.renderParticles, &buffers.viewDistance, &buffers.culled,
                                                &buffers.cellCounts, &buffers.cellCounter, &buffers.sorted,
                                                &buffers.sortedKeys})
        entry->Reset();
    buffers.renderCount.Reset();
    buffers.culledCount.Reset();
    // It pointed at one of the leases just returned, so it must not outlive them.
    buffers.drawList = nullptr;
}

// Fills renderParticles with the particles to draw and renderCount with their number. With
// allParticles set, the shortcut for a single emitter is not taken. False means a lease failed;
// the caller still runs ReleaseDrawBuffers for those that succeeded. The cache and the particle
// set must have been checked beforehand.
bool ParticleGPUSortedPointRenderNode::GenerateRenderParticles(RenderContext& ctx, BaseShader& shader,
                                                               DrawBuffers& buffers, bool allParticles)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t capacity = m_particleState->m_capacity;
    buffers.renderParticles = cache->LeaseStructuredBuffer(capacity, kRenderParticleBytes, true, false);
    buffers.viewDistance = cache->LeaseStructuredBuffer(kViewDistanceWords, kWordSize, false, false);
    buffers.renderCount = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    if (!buffers.renderParticles || !buffers.viewDistance || !buffers.renderCount)
        return false;
    // The counter must be zero before the pass: its final value is the particle count the later
    // passes work from.
    buffers.renderParticles->ResetCounter();
    buffers.viewDistance->ClearUAVUint(0);

    // With exactly one emitter to draw, the pass can walk that emitter's index list instead of the
    // whole particle set.
    ParticleGPUEmitterNode* single = allParticles ? nullptr : GetSingleRenderedEmitter();
    const char* technique = single ? "GenerateRenderParticlesOneEmitter" : "GenerateRenderParticles";
    // One emitter's list is bounded on the GPU by its own length; the
    // dispatch covers at most what the emitter may hold.
    const uint32_t count = single ? std::min(capacity, GetRenderParticleCount(m_particleState)) : capacity;
    if (single)
    {
        SetUint(shader, "PARTICLEEMITTERINDEX", single->m_materialIndex);
        SetReadable(shader, "EMITTERPARTICLEOFFSETCOUNTSBUFFER", m_particleState->m_emitterParticleOffsetCounts);
        SetReadable(shader, "EMITTERPARTICLEINDEXBUFFER", m_particleState->m_emitterParticleIndex);
    }
    // If the pass is skipped, the counter stays at zero and the following steps work on an empty
    // list.
    if (count > 0 && SelectTechnique(shader, technique))
    {
        SetWritable(shader, "RWRENDERPARTICLEBUFFER", buffers.renderParticles);
        SetWritable(shader, "RWVIEWDISTANCEBUFFER", buffers.viewDistance);
        // The groups are spread over three dimensions, as D3D11 takes at most 65535 in one. The
        // shader is given the x extent.
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(count);
        SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
        SetWritable(shader, "RWRENDERPARTICLEBUFFER", nullptr);
        SetWritable(shader, "RWVIEWDISTANCEBUFFER", nullptr);
    }
    // Copied on the GPU after the pass, so the count is available to DispatchFolded without a
    // stall.
    buffers.renderParticles->CopyCountTo(buffers.renderCount);
    return true;
}

// Runs the currently selected pass with as many groups as the count buffer calls for. The caller
// selects the pass and binds its buffers first; this method switches to a small pass that writes
// the arguments, and then back.
void ParticleGPUSortedPointRenderNode::DispatchFolded(RenderContext& ctx, BaseShader& shader, D3D11::RawBuffer* count)
{
    // The arguments are written first; the pass itself is selected after.
    D3D11::ShaderTechnique* pass = shader.GetSelectedTechnique();
    if (!pass || !SelectTechnique(shader, "GenerateFoldedDispatchCall"))
        return;
    SetRaw(shader, "ELEMENTCOUNTBUFFER", count);
    SetWritable(shader, "RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
    shader.Dispatch(ctx, 1, 1, 1);
    // The buffer cannot be an output while the GPU reads indirect arguments from it, so it is
    // unbound before the dispatch.
    SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
    m_dispatchArguments->UpdateCountBuffer(nullptr);
    shader.SetTechnique(pass);
    shader.DispatchIndirect(ctx, *m_dispatchArguments);
}

// Builds the list for one draw: it culls to an index list, writes the indirect draw arguments, and
// on request sorts the list by depth cell. With several views it runs once per view on the same
// DrawBuffers, so leases are taken just where a slot is empty and the contents are reset on each
// run.
void ParticleGPUSortedPointRenderNode::CullAndSort(RenderContext& ctx, BaseShader& shader, DrawBuffers& buffers,
                                                   bool sorting, uint32_t verticesPerParticle)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t capacity = m_particleState->m_capacity;
    if (!buffers.culled)
        buffers.culled = cache->LeaseStructuredBuffer(capacity, kWordSize, true, false);
    if (!buffers.culledCount)
        buffers.culledCount = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    if (!buffers.culled || !buffers.culledCount)
        return;
    buffers.culled->ResetCounter();
    if (sorting && !buffers.cellCounts)
        buffers.cellCounts = cache->LeaseStructuredBuffer(buffers.numCells, kWordSize, false, false);
    // If the cell buffer cannot be had, the draw goes on unsorted instead of being dropped.
    sorting = sorting && buffers.cellCounts;
    SetUint(shader, "SORTNUMCELLS", buffers.numCells);
    SetReadable(shader, "RENDERPARTICLEBUFFER", buffers.renderParticles);
    SetReadable(shader, "VIEWDISTANCEBUFFER", buffers.viewDistance);
    if (sorting)
        buffers.cellCounts->ClearUAVUint(0);

    if (SelectTechnique(shader, sorting ? "CullSortParticles" : "CullParticles"))
    {
        SetWritable(shader, "RWCULLEDINDEXBUFFER", buffers.culled);
        SetWritable(shader, "RWCELLCOUNTBUFFER", sorting ? buffers.cellCounts.Get() : nullptr);
        // Sized by the number of generated particles, not by the capacity.
        DispatchFolded(ctx, shader, buffers.renderCount);
        SetWritable(shader, "RWCULLEDINDEXBUFFER", nullptr);
        SetWritable(shader, "RWCELLCOUNTBUFFER", nullptr);
    }
    buffers.culled->CopyCountTo(buffers.culledCount);
    // A vertex count of 0 marks the indexed quads, whose arguments have another layout and their
    // own buffer. DrawList must draw from the buffer filled here.
    if (verticesPerParticle == kIndexedQuads)
        m_argumentGenerator->GenerateDrawIndexedRaw(m_quadArguments.Get(), buffers.culledCount);
    else
        m_argumentGenerator->GenerateDrawRaw(m_drawArguments.Get(), buffers.culledCount, verticesPerParticle);
    // Set before the sort begins, so a failed lease further down still leaves a drawable list. The
    // draw arguments hold for both lists, as sorting changes the order and not the count.
    buffers.drawList = buffers.culled;
    if (!sorting)
        return;

    // The middle of a counting sort: the cull pass has counted the particles per cell, the prefix
    // sum turns the counts into the places where the cells begin, and the pass below puts the
    // particles there.
    m_depthSort.SetShader(m_depthSortShader);
    m_depthSort.m_numCells = buffers.numCells;
    m_depthSort.PrefixSum(ctx, buffers.cellCounts);
    if (!buffers.cellCounter)
        buffers.cellCounter = cache->LeaseStructuredBuffer(buffers.numCells, kWordSize, false, false);
    if (!buffers.sorted)
        buffers.sorted = cache->LeaseStructuredBuffer(capacity, kWordSize, false, false);
    // Plain sorting orders particles by cell and leaves those within a cell as they come. The
    // improved mode first writes entries with a key, and a second pass then sorts inside the cells
    // and writes the index list.
    const bool keyed = m_improvedSortAccuracy != 0;
    if (keyed && !buffers.sortedKeys)
        buffers.sortedKeys = cache->LeaseStructuredBuffer(capacity, kSortKeyBytes, false, false);
    if (!buffers.cellCounter || !buffers.sorted || (keyed && !buffers.sortedKeys))
        return;
    // The cells must start out empty for each view, or the particles would be placed behind those
    // of the view before.
    buffers.cellCounter->ClearUAVUint(0);
    SetReadable(shader, "CELLOFFSETBUFFER", buffers.cellCounts);
    SetReadable(shader, "CULLEDINDEXBUFFER", buffers.culled);
    if (SelectTechnique(shader, keyed ? "AssignSortedKeyParticles" : "AssignSortedParticles"))
    {
        SetWritable(shader, "RWCELLCOUNTBUFFER", buffers.cellCounter);
        SetWritable(shader, keyed ? "RWSORTEDKEYBUFFER" : "RWSORTEDINDEXBUFFER",
                    keyed ? buffers.sortedKeys.Get() : buffers.sorted.Get());
        DispatchFolded(ctx, shader, buffers.culledCount);
        SetWritable(shader, "RWCELLCOUNTBUFFER", nullptr);
        SetWritable(shader, keyed ? "RWSORTEDKEYBUFFER" : "RWSORTEDINDEXBUFFER", nullptr);
    }
    if (keyed && SelectTechnique(shader, "SortParticleCells"))
    {
        SetWritable(shader, "RWSORTEDKEYBUFFER", buffers.sortedKeys);
        SetWritable(shader, "RWSORTEDINDEXBUFFER", buffers.sorted);
        // One thread per cell, rounded up to whole groups. With groups of 64, for example, 1000
        // cells would need 16.
        shader.Dispatch(ctx, (buffers.numCells + ShaderStructures::kParticleGroupSize - 1) /
                                 ShaderStructures::kParticleGroupSize,
                        1, 1);
        SetWritable(shader, "RWSORTEDKEYBUFFER", nullptr);
        SetWritable(shader, "RWSORTEDINDEXBUFFER", nullptr);
    }
    // Both buffers are outputs again when the next view is culled, so they must not stay bound as
    // inputs.
    SetReadable(shader, "CELLOFFSETBUFFER", nullptr);
    SetReadable(shader, "CULLEDINDEXBUFFER", nullptr);
    buffers.drawList = buffers.sorted;
}

// Issues the indirect draw from the arguments CullAndSort wrote. The technique decides on indexed
// quads and otherwise the geometry type decides, which has to agree with the vertex count that was
// given to CullAndSort.
void ParticleGPUSortedPointRenderNode::DrawList(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (!technique || !SelectTechnique(shader, technique))
        return;
    // Pixel-mode sprites are laid out in the pixels of the viewport they
    // are drawn into (a view's own, with several views), not the window's.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        // Goes in as the room in the array and comes back as the number of viewports. With none
        // bound, the size parameter keeps its earlier value.
        uint32_t count = 1;
        Platform::Gpu::Viewport viewport{};
        context->RSGetViewports(&count, &viewport);
        if (count >= 1)
            SetVector(shader, "TARGETVIEWPORTSIZE", Core::Vector2(viewport.width, viewport.height));
    }
    if (technique == std::string_view(kQuadTechnique))
    {
        (void)m_quadGeometry->DrawIndirect(ctx, &shader, nullptr, m_quadArguments.Get());
        return;
    }
    BaseGeometry* geometry = m_renderGeometryType == 0 ? m_pointGeometry.Get() : m_spriteGeometry.Get();
    (void)geometry->DrawIndirect(ctx, &shader, nullptr, m_drawArguments.Get());
}

// Prepares the index buffer and arguments for indexed quads. A false return is no failure of the
// draw: Render then stays with the plain 6-vertex sprites.
bool ParticleGPUSortedPointRenderNode::EnsureQuadGeometry()
{
    const uint32_t capacity = m_particleState ? m_particleState->m_capacity : 0;
    // At the limit of 16,777,216 particles the indices take 402,653,184 bytes, which still fits
    // the 32-bit size passed to Create.
    if (capacity == 0 || capacity > kMaxQuadCapacity)
        return false;
    if (!m_quadArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr))
            return false;
        m_quadArguments = std::move(arguments);
    }
    // The index pattern depends on the capacity alone, so it is rebuilt when that changes and at
    // no other time.
    if (m_quadGeometry && m_quadCapacity == capacity)
        return true;
    // Quad k: corners 4k .. 4k + 3, its triangles (0 1 2) and (2 1 3).
    std::vector<uint32_t> indices(size_t(capacity) * kSpriteVertices);
    // Quad 2, for example, starts at corner 8 and gets the indices 8 9 10 and 10 9 11. The two
    // triangles share the edge between corners 9 and 10 and have the same winding.
    for (uint32_t k = 0; k < capacity; ++k)
    {
        uint32_t* quad = &indices[size_t(k) * kSpriteVertices];
        const uint32_t first = k * kQuadCorners;
        quad[0] = first;
        quad[1] = first + 1;
        quad[2] = first + 2;
        quad[3] = first + 2;
        quad[4] = first + 1;
        quad[5] = first + 3;
    }
    auto buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    if (!buffer->Create(uint32_t(indices.size() * sizeof(uint32_t)), false, indices.data(), false))
        return false;
    m_quadGeometry = MakeGeometry(kTriangleTopology);
    m_quadGeometry->m_primitiveCount = capacity * 2;
    // Detach gives up the local reference without releasing it, so the index buffer passes to the
    // geometry.
    m_quadGeometry->SetIndexBuffer(buffer.Detach(), true);
    // Recorded once the buffer exists, so a failed build is tried again on the next call.
    m_quadCapacity = capacity;
    return true;
}

// The main draw. It picks a technique, binds targets and parameters, compacts the particles once,
// and then culls, sorts and draws per view. The view and projection are restored at the end, since
// the views are applied to the context itself.
void ParticleGPUSortedPointRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    RenderServices* services = ctx.Services();
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    BaseShader* shader = GetShader();
    if (!CanDraw() || !shader || !RenderCache())
        return;
    // With several views the volume is ignored, because its matrix belongs to one view.
    const bool selfShadowed = m_selfShadowVolume && m_castShadows && ctx.m_viewSet.m_viewCount <= 1;
    const char* technique = DrawTechnique(selfShadowed, m_particleState->m_lightingTexture != nullptr);
    if (!technique || !EnsureDrawResources())
        return;
    // Motion vectors go to a second target; without one the draw leaves
    // them (and their two extra projections a vertex) out.
    D3D11::RenderTargetStack* targetStack = services ? &services->TargetStack() : nullptr;
    // When the targets cannot be seen, motion vectors are assumed to be wanted, which keeps the
    // complete technique.
    const bool motionTarget = !targetStack || !targetStack->GetTop() || targetStack->GetTop()->count > 1;
    // The quad technique replaces just the plain sprites. Shadowed, lit, pixel-mode and
    // depth-of-field sprites keep their own, as does an effect that lacks the quad version.
    if (!motionTarget && technique == std::string_view("RenderPointsVS") &&
        shader->GetTechniqueByName(kQuadTechnique) && EnsureQuadGeometry())
        technique = kQuadTechnique;
    const bool quads = technique == std::string_view(kQuadTechnique);
    // A draw before any post-lighting step of the frame makes the blurred
    // sprite it needs itself.
    if (!m_dofTexture && m_dofAmount.m_currentValue > kMinDofAmount)
        UpdateDofTexture(ctx, *shader);

    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();

    // Soft clipping reads the scene depth, so the targets are bound again
    // with that depth read-only for the draw.
    const int32_t views = std::max(ctx.m_viewSet.m_viewCount, 1);
    D3D11::RenderTargetStack* stack = services ? &services->TargetStack() : nullptr;
    D3D11::Texture* sceneDepth = nullptr;
    bool pushed = false;
    if (m_softDepthClipping && views == 1 && ctx.m_currentRenderLayer && stack && stack->GetTop())
    {
        sceneDepth = ctx.m_currentRenderLayer->GetDepthTexture(ctx);
        D3D11::DepthStencil* depthTarget = ctx.m_currentRenderLayer->GetDepthTarget(ctx);
        // A copy: pushing may move the stack's entries.
        const D3D11::RenderTargetStackEntry top = *stack->GetTop();
        if (sceneDepth && depthTarget)
            pushed = stack->Push(top.targets, top.count, depthTarget, true);
        // Without the read-only push the depth may still be bound for writing, and D3D11 would not
        // let the shader sample it. Soft clipping is then switched off for this draw.
        if (!pushed)
            sceneDepth = nullptr;
    }
    SetInt(*shader, "SOFTZENABLED", sceneDepth ? 1 : 0);
    BindTexture(*shader, "DEPTHBUFFER", sceneDepth);
    const bool sorting = m_sortParticles != 0;
    SetInt(*shader, "SORTINGENABLED", sorting ? 1 : 0);
    SetInt(*shader, "ALIGN360", ctx.m_viewSet.m_wrapViews);
    BindParameters(ctx, *shader);
    // Set in both cases, so that a volume from an earlier draw is replaced by null when this one
    // is not self-shadowed.
    if (D3D11::ShaderParam* volume = shader->GetParamBySemantic("VOLUMESHADOWTEXTURE"))
        volume->Set(selfShadowed ? m_selfShadowVolume.Get() : nullptr);
    shader->SetMatrixBySemantic("VIEWTOVOLUMESHADOWTRANSFORM", m_viewToSelfShadow);
    SetFloat(*shader, "VOLUMESHADOWRANGE", m_selfShadowRange);
    if (RenderManager* manager = ctx.m_renderManager)
    {
        BindBlendMode(*shader, *manager, m_blendMode);
        if (D3D11::ShaderParam* depth = shader->GetParamByName("CurrentDepthStencilState"))
            depth->Set(manager->GetDepthState(sceneDepth ? kSoftClipDepthState : kTestDepthState));
    }

    DrawBuffers buffers;
    ComputeProfileLabel label("RenderSortedPoints");
    if (GenerateRenderParticles(ctx, *shader, buffers, false))
    {
        // Worked out once for all views, so the cell buffers leased for the first view also fit
        // the rest. It has to be set before CullAndSort uses it.
        buffers.numCells = SortCellCount(GetRenderParticleCount(m_particleState));
        const uint32_t perParticle = m_renderGeometryType == 0 ? 1 : kSpriteVertices;
        ParticleRenderViews cameraViews(ctx);
        // One cull and sort for the views given, then a draw a view: the
        // two eyes of a headset share theirs, culled against the second
        // eye's projection as well.
        const auto cullAndDraw = [&](const Core::Matrix& projection2, ParticleRenderViews* eyes) {
            shader->SetMatrixBySemantic("PROJECTION2", projection2);
            SetInt(*shader, "CULLSECONDVIEW", eyes ? 1 : 0);
            CullAndSort(ctx, *shader, buffers, sorting, quads ? kIndexedQuads : perParticle);
            SetReadable(*shader, "RENDERPARTICLEBUFFER", buffers.renderParticles);
            SetReadable(*shader, "DRAWINDEXBUFFER", buffers.drawList);
            for (int32_t eye = 0; eye < (eyes ? 2 : 1); ++eye)
            {
                if (eyes)
                    eyes->Apply(eye);
                DrawList(ctx, *shader, technique);
            }
            // The next view's cull or sort writes to this list again, so it must not stay bound as
            // an input.
            SetReadable(*shader, "DRAWINDEXBUFFER", nullptr);
        };
        if (cameraViews.IsEyePair())
        {
            // The pair is skipped when neither eye sees the node. If one does, both are drawn, as
            // they share a list that keeps particles visible to either.
            if (cameraViews.IsVisible(this, 0) || cameraViews.IsVisible(this, 1))
            {
                // Makes the first eye's projection the current one for the cull, while the second
                // eye's goes in as PROJECTION2.
                cameraViews.Apply(0);
                cullAndDraw(cameraViews.GetProjection(1), &cameraViews);
            }
        }
        else
        {
            for (int32_t view = 0; view < cameraViews.GetCount(); ++view)
            {
                // Visibility is tested here for multiple views; a single view is drawn without a
                // further test.
                if (cameraViews.IsMultiView() && !cameraViews.IsVisible(this, view))
                    continue;
                cameraViews.Apply(view);
                cullAndDraw(ctx.m_projection, nullptr);
            }
        }
    }
    BindTexture(*shader, "DEPTHBUFFER", nullptr);
    ReleaseDrawBuffers(buffers);
    // Popped after the last draw, and just if the push took place, so that the stack returns to
    // the targets it had on entry.
    if (pushed)
        stack->Pop();
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
}

// Draws into the shadow map with the same chain as Render, but unsorted, without soft clipping and
// for one view: the context's own. The camera-dependent choices, such as self-shadowing and depth
// of field, have no part here.
void ParticleGPUSortedPointRenderNode::RenderShadows(RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!m_castShadows || !CanDraw() || !shader || !RenderCache())
        return;
    const char* technique = m_renderGeometryType == 0   ? "RenderSinglePixelPointsToShadowMap"
                            : m_renderGeometryType == 1 ? "RenderPointsToShadowMap"
                                                        : nullptr;
    if (!technique || !EnsureDrawResources())
        return;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    SetInt(*shader, "SORTINGENABLED", 0);
    SetInt(*shader, "SOFTZENABLED", 0);
    SetInt(*shader, "ALIGN360", 0);
    BindParameters(ctx, *shader);
    // For the cull, as in GenerateParticleDofSprites: there is one projection here, the one the
    // shadow pass put in the context.
    shader->SetMatrixBySemantic("PROJECTION2", ctx.m_projection);

    DrawBuffers buffers;
    bool generated = false;
    {
        ComputeProfileLabel label("GenerateShadowRenderParticles");
        // Passing true takes the general pass even when a single emitter is rendered.
        generated = GenerateRenderParticles(ctx, *shader, buffers, true);
    }
    if (generated)
    {
        ComputeProfileLabel label("RenderPointsToShadowMap");
        // With sorting off, the draw list is the culled list itself and the cell count may stay at
        // 0.
        CullAndSort(ctx, *shader, buffers, false, m_renderGeometryType == 0 ? 1 : kSpriteVertices);
        SetReadable(*shader, "RENDERPARTICLEBUFFER", buffers.renderParticles);
        SetReadable(*shader, "DRAWINDEXBUFFER", buffers.drawList);
        DrawList(ctx, *shader, technique);
        SetReadable(*shader, "DRAWINDEXBUFFER", nullptr);
    }
    // Reached when generation failed too, so leases that were taken before the failure also go
    // back.
    ReleaseDrawBuffers(buffers);
}

} // namespace Halvenmark::Fwd
