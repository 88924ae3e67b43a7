/*
 * Draws a linear or radial gradient between two colours, with optional colour ramps, along one of
 * two routes. For object shading, SubmitRenderJobs queues a job before the transparent pass, and
 * its Execute leads to ApplyGradient, which draws over the full screen and replaces the layer's
 * composition buffer. For the quad and background modes it adds a quad element instead, whose
 * callback leads to RenderQuad. Both routes meet in BindGradientParameters, which sets the values
 * and picks the ramps from the context's time. It has to run before each draw because other users
 * of the effect may have left their values there.
 */
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/LogMessage.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGradient2DShader;
extern const size_t kGradient2DShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// The geometry keys are shared by the nodes of this class, so they draw with one quad and one
// triangle between them.
constexpr const char* kGradient2DShaderKey = "Gradient2DNode/builtInShader";
constexpr const char* kGradient2DQuadKey = "Gradient2DNode/sharedQuad";
constexpr const char* kGradient2DTriangleKey = "Gradient2DNode/fullScreenTriangle";
// Object nodes.
constexpr uint32_t kGradient2DAffectedType = 211;
// The effect has no techniques specialised for a layer's facts: its
// general ones test them per pixel.
constexpr int32_t kGradient2DGeneralTechnique = -1;

// The colour ramp of a link when it is one and its active flag is set.
ColourRampNode* EnabledRamp(Core::BaseNode* node)
{
    if (!node || !node->IsAKindOf(ColourRampNode::m_nodeTypeId) || node->m_enabled == 0)
        return nullptr;
    return dynamic_cast<ColourRampNode*>(node);
}

} // namespace

void Gradient2DPostOperation::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The destructor of the node clears this pointer, so a job still queued after its node has
    // gone ends here with a message.
    if (!m_postProcess)
    {
        Core::LogMessage(Core::Assert, "Gradient2DNode", __LINE__, "m_postProcess").Stream()
            << "a Gradient 2D job has no node to run";
        return;
    }
    m_postProcess->ApplyGradient(ctx, renderManager);
}

// The node owns the job and the job points back at the node, so the destructor has to cut that
// link.
Gradient2DNode::Gradient2DNode() : m_job(Core::MakeRefAdopted(new Gradient2DPostOperation(this)))
{
    m_colourRamps.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
    m_affectedObjects.AddAllowedNodeType(kGradient2DAffectedType);
}

Gradient2DNode::~Gradient2DNode()
{
    // The context may still have this geometry bound. A node that never took any leaves the
    // context's bindings alone.
    if (m_fullScreenTriangle || m_quad)
        BaseGeometry::UnbindAll();
    m_fullScreenTriangle.Reset();
    m_quad.Reset();
    m_builtInShader.Reset();
    m_whiteTexel.Reset();
    // A render pass may hold the job longer than the node lives. Without this, its Execute would
    // call into a destroyed node.
    if (m_job)
        m_job->m_postProcess = nullptr;
    m_job = nullptr;
}

BaseShader* Gradient2DNode::GetEffect()
{
    // A shader already set on the node goes before the built-in one, which is taken on first need
    // and asked for again if that failed.
    if (m_shader)
        return m_shader;
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kGradient2DShaderKey,
                                                               EmbeddedEffectBlob::kGradient2DShader,
                                                               EmbeddedEffectBlob::kGradient2DShaderSize);
    return m_builtInShader.Get();
}

void Gradient2DNode::TakeSharedObjects(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    // Nothing is taken without services, so callers test m_quad afterwards.
    if (!services)
        return;
    if (!m_quad)
        m_quad = services->Shared<BaseGeometry>(kGradient2DQuadKey,
                                                [] { return CreateQuadGeometry(false, false, false); });
    if (!m_fullScreenTriangle)
        m_fullScreenTriangle = services->Shared<BaseGeometry>(kGradient2DTriangleKey, [] {
            return CreateFullScreenTriangleGeometry();
        });
    if (!m_whiteTexel)
        m_whiteTexel = services->WhiteTexture();
}

float Gradient2DNode::InnerRangeParameter() const
{
    return std::max(m_innerRange.m_currentValue, 0.0f);
}

float Gradient2DNode::OuterRangeParameter() const
{
    // For an inner range of 0 or more, the outer one ends at least kMinimumRamp beyond it, so the
    // ramp keeps a width: inner 0.5 with outer 0.2 gives 0.5 + kMinimumRamp. The result is never
    // below 0.
    return std::max(m_outerRange.m_currentValue, std::max(m_innerRange.m_currentValue + kMinimumRamp, 0.0f));
}

float Gradient2DNode::FalloffParameter() const
{
    // Written as a comparison, this also turns a NaN into the minimum, since NaN is not greater
    // than anything.
    return m_falloffPower.m_currentValue > kMinimumFalloff ? m_falloffPower.m_currentValue : kMinimumFalloff;
}

// ---- Submission ---------------------------------------------------------------------

void Gradient2DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneContext, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || m_visible == 0 || !GetEffect())
        return;
    if (m_applyMode == kApplyObjectShading)
    {
        // Object shading works on the layer's finished buffers, so it adds a job to the pass and
        // no quad to the scene.
        RenderPass* transparent = renderManager->FindRenderPass(RenderPassId::kTransparent);
        if (transparent && m_job)
        {
            m_job->m_order = kObjectShadingOrder;
            transparent->AddPreJob(m_job.Get());
        }
        return;
    }
    if (m_applyMode == kApplyNone || m_applyMode == kApplyNothing)
        return;
    if (!sceneContext.m_renderCoreContext)
        return;
    // The cast is unchecked: callers have to pass the context type that belongs to this render
    // manager.
    auto& ctx = static_cast<RenderContext&>(sceneContext);
    TakeSharedObjects(ctx);
    if (!m_quad)
        return;
    // The node's matrix goes into the context first, because the element is added from that
    // context.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quad.Get(), GetEffect());
    if (!element)
        return;
    const bool background = m_applyMode == kApplyBackground || m_applyMode == kApplyBackgroundTransformed;
    element->m_node = this;
    // The callback receives an untyped pointer and casts it straight to Gradient2DNode, so a
    // pointer of exactly this type has to be stored.
    element->m_callbackData = this;
    element->m_callback = &Gradient2DNode::RenderElementCallback;
    element->m_sortLayer = background ? kBackgroundSortLayer : 0.0f;
    element->m_castsShadows = 0;
    // A background covers the viewport whatever the node's place: its
    // bounds in the world say nothing about where it shows.
    if (background)
        element->m_frustumTest = 0;
}

bool Gradient2DNode::RenderElementCallback(void* node, EffectRenderElement*, RenderContext& ctx,
                                           RenderManager* renderManager, int32_t passKind, BaseShader*)
{
    // Transparent elements are asked into the shadow, depth and G-buffer
    // passes too; the gradient only ever shows in the transparent one.
    if (node && passKind == ElementPass::kTransparent)
        static_cast<Gradient2DNode*>(node)->RenderQuad(ctx, renderManager);
    return false;
}

// ---- Parameters ---------------------------------------------------------------------

void Gradient2DNode::BindDefaultGradientParameters(BaseShader* effect)
{
    if (!effect)
        return;
    // A plain linear gradient from black to white over 0 to 1, without distortion. Ranges and
    // falloff are set under two sets of names, with and without the GRADIENT prefix, here and in
    // BindGradientParameters, so a change to one set belongs in the other too.
    effect->SetFloatParam("GRADIENTINNERRANGE", 0.0f);
    effect->SetFloatParam("GRADIENTOUTERRANGE", 1.0f);
    effect->SetFloatParam("GRADIENTFALLOFFPOWER", 1.0f);
    effect->SetParam("GRADIENTCOLOUR0", Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    effect->SetParam("GRADIENTCOLOUR1", Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    effect->SetMatrixBySemantic("GRADIENTTRANSFORM", Core::Matrix());
    effect->SetIntParam("GRADIENTISLINEAR", 1);
    effect->SetFloatParam("GRADIENTALPHA", 1.0f);
    effect->SetFloatParam("DISTORTIONAMOUNT", 0.0f);
    effect->SetFloatParam("DISTORTIONSCALE", 5.0f);
    effect->SetFloatParam("INNERRANGE", 0.0f);
    effect->SetFloatParam("OUTERRANGE", 1.0f);
    effect->SetFloatParam("FALLOFFPOWER", 1.0f);
}

Gradient2DNode::RampChoice Gradient2DNode::ChooseRamps(const RenderContext& ctx)
{
    return m_transitionMode == kTimedFade ? ChooseFadingRamps(ctx) : ChooseSwitchedRamp(ctx);
}

Gradient2DNode::RampChoice Gradient2DNode::ChooseFadingRamps(const RenderContext& ctx)
{
    RampChoice choice;
    const int32_t links = m_colourRamps.GetNumNodes();
    uint32_t count = 0;
    // Only enabled ramps are counted: a disabled link takes up no period, and the count is the
    // divisor for the indices below.
    for (int32_t i = 0; i < links; ++i)
        count += EnabledRamp(m_colourRamps.GetNode(i)) ? 1u : 0u;
    if (count == 0)
        return choice;
    // The lower bound keeps the divisions by the period away from zero.
    const float period = std::max(m_transitionTime.m_currentValue, kMinimumTransitionTime);
    // Time measured in periods: time 7 with a period of 2 gives x = 3.5 and k = 3. With two
    // enabled ramps the current one is then 3 % 2 = 1 and the next one 4 % 2 = 0.
    const float x = ctx.m_time / period;
    // Times before the start count from the first period.
    const uint32_t k = x > 0.0f ? static_cast<uint32_t>(x) : 0u;
    // A blend longer than the period counts as the whole period, a negative one as a switch.
    const float blend = std::clamp(m_transitionBlendDuration.m_currentValue / period, 0.0f, 1.0f);
    // -1 at the start of the period, 1 at its end: the fade is centred on
    // its middle and lasts the blend's share of it.
    const float phase = (x - static_cast<float>(k)) * 2.0f - 1.0f;
    // A blend of 0 is a switch at the middle of the period.
    const float step = blend > 0.0f ? phase / blend : (phase > 0.0f ? 1.0f : (phase < 0.0f ? -1.0f : 0.0f));
    // With a period of 2 and a blend duration of 0.5, blend is 0.25. At time 7.2 x is 3.6, phase
    // 0.2 and step 0.8, which gives 0.9. The fade runs from time 6.75 to 7.25, half a unit as
    // asked. A period ends fully on the next ramp, and the following period starts with that ramp
    // as its current one at 0, so nothing jumps at the border.
    choice.m_interpolate = std::clamp(step, -1.0f, 1.0f) * 0.5f + 0.5f;
    const uint32_t current = k % count;
    const uint32_t next = (k + 1u) % count;
    uint32_t j = 0;
    for (int32_t i = 0; i < links; ++i)
    {
        ColourRampNode* ramp = EnabledRamp(m_colourRamps.GetNode(i));
        if (!ramp)
            continue;
        // Brings the ramp's texture up to date before the pointer is read. This runs for each
        // enabled ramp, not just the two in use.
        ramp->UpdateRampTextures();
        if (j == current)
            choice.m_current = ramp->m_rampTexture.Get();
        // Not an else: with a single enabled ramp both indices are 0 and it fills both places.
        if (j == next)
            choice.m_next = ramp->m_rampTexture.Get();
        ++j;
    }
    return choice;
}

Gradient2DNode::RampChoice Gradient2DNode::ChooseSwitchedRamp(const RenderContext& ctx)
{
    RampChoice choice;
    for (int32_t i = 0; i < m_colourRamps.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_colourRamps.GetNode(i);
        // The first enabled ramp whose time window holds the base time wins, so link order decides
        // where windows overlap. A disabled ramp inside its window does not end the search. The
        // fading mode goes by m_time and ignores these windows.
        if (!node || !Scenegraph::IsInWindowAt(*node, ctx.m_baseTime))
            continue;
        if (ColourRampNode* ramp = EnabledRamp(node))
        {
            choice.m_current = ramp->m_rampTexture.Get();
            break;
        }
    }
    return choice;
}

void Gradient2DNode::BindRamps(BaseShader& effect, const RampChoice& ramps)
{
    // A missing ramp is still set, as null and with an amount of 0, so that a texture from an
    // earlier use of the effect does not stay bound.
    D3D11::Texture* current = ramps.m_current;
    D3D11::Texture* next = ramps.m_next;
    effect.SetTextureParam("COLOURRAMPTEXTURE", &current);
    effect.SetTextureParam("COLOURRAMPNEXTTEXTURE", &next);
    effect.SetFloatParam("RAMPTEXTUREAMOUNT", current ? 1.0f : 0.0f);
    effect.SetFloatParam("RAMPTEXTUREINTERPOLATEAMOUNT", ramps.m_interpolate);
}

void Gradient2DNode::BindGradientParameters(BaseShader* effect, RenderContext* ctx)
{
    if (!effect || !ctx)
        return;
    // The effect passed in need not be the node's own. When the two differ, both receive values
    // below.
    BaseShader* own = GetEffect();
    if (!m_shader)
        m_shader = own;
    Core::Matrix toNode;
    // The inverse takes world positions into the node's space, where the gradient is laid out.
    Core::MatrixInverse(toNode, nullptr, m_worldMatrix);
    const float inner = InnerRangeParameter();
    const float outer = OuterRangeParameter();
    const float power = FalloffParameter();

    effect->SetFloatParam("GRADIENTINNERRANGE", inner);
    effect->SetFloatParam("GRADIENTOUTERRANGE", outer);
    effect->SetFloatParam("GRADIENTFALLOFFPOWER", power);
    effect->SetParam("GRADIENTCOLOUR0", m_colour0);
    effect->SetParam("GRADIENTCOLOUR1", m_colour1);
    effect->SetMatrixBySemantic("GRADIENTTRANSFORM", toNode);
    // Just the transformed background lets the node's placement move the grid; the other modes
    // pass a default matrix.
    effect->SetMatrixBySemantic("GRIDTRANSFORM",
                                m_applyMode == kApplyBackgroundTransformed ? toNode : Core::Matrix());
    // Mode 0 is linear and any other value radial, the same test by which the draw methods choose
    // their technique.
    effect->SetIntParam("GRADIENTISLINEAR", m_mode == 0 ? 1 : 0);
    effect->SetFloatParam("GRADIENTALPHA", m_alpha.m_currentValue);
    effect->SetFloatParam("DISTORTIONAMOUNT", m_distortionAmount.m_currentValue);
    effect->SetFloatParam("DISTORTIONSCALE", m_distortionScale.m_currentValue);
    effect->SetFloatParam("INNERRANGE", inner);
    effect->SetFloatParam("OUTERRANGE", outer);
    effect->SetFloatParam("FALLOFFPOWER", power);

    // The node's own effect gets a shorter list: ranges, falloff, colours and distortion, but
    // neither the transforms nor the alpha.
    if (own && own != effect)
    {
        own->SetFloatParam("INNERRANGE", inner);
        own->SetFloatParam("OUTERRANGE", outer);
        own->SetFloatParam("FALLOFFPOWER", power);
        own->SetParam("GRADIENTCOLOUR0", m_colour0);
        own->SetParam("GRADIENTCOLOUR1", m_colour1);
        own->SetFloatParam("DISTORTIONAMOUNT", m_distortionAmount.m_currentValue);
        own->SetFloatParam("DISTORTIONSCALE", m_distortionScale.m_currentValue);
    }

    // Chosen once for both effects, so they show the same pair and the ramp textures are not
    // updated twice.
    const RampChoice ramps = ChooseRamps(*ctx);
    if (own && own != effect)
        BindRamps(*own, ramps);
    BindRamps(*effect, ramps);
}

// ---- Drawing ------------------------------------------------------------------------

void Gradient2DNode::RenderQuad(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* const shader = GetEffect();
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    TakeSharedObjects(ctx);
    if (!m_quad)
        return;
    BindGradientParameters(shader, &ctx);
    // World, view and projection are multiplied in that order, for row vectors. The backgrounds
    // leave the camera out, so their quad keeps its place on the screen.
    const Core::Matrix place =
        m_applyMode == kApplyQuad ? m_worldMatrix * ctx.m_view * ctx.m_projection : Core::Matrix();
    shader->SetMatrixBySemantic("GRADIENTRENDERTRANSFORM", place);
    const bool background = m_applyMode == kApplyBackground || m_applyMode == kApplyBackgroundTransformed;
    shader->SetFloatParam("GRADIENTDEPTH", background ? kBackgroundDepth : 0.0f);
    // The quad techniques multiply by "COLOURBUFFER", which nothing of this
    // mode fills: a white texel keeps the gradient as it is, instead of
    // whatever image the last user of the effect left there.
    BindOverlaySampleTexture(*shader, "COLOURBUFFER", m_whiteTexel.Get());
    D3D11::ShaderTechnique* technique =
        shader->GetTechniqueByName(m_mode != 0 ? "RadialGradientQuad" : "LinearGradientQuad");
    if (!technique)
        return;
    // Draw is handed just the shader, so the technique has to be selected on it beforehand.
    shader->SetTechnique(technique);
    (void)m_quad->Draw(ctx, shader);
}

void Gradient2DNode::ApplyGradient(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* const shader = GetEffect();
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Outside a layer's own rendering the first layer stands in; the count was checked above, so
    // index 0 exists.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    if (!layer || !renderManager->m_deferredRendering)
        return;
    D3D11::RenderTarget* target = layer->m_compositionBuffer.Get();
    if (!target)
        return;
    TakeSharedObjects(ctx);
    BindGradientParameters(shader, &ctx);
    shader->SetIntParam("AFFECTINGOBJECTMASK", AffectedObjectMask(m_affectedObjects, *renderManager));
    // At least 1, so a description with a sample count of 0 is treated as a single sample.
    shader->SetIntParam("OVERLAYSAMPLECOUNT", int32_t(std::max(1u, target->m_desc.sampleDesc.count)));
    D3D11::RenderTarget* colour = layer->m_colourTarget.Get();
    D3D11::RenderTarget* normal = layer->m_normalTarget.Get();
    // A buffer the layer lacks is bound as null, which also removes whatever an earlier draw had
    // left in that slot.
    BindOverlaySampleTexture(*shader, "COLOURBUFFER", colour ? colour->m_texture.Get() : nullptr);
    BindOverlaySampleTexture(*shader, "NORMALBUFFER", normal ? normal->m_texture.Get() : nullptr);
    D3D11::Texture* depth = layer->GetDepthTexture(ctx);
    shader->SetTextureParam("DEPTHBUFFER", &depth);
    // RenderQuad may have used the same effect last and left its own depth and placement there, so
    // both are set back for the full-screen draw.
    shader->SetFloatParam("GRADIENTDEPTH", 0.0f);
    shader->SetFloatParam("GRADIENTALPHA", m_alpha.m_currentValue);
    shader->SetMatrixBySemantic("GRADIENTRENDERTRANSFORM", Core::Matrix());
    const char* technique = m_mode != 0 ? "RadialGradient" : "LinearGradient";
    // If the pass fails, the layer keeps its composition buffer; the exchange below happens after
    // a successful draw.
    if (!DrawOverlayPass(*shader, ctx, technique, kGradient2DGeneralTechnique, m_fullScreenTriangle.Get(), target))
        return;
    ReplaceLayerTarget(ctx, layer->m_compositionBuffer, target);
}

// ---- Node lists ---------------------------------------------------------------------

int32_t Gradient2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base node's envelopes come first and these continue from its count.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_innerRange, &m_outerRange, &m_falloffPower, &m_alpha,
                                           &m_distortionAmount, &m_distortionScale, &m_transitionTime,
                                           &m_transitionBlendDuration})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t Gradient2DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // Here the node's own inputs come first, the reverse of GetEnvelopes. The base writes behind
    // them into the capacity that is left and returns its own count, hence the sum.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRamps);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

Core::BaseNode* Gradient2DNode::CreateClone()
{
    // The constructor gives the clone a job of its own, pointing at the clone. Links and settings
    // keep their defaults here.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(Gradient2DNode));
    return memory ? new (memory) Gradient2DNode() : nullptr;
}

} // namespace Halvenmark::Fwd
