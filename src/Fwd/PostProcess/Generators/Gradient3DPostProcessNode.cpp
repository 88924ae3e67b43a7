/*
 * Blends a gradient into a deferred layer's surface colour or lit image with one full-screen pass.
 * SubmitRenderJobs hooks the node's job in after the G-buffer pass, and the job's Execute calls
 * back into ApplyGradient, which picks the layer target, sets the effect and draws. The job is
 * reused from frame to frame and points back at the node without owning it, so the destructor has
 * to cut that link.
 */
#include "Fwd/PostProcess/Generators/Gradient3DPostProcessNode.h"

#include <algorithm>
#include <new>

#include "Base/LogMessage.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/RenderPass.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGradient3DShader;
extern const size_t kGradient3DShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kGradient3DShaderKey = "Gradient3DPostProcessNode/builtInShader";
// Object nodes and 3D primitives.
constexpr uint32_t kGradientAffectedTypes[] = {211, 1973};
// The key of the full-screen triangle the Gradient 3D nodes share.
constexpr const char* kTriangleKey = "Gradient3DPostProcessNode/fullScreenTriangle";

} // namespace

void Gradient3DPostOperation::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears this pointer, so a job that is still referenced elsewhere after
    // its node has gone ends here instead of calling into freed memory.
    if (!m_postProcess)
    {
        Core::LogMessage(Core::Assert, "Gradient3DPostProcessNode", __LINE__, "m_postProcess").Stream()
            << "a Gradient 3D job has no node to run";
        return;
    }
    m_postProcess->ApplyGradient(ctx, renderManager);
}

// The job gets a raw pointer to this node, and the adopting reference takes over the count that
// the new object starts with.
Gradient3DPostProcessNode::Gradient3DPostProcessNode()
    : m_job(Core::MakeRefAdopted(new Gradient3DPostOperation(this)))
{
    for (uint32_t prime : kGradientAffectedTypes)
        m_affectedObjects.AddAllowedNodeType(prime);
}

Gradient3DPostProcessNode::~Gradient3DPostProcessNode()
{
    // This has to come before the reset below, while the geometry is still held. A node that never
    // drew has no triangle and skips it.
    if (m_fullScreenTriangle)
        BaseGeometry::UnbindAll();
    m_fullScreenTriangle.Reset();
    m_builtInShader.Reset();
    // Dropping the reference alone may not destroy the job, since others can hold it too. Its back
    // pointer is therefore cleared first.
    if (m_job)
        m_job->m_postProcess = nullptr;
    m_job = nullptr;
}

BaseShader* Gradient3DPostProcessNode::GetEffect()
{
    // The resource's effect wins whenever it is set. The built-in one is kept apart from m_shader,
    // so a resource assigned later takes hold at the next call.
    if (m_shader)
        return m_shader;
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kGradient3DShaderKey, EmbeddedEffectBlob::kGradient3DShader,
                                                 EmbeddedEffectBlob::kGradient3DShaderSize);
    return m_builtInShader.Get();
}

float Gradient3DPostProcessNode::InnerRangeParameter() const
{
    return std::max(m_innerRange.m_currentValue, 0.0f);
}

float Gradient3DPostProcessNode::OuterRangeParameter() const
{
    // A reversed pair becomes a very steep ramp: inner 2 and outer 1 give 2 + 0.001 = 2.001. Inner
    // 2 and outer 5 leave 5 as it is.
    return std::max(m_outerRange.m_currentValue, std::max(m_innerRange.m_currentValue + kMinimumRamp, 0.0f));
}

float Gradient3DPostProcessNode::FalloffParameter() const
{
    // The envelope's default of 0 gives 0.000001 here. A NaN fails the comparison and ends up at
    // the same minimum.
    return m_falloffPower.m_currentValue > kMinimumFalloff ? m_falloffPower.m_currentValue : kMinimumFalloff;
}

Core::Matrix Gradient3DPostProcessNode::GradientTransform(const RenderContext& ctx) const
{
    Core::Matrix toNode;
    // The inverse takes positions from the space of the node's placement into the node's own
    // space. With m_cameraRelative that placement counts as view space, so the inverse is enough.
    // Otherwise the left factor of the product applies first: view to world, then world to node.
    Core::MatrixInverse(toNode, nullptr, m_worldMatrix);
    if (m_cameraRelative)
        return toNode;
    // The effect works with view-space positions: back to world space
    // first, so the gradient stays where the node is as the camera moves,
    // with or without a position target.
    return ctx.m_inverseView * toNode;
}

void Gradient3DPostProcessNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    // Calling GetEffect here also fetches the built-in effect before the job is queued.
    if (!renderManager || !HasActiveFlag() || !m_job || !GetEffect())
        return;
    RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer);
    if (!gBufferPass)
        return;
    // The mode may have changed since the last frame, so the reused job gets its order anew before
    // it is added. A mode outside these two still queues the job, but ApplyGradient then finds no
    // target and draws nothing.
    if (m_applyMode == kApplySurfaceColour)
        m_job->m_order = kSurfaceColourOrder;
    else if (m_applyMode == kApplyLitImage)
        m_job->m_order = kLitImageOrder;
    gBufferPass->AddPostJob(m_job.Get());
}

void Gradient3DPostProcessNode::ApplyGradient(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* const shader = GetEffect();
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 ||
        !renderManager->m_deferredRendering)
        return;
    // Without a current layer the first one is used; the count check above makes index 0 valid.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    const int32_t mask = AffectedObjectMask(m_affectedObjects, *renderManager);
    shader->SetIntParam("AFFECTINGOBJECTMASK", mask);
    shader->SetFloatParam("INNERRANGE", InnerRangeParameter());
    shader->SetFloatParam("OUTERRANGE", OuterRangeParameter());
    shader->SetFloatParam("FALLOFFPOWER", FalloffParameter());
    shader->SetParam("GRADIENTCOLOUR0", m_colour0);
    shader->SetParam("GRADIENTCOLOUR1", m_colour1);
    shader->SetIntParam("GRADIENTBLENDMODE", m_blendMode);
    shader->SetFloatParam("GRADIENTALPHA", m_blendAmount.m_currentValue);
    shader->SetIntParam("LINEARSPACELIGHTING", renderManager->m_linearSpaceLighting ? 1 : 0);

    // This points at the layer's own lease rather than a copy, because ReplaceLayerTarget has to
    // change what the layer holds.
    D3D11::RenderTargetLease* slot = nullptr;
    if (m_applyMode == kApplySurfaceColour)
        slot = &layer->m_colourTarget;
    else if (m_applyMode == kApplyLitImage)
        slot = &layer->m_compositionBuffer;
    D3D11::RenderTarget* target = slot ? slot->Get() : nullptr;
    if (!target)
        return;
    layer->BindBuffers(ctx, shader);
    shader->SetMatrixBySemantic("GRIDTRANSFORM", GradientTransform(ctx));
    // A mask of -1 means no restriction to certain objects, so the masked flag is added only for
    // other values.
    const int32_t flags = BindOverlayLayer(*shader, ctx, *layer, *target) | (mask != -1 ? kOverlayMasked : 0);
    const char* technique = m_mode != 0 ? "RadialGradient" : "LinearGradient";
    // The triangle needs a device, so it is taken at the first draw.
    if (!m_fullScreenTriangle)
    {
        // Without services the triangle stays empty, and the next draw tries again.
        if (RenderServices* services = ctx.Services())
            m_fullScreenTriangle = services->Shared<BaseGeometry>(kTriangleKey, [] {
                return CreateFullScreenTriangleGeometry();
            });
    }
    // When the pass fails, the layer keeps its present target.
    if (!DrawOverlayPass(*shader, ctx, technique, flags, m_fullScreenTriangle.Get(), target))
        return;
    ReplaceLayerTarget(ctx, *slot, target);
}

int32_t Gradient3DPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_innerRange, &m_outerRange, &m_falloffPower, &m_blendAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t Gradient3DPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    // The node's own input comes first, so the base class gets the rest of the array: with a
    // capacity of 8 it writes from out + 1 with room for 7.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

Core::BaseNode* Gradient3DPostProcessNode::CreateClone()
{
    // The size is that of this very class, so a derived class needs its own override. The clone
    // starts from the constructor's defaults with a job of its own, and null is returned when no
    // memory is available.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(Gradient3DPostProcessNode));
    return memory ? new (memory) Gradient3DPostProcessNode() : nullptr;
}

} // namespace Halvenmark::Fwd
