/*
 * Draws GPU particles as a dot matrix in steps that share one frame's data. PostLightingRender
 * builds a draw list, either a depth sort or a captured list of active particles, and splats it
 * into a colour and a brightness target. Render then draws the points into the scene from the same
 * list with both targets bound, and PostRender gives the leases back. The steps meet in
 * m_sortedThisFrame, m_activeList and the two dot targets, so Render expects PostLightingRender to
 * have run first and falls back to slot order when there is no list.
 */
#include "Fwd/Particles/Renderers/ParticleGPUDotMatrixRenderNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleDotMatrixRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kIndexBytes = 4;

// A semantic the effect does not declare is skipped, so a user effect needs to declare only the
// parameters it reads.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector2& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void BindTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture);
}

// A null target binds a null texture. Render relies on this both to clear its slots after drawing
// and to draw in a frame that has no dot targets.
void BindTarget(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    BindTexture(shader, semantic, target ? target->m_texture.Get() : nullptr);
}

// The built-in effect blends with its own states; a user effect may offer
// the render manager's choice through "CurrentBlendState".
void BindBlend(BaseShader& shader, const RenderManager* manager, int32_t mode)
{
    if (manager)
        if (D3D11::ShaderParam* blend = shader.GetParamByName("CurrentBlendState"))
            blend->Set(manager->GetBlendState(ParticleGPURenderNode::kBlendTable,
                                              ParticleGPURenderNode::BlendStateForMode(mode)));
}

} // namespace

// The three jobs keep a pointer to this node, which is why the destructor detaches them before
// anything else.
ParticleGPUDotMatrixRenderNode::ParticleGPUDotMatrixRenderNode()
{
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUDotMatrixPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUDotMatrixPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUDotMatrixPostRender(this));
    // Without current services the effect and the white texture stay null; the node still
    // constructs, and the draws return early for want of a shader.
    if (RenderServices* services = RenderServices::Current())
    {
        m_builtInShader = services->SharedEffect("ParticleGPUDotMatrixRenderNode/dotMatrixEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleDotMatrixRenderShaderSource);
        m_whiteTexture = services->WhiteTexture();
    }
    // White stands for "no texture set": GetFrameCount compares against this pointer to tell the
    // two apart.
    m_particleTexture = m_whiteTexture.Get();
    m_particlePoints = Core::MakeRefAdopted(new BaseGeometry);
    m_particlePoints->m_topology = GeometryTopology::kPointList;
}

ParticleGPUDotMatrixRenderNode::~ParticleGPUDotMatrixRenderNode()
{
    DetachJobs();
    ReleaseActiveList();
    ReleaseDotTargets();
    // m_shader is a plain pointer that may alias the built-in effect, so it is cleared before the
    // reference behind it is dropped.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_particleTexture = nullptr;
    m_whiteTexture.Reset();
    m_particlePoints = nullptr;
}

// The base class writes its envelopes first, and its count is where this node's own continue, in
// the order listed.
int32_t ParticleGPUDotMatrixRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize, &m_particleAlpha, &m_visible, &m_dotGridSize, &m_depthBias, &m_textureAnimationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUDotMatrixRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                      Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !HasPreRenderJob(kReportFile, kMissingPreRenderLine))
        return;
    // m_shader is a public field that may be null at any submit, so the default is put back here
    // before the jobs go out.
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    if (!m_particleTexture)
        m_particleTexture = m_whiteTexture.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

// Null only when there is neither a user effect nor a built-in one; the draw methods test for
// that.
BaseShader* ParticleGPUDotMatrixRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

// Only the pointer is stored, with no reference taken, so the caller must keep the texture alive
// while it is set.
void ParticleGPUDotMatrixRenderNode::SetParticleTexture(D3D11::Texture* texture)
{
    m_particleTexture = texture ? texture : m_whiteTexture.Get();
}

// Animation counts only for a texture other than the shared white one. With it on, 4 across and 2
// down give 8 frames, and 4 across and 0 down give 4, since each side is held to at least 1.
int32_t ParticleGPUDotMatrixRenderNode::GetFrameCount() const
{
    const bool textured = m_particleTexture && m_particleTexture != m_whiteTexture.Get();
    if (!m_useTextureAnimation || !textured)
        return 1;
    return std::max(std::max(m_framesX, 1) * std::max(m_framesY, 1), 1);
}

float ParticleGPUDotMatrixRenderNode::DrawTimeDelta(float timeStep)
{
    // Written as a negated comparison so that a NaN step also takes the minimum. A step of 0
    // becomes 0.0033333, 0.016 passes unchanged and 0.5 becomes 0.1.
    if (!(timeStep >= kMinTimeDelta))
        return kMinTimeDelta;
    return std::min(timeStep, kMaxTimeDelta);
}

// The capture, dot grid and main passes all call this after selecting their technique, so a
// parameter added here reaches all three.
void ParticleGPUDotMatrixRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    // The sorter's buffer is passed whichever list is in use; DrawParticles sets SORTINDEXBUFFER
    // itself just before an indirect draw.
    BindSpriteBuffers(shader, state, m_depthSorter.GetSortedIndexBuffer());
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetFloat(shader, "DOTGRIDSIZE", m_dotGridSize.m_currentValue);
    BindTexture(shader, "PARTICLETEXTURE", m_particleTexture ? m_particleTexture : m_whiteTexture.Get());

    // The context's focus values: plane depth, focus range, in-focus range
    // and blur pixel size.
    const float focusRange = ctx.m_focusParameters[1];
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", ctx.m_focusParameters[0]);
    SetFloat(shader, "BLURFOCUSRANGE", focusRange);
    // A focus range of 0 gives an inverse of 0 instead of infinity; a range of 4 gives 0.25.
    SetFloat(shader, "BLURINVFOCUSRANGE", focusRange != 0.0f ? 1.0f / focusRange : 0.0f);
    SetFloat(shader, "BLURINFOCUSRANGE", ctx.m_focusParameters[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);
    SetFloat(shader, "TIMEDELTA", DrawTimeDelta(ctx.m_timeStep));
    SetFloat(shader, "ADDITIVEBLENDCOEFF", AdditiveBlendCoefficient(m_blendMode));

    // Held to at least 1 so that the frame scale below never divides by zero. A sheet of 4 by 2
    // gives a scale of (0.25, 0.5), whether or not animation is on.
    const int32_t framesX = std::max(m_framesX, 1);
    const int32_t framesY = std::max(m_framesY, 1);
    SetInt(shader, "PARTICLETEXTURENUMFRAMES", GetFrameCount());
    SetInt(shader, "RANDOMISETEXTUREFRAME", m_randomiseStartFrame ? 1 : 0);
    SetFloat(shader, "TEXTUREANIMATIONRATE", m_textureAnimationRate.m_currentValue);
    SetInt(shader, "TEXTURENUMFRAMESX", framesX);
    SetInt(shader, "TEXTURENUMFRAMESY", framesY);
    SetVector(shader, "TEXTUREFRAMESCALE", Core::Vector2(1.0f / float(framesX), 1.0f / float(framesY)));
}

// m_activeArguments is kept across frames. Its old count cannot reach a draw, because
// DrawParticles asks for the list as well.
void ParticleGPUDotMatrixRenderNode::ReleaseActiveList()
{
    m_activeList.Reset();
}

void ParticleGPUDotMatrixRenderNode::ReleaseDotTargets()
{
    m_dotColour.Reset();
    m_dotBrightness.Reset();
}

// Makes the list that both later draws read. In sorting mode a failed sort does not fall back to
// the capture: the grid then draws nothing and Render goes by slot.
void ParticleGPUDotMatrixRenderNode::SortOrCapture(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    // Cleared first, so that no early return leaves last frame's order marked as current.
    m_sortedThisFrame = false;
    if (m_sortParticles)
    {
        // Both results are needed: the index buffer feeds SORTINDEXBUFFER and the arguments drive
        // the indirect draw.
        m_sortedThisFrame = m_depthSorter.Sort(ctx, state, kSortFar, kSortNear) != nullptr &&
                            m_depthSorter.GetDrawArguments() != nullptr;
        return;
    }
    ReleaseActiveList();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || state.m_capacity == 0)
        return;
    // Sized for the full capacity, since every slot may be active at once.
    m_activeList = cache->LeaseStructuredBuffer(state.m_capacity, kIndexBytes, true, false);
    if (!m_activeList)
        return;
    // A buffer from the cache may still carry its last user's count, so the counter is zeroed
    // before the capture adds to it.
    m_activeList->ResetCounter();
    if (SelectTechnique(shader, "CaptureActiveParticles"))
    {
        BindParameters(ctx, shader, state);
        SetWritable(shader, "RWPARTICLEINDEXBUFFER", m_activeList);
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(state.m_capacity);
        SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
        ComputeProfileLabel label("CaptureActiveParticles");
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
        // Direct3D 11 does not let a buffer be bound for writing and reading at once, and
        // DrawParticles reads this one next.
        SetWritable(shader, "RWPARTICLEINDEXBUFFER", nullptr);
    }
    // Stored only once Create succeeds, so a non-null m_activeArguments is usable and a failed
    // creation is tried again next frame.
    if (!m_activeArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            m_activeArguments = arguments;
    }
    // Carries the captured count into the draw arguments, which must happen after the dispatch
    // that produces it.
    if (m_activeArguments)
        m_activeArguments->UpdateCountBuffer(m_activeList);
}

// Prefers the sort, then the active list. The first two conditions must match "listed" in Render,
// which picks its technique by them; otherwise the shader would expect a list that was not bound,
// or the reverse.
void ParticleGPUDotMatrixRenderNode::DrawParticles(RenderContext& ctx, BaseShader& shader, bool allowSlotOrder)
{
    if (m_sortedThisFrame)
    {
        SetReadable(shader, "SORTINDEXBUFFER", m_depthSorter.GetSortedIndexBuffer());
        (void)m_particlePoints->DrawIndirect(ctx, &shader, nullptr, m_depthSorter.GetDrawArguments());
    }
    else if (m_activeList && m_activeArguments)
    {
        SetReadable(shader, "SORTINDEXBUFFER", m_activeList);
        (void)m_particlePoints->DrawIndirect(ctx, &shader, nullptr, m_activeArguments.Get());
    }
    else if (allowSlotOrder)
    {
        (void)m_particlePoints->Draw(ctx, &shader);
    }
}

// Needs the list from SortOrCapture. Any early return before the targets are leased leaves them
// null, and Render then binds null textures in their place.
void ParticleGPUDotMatrixRenderNode::RenderDotGrid(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    RenderServices* services = ctx.Services();
    ReleaseDotTargets();
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t width = ctx.m_outputWidth;
    const uint32_t height = ctx.m_outputHeight;
    if (!cache || width == 0 || height == 0)
        return;
    m_dotBrightness = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R32_Float, 1);
    m_dotColour = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    // Both targets or neither: a single one is handed back, so that later code never sees half a
    // pair.
    if (!m_dotBrightness || !m_dotColour)
    {
        ReleaseDotTargets();
        return;
    }
    // Targets from the cache hold whatever their last user left; the grid
    // blends over an empty screen.
    m_dotColour->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_dotBrightness->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    D3D11::DepthStencil* sceneDepth =
        ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->GetDepthTarget(ctx) : nullptr;
    // Direct3D 11 needs depth and colour targets of equal size. A scene depth of another size is
    // dropped, and the grid is then drawn without it.
    if (sceneDepth && (sceneDepth->m_desc.width != width || sceneDepth->m_desc.height != height))
        sceneDepth = nullptr;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Colour is output 0 and brightness output 1, an order the pixel shader's outputs have to
    // follow.
    D3D11::RenderTarget* targets[2] = {m_dotColour, m_dotBrightness};
    if (!stack.Push(targets, 2, sceneDepth, false))
        return;
    // The device's viewport is what the snapping reads as the screen size:
    // the grid is laid over the output, not over the caller's viewport.
    const Platform::Gpu::Viewport outer = services->Device().m_viewport;
    services->Device().SetViewport(0, 0, width, height);
    if (SelectTechnique(shader, "RenderDotGrid"))
    {
        BindParameters(ctx, shader, state);
        BindBlend(shader, ctx.m_renderManager, m_blendMode);
        ComputeProfileLabel label("RenderDotGrid");
        // Slot order is refused here, so without a list nothing is splatted and both targets stay
        // at zero.
        DrawParticles(ctx, shader, false);
    }
    services->Device().m_viewport = outer;
    (void)stack.Pop();
}

void ParticleGPUDotMatrixRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    if (!m_particleState || !m_particleState->IsCreated())
        return;
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    BaseShader* shader = GetShader();
    if (!shader)
        return;
    const WorldMatrixScope world(ctx, m_particleState->m_worldMatrix);
    // The capacity, not the live count, which is known only on the GPU. The slot-order draw
    // therefore covers every slot, live or not.
    m_particlePoints->m_vertexCount = m_particleState->m_capacity;
    m_particlePoints->m_primitiveCount = m_particleState->m_capacity;
    SortOrCapture(ctx, *shader, *m_particleState);
    RenderDotGrid(ctx, *shader, *m_particleState);
}

void ParticleGPUDotMatrixRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    RenderServices* services = ctx.Services();
    // Handled ahead of the tests below, so the Visible check in this method does not apply to
    // shadows.
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    BaseShader* shader = GetShader();
    if (passId != kMainPass || !m_particleState || !shader || !m_particleState->m_positionLife)
        return;
    // The negated test also hides the node when the value is NaN; 0.0005 is hidden and 0.001 is
    // drawn.
    if (!(m_visible.m_currentValue >= kMinVisible))
        return;
    ParticleBufferSet& state = *m_particleState;
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    m_particlePoints->m_vertexCount = state.m_capacity;
    m_particlePoints->m_primitiveCount = state.m_capacity;

    // The scene depth is read by user effects, so the scene's target is
    // bound again with that depth read-only.
    D3D11::RenderTargetStack* stack = services ? &services->TargetStack() : nullptr;
    D3D11::Texture* depthView = nullptr;
    bool pushed = false;
    if (ctx.m_currentRenderLayer && stack && stack->GetTop())
    {
        D3D11::DepthStencil* depthTarget = ctx.m_currentRenderLayer->GetDepthTarget(ctx);
        depthView = ctx.m_currentRenderLayer->GetDepthTexture(ctx);
        // A copy: pushing may move the stack's entries.
        const D3D11::RenderTargetStackEntry top = *stack->GetTop();
        // The colour targets stay those already on top of the stack; only the way the depth is
        // bound changes.
        if (depthTarget && depthView)
            pushed = stack->Push(top.targets, top.count, depthTarget, true);
        // The depth may be read as a texture only while it is bound read-only. If the push did not
        // happen it may still be writable, so the shader gets null instead.
        if (!pushed)
            depthView = nullptr;
    }
    // Same conditions as in DrawParticles, so that the technique and the draw agree on whether an
    // index list is read.
    const bool listed = m_sortedThisFrame || (m_activeList && m_activeArguments);
    if (SelectTechnique(*shader, listed ? "RenderPointsSorted" : "RenderPoints"))
    {
        BindParameters(ctx, *shader, state);
        BindTexture(*shader, "DEPTHBUFFER", depthView);
        BindTarget(*shader, "DOTSIZEBUFFER", m_dotBrightness);
        BindTarget(*shader, "DOTCOLOURBUFFER", m_dotColour);
        BindBlend(*shader, ctx.m_renderManager, m_blendMode);
        ComputeProfileLabel label("RenderPoints");
        DrawParticles(ctx, *shader, true);
        // Unbound before the pop and before the next frame, when these textures become render or
        // depth targets again and must not still be bound as inputs.
        BindTexture(*shader, "DEPTHBUFFER", nullptr);
        BindTarget(*shader, "DOTSIZEBUFFER", nullptr);
        BindTarget(*shader, "DOTCOLOURBUFFER", nullptr);
    }
    if (pushed)
        stack->Pop();
}

void ParticleGPUDotMatrixRenderNode::PostRender(RenderContext&, RenderManager*)
{
    ReleaseActiveList();
    ReleaseDotTargets();
    // The sorter outlives the frame, so without this a later Render could draw from an outdated
    // order.
    m_sortedThisFrame = false;
}

// The flag goes together with the leases: a Render that comes before the next PostLightingRender
// then finds no list and draws by slot.
void ParticleGPUDotMatrixRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseActiveList();
    ReleaseDotTargets();
    m_sortedThisFrame = false;
}

} // namespace Halvenmark::Fwd
