/*
 * Decides when a texture generator must redraw its image, and supplies the passes that draw it.
 * Update and SubmitRenderJobs collect requests, call Generate when one is pending, and then queue
 * the viewport preview. Generate holds a leased target, sets the node's world matrix in the
 * context and calls the virtual Generate2D, from which a derived class can use Run2DPass. That
 * pass binds parameters, draws a quad and runs the child effects, which may swap the target in the
 * slot. Effects and the quad come from the render services and are shared between nodes, so
 * parameters are bound again for every pass.
 */
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "Base/LogMessage.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace GeneratorBaseDetail {

constexpr Platform::Gpu::Format kOutputFormat = Platform::Gpu::Format::R16G16B16A16_Float;
constexpr const char* kQuadKey = "BaseGeneratorNode/quad";

// Child effects and colour ramps must pass both tests: the node is switched on, and the given time
// lies inside its window.
bool IsUsableAt(const Core::BaseNode& node, float time)
{
    return node.m_enabled != 0 && Scenegraph::IsInWindowAt(node, time);
}

RenderServices* ServicesOf(const RenderContext* ctx)
{
    // The context's own services win; the current ones stand in when there is no context or it
    // carries none. The result can still be null, so callers test it.
    RenderServices* services = ctx ? ctx->Services() : nullptr;
    return services ? services : RenderServices::Current();
}

} // namespace GeneratorBaseDetail

void BaseGeneratorPreviewInViewportJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The job is reference counted and can outlive its generator, whose destructor nulls this
    // pointer; the job then does nothing.
    if (m_node)
        m_node->DrawPreview(ctx, renderManager);
}

BaseGeneratorNode::BaseGeneratorNode()
{
    m_colourRampInput.AddAllowedNodeType(kColourRampPrime);
    // The node holds a reference to the job while the job holds a plain pointer back, so the two
    // don't keep each other alive.
    m_previewJob = Core::MakeRefAdopted(new BaseGeneratorPreviewInViewportJob(this));
}

BaseGeneratorNode::~BaseGeneratorNode()
{
    m_outputTarget.Reset();
    m_quadGeometry.Reset();
    // The link is cut before the reference is dropped, so another holder of the job can't reach a
    // destroyed node through it.
    if (m_previewJob)
        m_previewJob->m_node = nullptr;
    m_previewJob = nullptr;
}

int32_t BaseGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    // The base class writes behind the entries added here, so it gets the advanced pointer and
    // only the capacity that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t BaseGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_active, &m_blendAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::Texture* BaseGeneratorNode::GetOutputTexture() const
{
    // A held target decides the answer even if its texture is null; the outside texture counts
    // only when there is no target.
    if (m_outputTarget)
        return m_outputTarget->m_texture.Get();
    return m_outputTexture;
}

void BaseGeneratorNode::ResetState()
{
    Scenegraph::Node::ResetState();
    // With no target held, the next Generate can't take its static-image shortcut and has to lease
    // and draw again.
    m_outputTarget.Reset();
}

// ---- Frame entry points -----------------------------------------------------

bool BaseGeneratorNode::GatherRequests(bool exporters)
{
    // Children are scanned before the node's own active flag is tested, so a request made while
    // the generator is off is remembered in m_requested and served once it is on.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (auto* video = AsKind<VideoProcessingBaseNode>(child); video && video->IsOutputNeeded())
            m_requested = true;
        else if (exporters && AsKind<ExportVideoPostProcessNode>(child))
            m_requested = true;
    }
    if (!HasActiveFlag())
        return false;
    if (m_previewInViewport || m_previewAlpha)
        m_requested = true;
    return true;
}

void BaseGeneratorNode::QueuePreview(Scenegraph::BaseRenderManager* rm)
{
    // The output must already exist, so this runs after Generate; a preview flag without a target
    // queues nothing.
    if (!(m_previewInViewport || m_previewAlpha) || !m_outputTarget || !m_outputTarget->m_texture || !rm ||
        !m_previewJob)
        return;
    if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(kPreviewPass))
        pass->AddPostJob(m_previewJob.Get());
}

void BaseGeneratorNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Envelopes are evaluated before any early return, because the passes read the current values
    // of "Active" and "Blend Amount".
    Evaluate(nullptr, ctx);
    if (!GatherRequests(true))
        return;
    // The window test follows the gathering of requests, so one that arrives outside the node's
    // time window still counts when the window opens.
    if (!Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        return;
    if (m_requested && ctx.m_renderCoreContext)
        Generate(static_cast<RenderContext&>(ctx));
    QueuePreview(rm);
}

void BaseGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Exporters raise no request on this path, but one they raised in Update still holds, as
    // m_requested stays set. Envelopes are not evaluated here, so the passes use the values they
    // already have.
    if (!GatherRequests(false))
        return;
    if (m_requested && ctx.m_renderCoreContext)
        Generate(static_cast<RenderContext&>(ctx));
    QueuePreview(rm);
}

// ---- Generation ---------------------------------------------------------------

bool BaseGeneratorNode::NeedsRegenerate() const
{
    // m_wasActive keeps the active flag seen by the last generation that got past the static-image
    // shortcut. It starts false, so a node that is on counts as changed the first time.
    if (m_settingsChanged || m_wasActive != HasActiveFlag())
        return true;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(child); video && video->NeedsUpdate())
            return true;
        if (auto* effect = AsKind<BasePostProcessNode>(child); effect && effect->m_changed)
            return true;
    }
    return false;
}

void BaseGeneratorNode::ClearChangedFlags()
{
    // Runs after a finished generation; if the flags stayed set, NeedsRegenerate would keep
    // answering true and a static image would be redrawn on every call.
    m_settingsChanged = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (auto* video = AsKind<VideoProcessingBaseNode>(child))
            video->ClearChangedFlags();
        else if (auto* effect = AsKind<BasePostProcessNode>(child))
            effect->m_changed = false;
    }
}

void BaseGeneratorNode::Generate(RenderContext& ctx)
{
    const uint32_t width = uint32_t(ClampSide(m_width));
    const uint32_t height = uint32_t(ClampSide(m_height));
    // The clamped sizes are compared, so a requested width of 2 becomes 4 and matches an existing
    // target 4 wide. A real size change drops the lease here, which also rules out the static
    // shortcut below.
    if (m_outputTarget && (m_outputTarget->m_desc.width != width || m_outputTarget->m_desc.height != height))
        m_outputTarget.Reset();
    const bool changed = NeedsRegenerate();
    // An image is kept only if a target is held, the node is marked static and nothing changed; a
    // generator that isn't static redraws on every call.
    if (m_outputTarget && m_staticImage != 0 && !changed)
    {
        m_generatedThisFrame = false;
        return;
    }
    m_wasActive = HasActiveFlag();
    // Stays false on the failure path below. The changed flags stay set there too, so the pending
    // change is not lost.
    m_generatedThisFrame = false;
    RenderServices* services = GeneratorBaseDetail::ServicesOf(&ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_outputTarget && cache)
        m_outputTarget = cache->LeaseRenderTarget(width, height, GeneratorBaseDetail::kOutputFormat, 1);
    if (!m_outputTarget)
    {
        // Reported once until a target comes again; every frame tries anew.
        if (!m_warnedNoTarget)
            HM_WARNING() << "Texture generator: no " << width << " x " << height << " output target";
        m_warnedNoTarget = true;
        return;
    }
    m_warnedNoTarget = false;
    // Cleared to transparent black, so a pass that stops before drawing leaves an empty image, not
    // the previous one.
    m_outputTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    // The context is shared with the caller, so its world matrix is saved here and put back after
    // Generate2D. UpdateWorldMatrices follows each assignment to keep the values derived from it
    // in step.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // A plain pointer copy goes out by reference, so that a replacement made by a child effect
    // shows up as a difference from the lease.
    D3D11::RenderTarget* slot = m_outputTarget.Get();
    Generate2D(ctx, slot);
    if (slot != m_outputTarget.Get())
    {
        // A child effect put its result in the slot and gave the old target
        // back itself: the result, locked in the cache, is the output now.
        (void)m_outputTarget.Detach();
        // The new lease takes over the lock that came with the result. If the slot came back null,
        // the output stays empty and the next Generate leases a fresh target.
        if (slot && cache)
            m_outputTarget = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, slot);
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    ClearChangedFlags();
    m_generatedThisFrame = true;
}

void BaseGeneratorNode::ApplyChildEffects(D3D11::RenderTarget*& target, RenderContext& ctx)
{
    if (!target)
        return;
    // Render takes the target by reference and may replace or null it, so the loop tests it again
    // on each round. Post-process children run before all video children, whatever their order in
    // the child list.
    for (int32_t i = 0; i < GetNumChildren() && target; ++i)
    {
        auto* effect = AsKind<BasePostProcessNode>(GetChild(i));
        if (effect && GeneratorBaseDetail::IsUsableAt(*effect, ctx.m_sceneTime))
            effect->Render(target, ctx);
    }
    RenderServices* services = GeneratorBaseDetail::ServicesOf(&ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    for (int32_t i = 0; i < GetNumChildren() && target; ++i)
    {
        auto* video = AsKind<VideoProcessingBaseNode>(GetChild(i));
        if (!video || !GeneratorBaseDetail::IsUsableAt(*video, ctx.m_sceneTime))
            continue;
        // Both results start null, so entries the child leaves untouched are skipped below. A
        // result equal to the target is skipped as well, because its lock belongs to the holder of
        // the target.
        D3D11::RenderTarget* results[2] = {};
        video->Update(ctx, results[0], results[1], target->m_texture.Get(), 0);
        // The child hands over the locks on its results; the leases give
        // them back at once, as nothing here reads them.
        for (D3D11::RenderTarget* result : results)
            if (result && result != target && cache)
                (void)D3D11::RenderTargetLease(*cache, cache->m_renderTargets, result);
    }
}

// ---- Parameters -----------------------------------------------------------------

ColourRampNode* BaseGeneratorNode::FindColourRamp(const RenderContext& ctx) const
{
    // Links are tried in input order and the first usable ramp wins; a disabled ramp or one
    // outside its window is passed over.
    for (int32_t i = 0; i < m_colourRampInput.GetNumNodes(); ++i)
    {
        auto* ramp = AsKind<ColourRampNode>(m_colourRampInput.GetNode(i));
        if (ramp && GeneratorBaseDetail::IsUsableAt(*ramp, ctx.m_sceneTime))
            return ramp;
    }
    return nullptr;
}

void BaseGeneratorNode::SetBaseShaderParams(RenderContext& ctx, BaseShader* effect)
{
    if (!effect)
        return;
    effect->SetParam("BASECOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    // Stays null without a usable ramp. The flag and the texture are then still bound, as 0 and
    // null, so a ramp bound earlier by another node sharing the effect doesn't linger.
    D3D11::Texture* rampTexture = nullptr;
    if (ColourRampNode* ramp = FindColourRamp(ctx))
    {
        ramp->UpdateRampTextures();
        rampTexture = ramp->m_rampTexture.Get();
    }
    effect->SetIntParam("USECOLOURRAMP", rampTexture ? 1 : 0);
    effect->SetTextureParam("COLOURRAMPTEXTURE", &rampTexture);
    if (ctx.m_renderManager)
        effect->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(kBlendTable, BlendStateIndex(m_blendMode)));
    // The two flags use the unclamped mode, while the blend state uses the clamped index: mode 15
    // picks state 11 and sets the alpha flag to 1.
    effect->SetIntParam("BLENDMODEUSESALPHA", BlendModeUsesAlpha(m_blendMode));
    effect->SetIntParam("BLENDMODEMLTIPLY", BlendModeMultiplies(m_blendMode));
}

void BaseGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    // m_currentShader must be filled first, which the passes do through TakeCurrentShader; with a
    // null shader nothing is bound.
    SetBaseShaderParams(ctx, m_currentShader);
}

void BaseGeneratorNode::SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target)
{
    const Core::Vector3 aspect =
        target ? NoiseAspect2D(target->m_desc.width, target->m_desc.height) : Core::Vector3(1.0f, 1.0f, 1.0f);
    effect.SetParam("NOISEASPECT", aspect);
}

void BaseGeneratorNode::SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume)
{
    const auto& desc = volume.m_desc;
    effect.SetParam("INVGRIDSIZE", InvGridSize(desc.width, desc.height, desc.depth));
    effect.SetParam("NOISEASPECT", NoiseAspect3D(desc.width, desc.height, desc.depth));
}

int32_t BaseGeneratorNode::ClampSide(int32_t side)
{
    // Zero and negative sizes become 4, so Generate can convert the result to unsigned without
    // wrapping; 10000 becomes 8192.
    return std::clamp(side, kMinSide, kMaxSide);
}

int32_t BaseGeneratorNode::BlendStateIndex(int32_t blendMode)
{
    // Keeps the table index within 0 to 11: -1 gives 0 and 20 gives 11.
    return std::clamp(blendMode, 0, kLastBlendState);
}

int32_t BaseGeneratorNode::BlendModeUsesAlpha(int32_t blendMode)
{
    // Modes 0 and 4 to 8 give 0. Everything else gives 1, including negative numbers and those
    // above the last blend state.
    switch (blendMode)
    {
    case 0:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return 0;
    default: return 1;
    }
}

Core::Vector3 BaseGeneratorNode::NoiseAspect2D(uint32_t width, uint32_t height)
{
    // The longer side stays 1 and the shorter becomes a fraction of it: 256 x 512 gives (0.5, 1,
    // 1) and 512 x 256 gives (1, 0.5, 1). The strict comparisons mean the divisor is never zero.
    if (width < height)
        return Core::Vector3(float(width) / float(height), 1.0f, 1.0f);
    if (height < width)
        return Core::Vector3(1.0f, float(height) / float(width), 1.0f);
    return Core::Vector3(1.0f, 1.0f, 1.0f);
}

Core::Vector3 BaseGeneratorNode::NoiseAspect3D(uint32_t width, uint32_t height, uint32_t depth)
{
    // A zero side counts as 1, which keeps the divisions below finite.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u)), d = float(std::max(depth, 1u));
    // Depth is the divisor only when it is strictly the largest: 64 x 32 x 128 gives (0.5, 0.25,
    // 1). Otherwise the larger of width and height divides, so 32 x 64 x 16 gives (0.5, 1, 0.25).
    // When depth ties with the largest side, its component still comes out as 1.
    if (d > w && d > h)
        return Core::Vector3(w / d, h / d, 1.0f);
    if (w < h)
        return Core::Vector3(w / h, 1.0f, d / h);
    return Core::Vector3(1.0f, h / w, d / w);
}

Core::Vector3 BaseGeneratorNode::InvGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    // The size of one cell when the volume spans 0 to 1: a depth of 32 gives 0.03125. Zero sides
    // count as 1.
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

Core::Matrix BaseGeneratorNode::GetGeneratorTransform() const
{
    const Scenegraph::BaseNode* parent = GetParent(0);
    if (!parent)
        return m_worldMatrix;
    Core::Matrix inverseParent;
    Core::MatrixInverse(inverseParent, nullptr, parent->m_worldMatrix);
    Core::Matrix out;
    // If the world matrix is local times parent, multiplying by the parent's inverse on the right
    // cancels the parent and leaves the local part. The order of the factors matters.
    Core::MatrixMultiply(out, m_worldMatrix, inverseParent);
    return out;
}

double BaseGeneratorNode::GetGeneratorTime(const RenderContext& ctx) const
{
    // Any mode other than kRunning follows the context's time.
    return m_updateTimeMode == kRunning ? m_generationTime : double(ctx.m_time);
}

// ---- Passes -----------------------------------------------------------------------

SharedRef<BaseShader> BaseGeneratorNode::TakeClassEffect(const RenderContext* ctx, const char* key,
                                                         const uint8_t* blob, size_t size)
{
    RenderServices* services = GeneratorBaseDetail::ServicesOf(ctx);
    if (!services)
        return {};
    // The lambda returns an effect object even when loading fails, so the caller holds a non-null
    // effect without techniques and the passes stop at their technique test.
    return services->Shared<BaseShader>(key, [blob, size] {
        auto* shader = new BaseShader;
        // An effect that fails to load has no techniques, so its passes
        // draw nothing.
        (void)D3D11::CreateBuiltInEffect(*shader, blob, size);
        return shader;
    });
}

BaseShader* BaseGeneratorNode::EnsureClassEffect(SharedRef<BaseShader>& slot, const RenderContext* ctx,
                                                 const char* key, const uint8_t* blob, size_t size)
{
    // An empty result, as when there are no services, leaves the slot empty, and the next call
    // tries again.
    if (!slot)
        slot = TakeClassEffect(ctx, key, blob, size);
    return slot.Get();
}

float BaseGeneratorNode::GetClampedBlendAmount() const
{
    return std::clamp(m_blendAmount.m_currentValue, 0.0f, 1.0f);
}

BaseShader* BaseGeneratorNode::TakeCurrentShader(BaseShader* ownEffect)
{
    // A shader set beforehand takes precedence over the class effect. A null ownEffect leaves the
    // member empty for a later pass to fill.
    if (!m_currentShader)
        m_currentShader = ownEffect;
    return m_currentShader;
}

void BaseGeneratorNode::AdvanceGenerationTime(const RenderContext& ctx)
{
    m_generationTime += double(ctx.m_timeStep);
}

BaseGeometry* BaseGeneratorNode::GetQuadGeometry()
{
    // This takes no context, so only the current services are asked; without them the member stays
    // empty and a later call tries again.
    if (!m_quadGeometry)
    {
        if (RenderServices* services = RenderServices::Current())
            m_quadGeometry = services->Shared<BaseGeometry>(GeneratorBaseDetail::kQuadKey,
                                                            [] { return CreateQuadGeometry(false, false, false); });
    }
    return m_quadGeometry.Get();
}

bool BaseGeneratorNode::DrawQuadInto(RenderContext& ctx, BaseShader& effect, D3D11::RenderTarget* target)
{
    RenderServices* services = GeneratorBaseDetail::ServicesOf(&ctx);
    BaseGeometry* quad = GetQuadGeometry();
    if (!services || !quad || !target)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // A failed push returns without a pop. After a successful one the pop runs whether or not the
    // quad drew, which keeps the stack balanced.
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    const bool drawn = quad->Draw(ctx, &effect);
    (void)stack.Pop();
    return drawn;
}

bool BaseGeneratorNode::DrawQuadIntoVolume(RenderContext& ctx, BaseShader& effect, D3D11::VolumeTexture& volume)
{
    RenderServices* services = GeneratorBaseDetail::ServicesOf(&ctx);
    BaseGeometry* quad = GetQuadGeometry();
    if (!services || !quad || !volume.m_renderTarget || volume.m_desc.depth == 0)
        return false;
    D3D11::RenderTarget* const targets[1] = {volume.m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    // The viewport covers one whole slice and is set after the push, on the target just made
    // current.
    Platform::Gpu::Viewport viewport;
    viewport.width = float(volume.m_desc.width);
    viewport.height = float(volume.m_desc.height);
    (void)stack.SetViewport(viewport);
    // One instance is drawn per slice, so a volume 32 deep takes 32; a depth of zero was turned
    // away above.
    const bool drawn = quad->DrawInstanced(ctx, &effect, nullptr, volume.m_desc.depth);
    (void)stack.Pop();
    return drawn;
}

bool BaseGeneratorNode::Run2DPass(RenderContext& ctx, D3D11::RenderTarget*& target, BaseShader* ownEffect,
                                  const GeneratorPass& pass)
{
    BaseShader* effect = TakeCurrentShader(ownEffect);
    // Time advances before the tests, so a running generator's clock keeps moving while "Active"
    // is too low to draw.
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !target)
        return false;
    // Looked up before the context is touched, so the early returns have nothing to restore.
    D3D11::ShaderTechnique* technique = effect->GetTechniqueByName(pass.technique);
    if (!technique)
        return false;
    // Lives until the method returns, so the label spans the child effects as well as the quad.
    const ComputeProfileLabel label(pass.label, this);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    effect->SetTechnique(technique);
    SetShaderParams(ctx);
    ctx.m_worldMatrix = GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    // Comes after SetShaderParams, so a per-target value overrides one of the same name bound
    // there.
    SetTargetParams2D(*effect, target);
    const bool drawn = DrawQuadInto(ctx, *effect, target);
    if (drawn)
        ++m_passesDrawn;
    // Runs even if the quad failed to draw, and with the generator's transform still in the
    // context. The return value reports the quad alone.
    ApplyChildEffects(target, ctx);
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    return drawn;
}

bool BaseGeneratorNode::Run3DPass(RenderContext& ctx, D3D11::VolumeTexture*& volume, BaseShader* ownEffect,
                                  const GeneratorPass& pass)
{
    // Must come before SetShaderParams, which binds to m_currentShader rather than to this local
    // pointer.
    BaseShader* effect = TakeCurrentShader(ownEffect);
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !volume)
        return false;
    D3D11::ShaderTechnique* technique = effect->GetTechniqueByName(pass.technique);
    if (!technique)
        return false;
    const ComputeProfileLabel label(pass.label, this);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    effect->SetTechnique(technique);
    SetShaderParams(ctx);
    ctx.m_worldMatrix = GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    SetVolumeParams3D(*effect, *volume);
    const bool drawn = DrawQuadIntoVolume(ctx, *effect, *volume);
    if (drawn)
        ++m_passesDrawn;
    // Nothing returns between the change of the matrix and this point, so the caller's matrix
    // always comes back, drawn or not.
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    return drawn;
}

// ---- Preview ----------------------------------------------------------------------

void BaseGeneratorNode::DrawPreview(RenderContext& ctx, RenderManager* /*argument*/)
{
    // Reads the node's own target only; a texture handed in through m_outputTexture is not
    // previewed.
    D3D11::Texture* texture = m_outputTarget ? m_outputTarget->m_texture.Get() : nullptr;
    if (!texture)
        return;
    // Alpha wins when both preview flags are set.
    if (m_previewAlpha)
        m_visionUtils.CopyAlphaToScreen(texture, ctx);
    else
        m_visionUtils.CopyToScreen(texture, ctx);
}

} // namespace Halvenmark::Fwd
