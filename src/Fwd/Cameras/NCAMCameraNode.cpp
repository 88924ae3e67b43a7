/*
 * Mixes the picture of a tracking device into frames seen through this camera. SubmitRenderJobs
 * hangs one long-lived job on a render pass, and when that pass runs it the job calls back into
 * CompositeLiveImage, which draws the live image over the layer. Later ResolveOutput redraws the
 * rendered image through the device's distortion map into a fresh target. Both draws need the
 * first tracking instance to report data, take their effect and triangle from the same shared
 * objects, and clear their texture bindings when done.
 */
#include "Fwd/Cameras/NCAMCameraNode.h"

#include "D3D11/DeviceHandlers.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Devices/NCAMManager.h"
#include "Fwd/Cameras/CameraGizmo.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kNCAMShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kCompositeEffectName = "NCAMShader";

constexpr const char* kNCAMObjectsKey = "NCAMCameraNode/sharedNCAMObjects";

// Only the first instance is ever used. The result is null without a manager or with an empty
// instance list, so callers test it before use.
Core::NCAMManager::BaseNCAMInstance* FirstInstance()
{
    Core::NCAMManager* manager = Core::NCAMManager::GetInstance();
    return manager && manager->GetInstanceCount() > 0 ? manager->GetInstance(0) : nullptr;
}

} // namespace

void NCAMPreRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The job can outlive its camera inside a pass list, and then this pointer is null and the job
    // does nothing.
    if (m_camera)
        m_camera->CompositeLiveImage(ctx, renderManager);
}

// The job gets a plain pointer back to the camera rather than a reference, so the two do not keep
// each other alive.
NCAMCameraNode::NCAMCameraNode()
    : m_preRenderJob(Core::MakeRefAdopted(new NCAMPreRenderJob(this))),
      m_drawObjects(kNCAMObjectsKey, kCompositeEffectName, EmbeddedEffectText::kNCAMShaderSource,
                    CameraEyeResolve::Geometry::kFullScreenTriangle)
{
}

NCAMCameraNode::~NCAMCameraNode()
{
    // A pass may still hold the job until its lists are cleared.
    m_preRenderJob->m_camera = nullptr;
    m_preRenderJob = nullptr;
}

// Returns false without touching the sample when there is no tracking instance, so the caller's
// values stay as they were.
bool NCAMCameraNode::ReadTrackingInstance(TrackingSample& out)
{
    const Core::NCAMManager::BaseNCAMInstance* instance = FirstInstance();
    if (!instance)
        return false;
    // The pose and lens as they were a frame ago, the delay the tracking
    // data is kept at.
    const Core::NCAMCameraData& data = instance->m_delayed1;
    for (int32_t i = 0; i < 16; ++i)
        out.pose[i] = data.m_cameraMatrix[i];
    out.fieldOfView = data.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens];
    return true;
}

const char* NCAMCameraNode::CompositeTechnique(bool hasDepthImage, bool useDepth)
{
    return hasDepthImage && useDepth ? "CompositeColourWithDepth" : "CompositeColour";
}

BaseShader* NCAMCameraNode::CurrentShader()
{
    return m_shader ? m_shader : m_drawObjects.GetShader();
}

bool NCAMCameraNode::LiveDataPresent()
{
    const Core::NCAMManager::BaseNCAMInstance* instance = FirstInstance();
    return instance && D3D11::NCAMHandler::GetInstance() && instance->HasData();
}

void NCAMCameraNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The gizmo takes a pointer to the aspect ratio, and null stands for an unlocked one. The
    // local copy lives until the call returns.
    const float aspect = m_aspectRatio.m_currentValue;
    RenderTrackingCameraGizmo(*this, ctx, m_lastFieldOfView, m_lockAspectRatio ? &aspect : nullptr);
}

void NCAMCameraNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Only the camera the frame is seen through adds its job, so other tracking cameras in the
    // scene leave the frame alone.
    if (!renderManager || !HasActiveFlag() || ctx.m_camera != this)
        return;
    RenderPass* pass = renderManager->FindRenderPass(RenderPassId::kGBuffer);
    if (!pass)
        pass = renderManager->FindRenderPass(RenderPassId::kForwardColour);
    // With neither pass present no job is added, and the frame goes without the live image.
    if (pass)
        pass->AddPostJob(m_preRenderJob.Get());
}

void NCAMCameraNode::CompositeLiveImage(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = CurrentShader();
    BaseGeometry* triangle = m_drawObjects.GetGeometry();
    // All tests come before the first texture is bound, so returning here leaves nothing to unbind
    // or pop.
    if (!shader || !triangle || !m_useColourData || !LiveDataPresent())
        return;
    const D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    D3D11::Texture* colour = handler->GetColourImage();
    D3D11::Texture* depth = handler->GetDepthImage();
    SetTexture(*shader, "RENDEREDIMAGE", colour);
    SetTexture(*shader, "DEPTHIMAGE", depth);
    // Remembers whether targets were pushed, so that the pop below matches. It can become true
    // only where services is non-null, which is why the pop needs no test of its own.
    bool pushed = false;
    RenderServices* services = ctx.Services();
    // Without a prepared frame or a composition buffer nothing is pushed, and the image is drawn
    // into whatever targets are bound already.
    if (renderManager && renderManager->m_framePrepared && services)
    {
        RenderLayer* layer = CameraResolveLayer(ctx);
        if (layer && layer->m_compositionBuffer)
        {
            D3D11::RenderTarget* targets[1] = {layer->m_compositionBuffer};
            pushed = services->Device().PushRenderTargets(targets, 1, layer->GetDepthTarget(ctx), false);
        }
    }
    // The colour image is required. A depth image alone draws nothing, while colour without depth
    // uses the plain colour technique.
    if (colour)
    {
        (void)CameraEyeResolve::DrawInViewport(ctx, shader, triangle,
                                               CompositeTechnique(depth != nullptr, m_useDepthData != 0), nullptr);
    }
    if (pushed)
        services->Device().PopRenderTargets();
    // The effect may be shared with other nodes, so the live images are not left bound to it.
    SetTexture(*shader, "RENDEREDIMAGE", nullptr);
    SetTexture(*shader, "DEPTHIMAGE", nullptr);
}

void NCAMCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader* shader = CurrentShader();
    BaseGeometry* triangle = m_drawObjects.GetGeometry();
    RenderManager* renderManager = ctx.m_renderManager;
    // LiveDataPresent comes last and also vouches for the handler that the next statement uses
    // without a test.
    if (!shader || !triangle || !m_useDistortData || !renderManager || renderManager->m_renderLayers.GetCount() == 0 ||
        !LiveDataPresent())
        return;
    D3D11::Texture* map = D3D11::NCAMHandler::GetInstance()->GetDistortionMap();
    RenderLayer* layer = CameraResolveLayer(ctx);
    D3D11::RenderTarget* rendered = layer ? layer->m_compositionBuffer.Get() : nullptr;
    // The image is read through a single-sample texture slot, so multisampled targets are skipped.
    // The size tests keep the inverse size below from dividing by zero. A non-null target also
    // implies a non-null layer.
    if (!map || !rendered || !rendered->m_texture || DeferredOutputSteps::SampleCount(rendered) != 1 ||
        map->m_desc.width == 0 || map->m_desc.height == 0)
        return;
    // A texture cannot be read while it is being drawn to, so the undistorted image needs a target
    // of its own.
    D3D11::RenderTarget* output = CameraEyeResolve::TakeClearedOutput(ctx, rendered);
    if (!output)
        return;
    bool drawn = false;
    if (DeferredOutputSteps::PushTarget(output))
    {
        SetTexture(*shader, "RENDEREDIMAGE", rendered->m_texture.Get());
        SetTexture(*shader, "DISTORTIMAGE", map);
        // The size of one map texel in texture coordinates: a 512 x 256 map gives 1/512 and 1/256.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("DISTORTIMAGEINVSIZE"))
            param->Set(Core::Vector2(1.0f / static_cast<float>(map->m_desc.width),
                                     1.0f / static_cast<float>(map->m_desc.height)));
        drawn = CameraEyeResolve::DrawInViewport(ctx, shader, triangle, "UndistortImage", nullptr);
        SetTexture(*shader, "RENDEREDIMAGE", nullptr);
        SetTexture(*shader, "DISTORTIMAGE", nullptr);
        DeferredOutputSteps::PopTarget();
    }
    // Reached whether or not the draw succeeded, so the output that was taken is handed on
    // together with the outcome.
    CameraResolveOutputs outputs;
    outputs.m_colour = output;
    FinishCameraResolve(*layer, outputs, drawn ? CameraResolveOutcome::Drawn : CameraResolveOutcome::MissingTechnique,
                        m_reportedNothingDrawn, m_name.c_str(), "UndistortImage");
}

} // namespace Halvenmark::Fwd
