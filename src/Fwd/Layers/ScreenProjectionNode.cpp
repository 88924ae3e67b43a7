/*
 * Redraws the frame's main image through the quads of all participating nodes and puts the result
 * in its place. SubmitRenderJobs adds each node to the list of one shared job, which is attached
 * behind the transparent pass. When the job executes, it pushes a single new target, lets each
 * queued node draw its quad with ApplyMapping, and then swaps that target in as the main layer's
 * composition buffer. The job, shader and quad are shared between nodes, so per-node values have
 * to be set again before each draw.
 */
#include "Fwd/Layers/ScreenProjectionNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "Devices/NCAMManager.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/SharedSlot.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kScreenProjectionShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr float kDegreesToRadians = 0.017453292519943295f;

// Filled by the first node through TakeShared and released through DropShared, so all nodes queue
// into the same job and GetSharedJob can return null when no node exists.
ScreenProjectionRenderJob* g_sharedJob = nullptr;
SharedEffectSlots g_sharedProjectionEffect;

// A parameter the current shader does not declare is skipped, so an override shader need not offer
// all of them.
void SetParam(BaseShader* shader, const char* semantic, auto value)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(value);
}

// The main layer's composition buffer, or null when there is none.
D3D11::RenderTarget* MainCompositionBuffer(RenderManager* renderManager)
{
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0 || !renderManager->m_renderLayers[0])
        return nullptr;
    return renderManager->m_renderLayers[0]->m_compositionBuffer;
}

} // namespace

// ---- The shared job -----------------------------------------------------------

void ScreenProjectionRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    D3D11::RenderTarget* composition = MainCompositionBuffer(renderManager);
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!composition || !cache || !D3D11::g_renderDevice)
        return;
    const Platform::Gpu::Texture2DDesc& desc = composition->m_desc;
    D3D11::RenderTarget* mapped = cache->GetRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!mapped)
        return;
    // The target comes from a cache and may hold an older image. Clearing it leaves transparent
    // black wherever no quad draws.
    mapped->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    D3D11::RenderTargetStack& stack = D3D11::g_renderDevice->m_renderTargetStack;
    D3D11::RenderTarget* const targets[1] = {mapped};
    if (!stack.Push(targets, 1, nullptr, false))
    {
        // The main layer is still untouched at this point, so a failed push only has to give the
        // new target back and the frame keeps its unmapped image.
        cache->UnlockRenderTarget(mapped);
        return;
    }
    // The main layer keeps its old buffer during this loop, so each node reads the unmapped image
    // and not what an earlier node has drawn. Swapping inside the loop would also make the target
    // its own input.
    for (int32_t i = 0; i < m_queuedNodes.GetCount(); ++i)
        m_queuedNodes[i]->ApplyMapping(ctx, renderManager);
    (void)stack.Pop();

    // Everything later in the frame sees the mapped image as the main image.
    RenderLayer* mainLayer = renderManager->m_renderLayers[0];
    // The old buffer's lock is released and the lock on the mapped target passes to the layer,
    // which is why the target is not unlocked here.
    cache->UnlockRenderTarget(mainLayer->m_compositionBuffer);
    mainLayer->m_compositionBuffer = mapped;
}

// ---- The node -------------------------------------------------------------------

ScreenProjectionNode::ScreenProjectionNode()
{
    m_cameraNode.AddAllowedNodeType(Scenegraph::kCameraPrime);
    m_projectionJob = TakeShared(g_sharedJob, [] { return new ScreenProjectionRenderJob(); });
}

ScreenProjectionNode::~ScreenProjectionNode()
{
    // A job still queued this frame must not reach a node that is gone.
    if (ScreenProjectionRenderJob* job = m_projectionJob.Get())
    {
        // Walks from the end, because RemoveAt shifts later entries down and a forward loop would
        // step over one. It has to happen before DropShared gives up this node's hold on the job.
        for (int32_t i = job->m_queuedNodes.GetCount() - 1; i >= 0; --i)
            if (job->m_queuedNodes[i] == this)
                job->m_queuedNodes.RemoveAt(i);
    }
    DropShared(m_projectionJob, g_sharedJob);
    DropSharedEffect(g_sharedProjectionEffect, m_shader, m_quad);
}

ScreenProjectionRenderJob* ScreenProjectionNode::GetSharedJob()
{
    return g_sharedJob;
}

// Refreshes m_shader and m_quad together, so callers ask for the shader first and test m_quad only
// afterwards.
BaseShader* ScreenProjectionNode::CurrentShader()
{
    return CurrentSharedShader(g_sharedProjectionEffect, kShaderName, EmbeddedEffectText::kScreenProjectionShaderSource,
                               m_shaderOverride, m_shader, m_quad);
}

int32_t ScreenProjectionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_cameraNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_outsideAreaImage);
    // The base class writes behind the entries added here and gets only the capacity that is left.
    // GetEnvelopes does it the other way round, with the base class first, so the order of the two
    // lists differs.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ScreenProjectionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_borderSize, &m_outputX0, &m_outputX1, &m_outputY0, &m_outputY1, &m_outputRotation})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// No links means no restriction, even when the context has no camera. With links, the current
// camera must be one of them, and a missing camera fails.
bool ScreenProjectionNode::PassesCameraTest(const RenderContext& ctx) const
{
    const int32_t links = m_cameraNode.GetNumNodes();
    if (links == 0)
        return true;
    for (int32_t i = 0; i < links; ++i)
        if (ctx.m_camera && m_cameraNode.GetNode(i) == static_cast<Core::BaseNode*>(ctx.m_camera))
            return true;
    return false;
}

// Projects the four corners of the unit quad and returns the box around them as minimum x, minimum
// y, maximum x, maximum y, each limited on one side to the screen. The quad lies at z = 0, so the
// matrix's third row never enters. With scale 0.5 and an x shift of 0.25, x runs from -0.25 to
// 0.75 and y from -0.5 to 0.5.
void ScreenProjectionNode::QuadScreenRegion(const Core::Matrix& worldViewProjection, float region[4])
{
    static constexpr float kCorners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    float minX = RenderContext::kFloatMax, minY = RenderContext::kFloatMax;
    float maxX = -RenderContext::kFloatMax, maxY = -RenderContext::kFloatMax;
    const auto& m = worldViewProjection.m;
    for (const auto& corner : kCorners)
    {
        const float x = corner[0] * m[0][0] + corner[1] * m[1][0] + m[3][0];
        const float y = corner[0] * m[0][1] + corner[1] * m[1][1] + m[3][1];
        const float w = corner[0] * m[0][3] + corner[1] * m[1][3] + m[3][3];
        // Written as a negated comparison so that a NaN takes this branch too.
        if (!(w > 0.0f))
        {
            // Dividing by such a w flips or explodes the point, so the
            // quad's extent on screen is unknown: take all of it.
            minX = minY = -1.0f;
            maxX = maxY = 1.0f;
            break;
        }
        minX = std::min(minX, x / w);
        maxX = std::max(maxX, x / w);
        minY = std::min(minY, y / w);
        maxY = std::max(maxY, y / w);
    }
    region[0] = std::max(minX, -1.0f);
    region[1] = std::max(minY, -1.0f);
    region[2] = std::min(maxX, 1.0f);
    region[3] = std::min(maxY, 1.0f);
}

// Grows the context's region until it also holds this quad, so several nodes add up. A region of
// (-0.5, -0.5, 0, 0) and a quad of (0.2, -0.1, 0.8, 0.3) give (-0.5, -0.5, 0.8, 0.3).
void ScreenProjectionNode::HandOverScreenRegion(RenderContext& ctx) const
{
    float quad[4];
    QuadScreenRegion(m_worldMatrix * ctx.m_view * ctx.m_projection, quad);
    float* region = ctx.m_screenRegion;
    region[0] = std::min(region[0], quad[0]);
    region[1] = std::min(region[1], quad[1]);
    region[2] = std::max(region[2], quad[2]);
    region[3] = std::max(region[3], quad[3]);
    ctx.m_screenRegionSet = m_rescaleCameraProjection;
    ctx.m_screenRegionSet2 = m_rescaleCameraProjection;
}

void ScreenProjectionNode::QueueJob(RenderManager* renderManager)
{
    RenderPass* mainPass = renderManager->FindRenderPass(RenderPassId::kTransparent);
    ScreenProjectionRenderJob* job = m_projectionJob.Get();
    if (!mainPass || !job)
        return;
    // The first node of the frame queues the job and drops last frame's list.
    if (job->m_usageRefCount == 0)
    {
        job->m_queuedNodes.Clear();
        mainPass->AddPostJob(job);
    }
    // Plain pointers in submission order, which is also the order of drawing. Three nodes in a
    // frame thus lead to one job with three entries, and the destructor takes a node out again if
    // it dies in between.
    job->m_queuedNodes.Add(this);
}

void ScreenProjectionNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    BaseShader* shader = CurrentShader();
    if (!shader)
        return;
    renderManager->m_framePrepared = true;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();

    // Showing the quad in the scene does not depend on the output: it happens even when the output
    // is disabled or the camera test below fails.
    if (m_showGeometry != 0 && m_quad)
    {
        if (EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quad.Get(), shader))
        {
            element->m_callback = &ScreenProjectionNode::DrawScreenGeometry;
            element->m_callbackData = this;
            element->m_node = this;
        }
    }
    if (m_outputEnabled == 0 || !PassesCameraTest(ctx))
        return;
    HandOverScreenRegion(ctx);
    QueueJob(renderManager);
}

// Static because the render element stores a plain function pointer; the node travels in the data
// pointer that SubmitRenderJobs set. The shader is fetched again through CurrentShader instead of
// using the one passed in.
bool ScreenProjectionNode::DrawScreenGeometry(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*,
                                              int32_t, BaseShader*)
{
    auto* node = static_cast<ScreenProjectionNode*>(data);
    if (!node)
        return false;
    BaseShader* shader = node->CurrentShader();
    if (!shader || !node->m_quad)
        return false;
    ctx.m_worldMatrix = node->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("RenderGeometry"))
    {
        shader->SetTechnique(technique);
        node->m_quad->Draw(ctx, shader);
    }
    return false;
}

Core::Matrix ScreenProjectionNode::OutputTransform(float x0, float y0, float x1, float y1, float rotationDegrees)
{
    Core::Matrix scale;
    scale.SetScaling((x1 - x0) * 0.5f, (y1 - y0) * 0.5f, 1.0f);
    scale.m[3][0] = (x0 + x1) * 0.5f;
    scale.m[3][1] = (y0 + y1) * 0.5f;
    scale.m[3][2] = 0.0f;
    Core::Matrix rotation;
    rotation.SetRotationZ(rotationDegrees * kDegreesToRadians);
    // With row vectors the left factor acts first, so the square turns about its own centre and is
    // then stretched and moved into the rectangle.
    return rotation * scale;
}

// Called from the shared job while its target is pushed, so the quad is drawn into the new image
// and the composition buffer read here is still the old one.
void ScreenProjectionNode::ApplyMapping(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = CurrentShader();
    D3D11::RenderTarget* composition = MainCompositionBuffer(renderManager);
    if (!shader || !composition || !m_quad)
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    ctx.UpdateViewProjection();

    SetParam(shader, "INPUTBUFFER", composition->m_texture.Get());
    // The outside-area image shows only while camera tracking is live.
    D3D11::Texture* outside =
        Core::NCAMManager::IsTrackingActive() ? m_outsideAreaImage.GetTexture(ctx, nullptr, nullptr) : nullptr;
    // Set even when null, because the shared shader would otherwise keep the texture of the node
    // drawn before.
    SetParam(shader, "OUTSIDEAREATEXTURE", outside);
    SetParam(shader, "BORDERSIZE", m_borderSize.m_currentValue);
    SetParam(shader, "OUTPUTTRANSFORM",
             OutputTransform(m_outputX0.m_currentValue, m_outputY0.m_currentValue, m_outputX1.m_currentValue,
                             m_outputY1.m_currentValue, m_outputRotation.m_currentValue));
    // Only the technique that shows the outside-area image reads it; the
    // other reads the main image alone, once per pixel.
    D3D11::ShaderTechnique* technique = outside ? shader->GetTechniqueByName("ApplyMappingOutsideArea") : nullptr;
    // Also reached when an outside image exists but the shader lacks the technique for it, so such
    // a shader still draws the plain mapping.
    if (!technique)
        technique = shader->GetTechniqueByName("ApplyMapping");
    if (technique)
    {
        shader->SetTechnique(technique);
        m_quad->Draw(ctx, shader);
    }
}

} // namespace Halvenmark::Fwd
