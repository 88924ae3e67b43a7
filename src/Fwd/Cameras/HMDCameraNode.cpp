/*
 * Places the two eyes of a headset, renders them side by side at an adjustable scale and stretches
 * the result back to full size. UpdateWorldTransform and BuildProjection turn the headset's eye
 * poses into world and view matrices; SetUpViews rebuilds the projection, steps the scale and
 * fills the view set; ResolveOutput then upsamples the eyes unless they already have full size.
 * The view set carries both the scaled viewports and the full tile size from set-up to resolve.
 * m_worldMatrix ends up at the left eye, so the node's own placement is kept apart in m_nodeWorld.
 */
#include "Fwd/Cameras/HMDCameraNode.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Cameras/CameraGizmo.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kHMDCameraShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "HMDCameraShader";
// Hard limits of the scale, which hold whatever the camera's envelopes say. The upper limit of 1
// keeps a scaled eye within its full-size tile.
constexpr float kMinimumScale = 0.1f;
constexpr float kMaximumScale = 1.0f;
// Frame times in milliseconds above which the scale shrinks and below which
// it grows, and the factors it changes by.
constexpr double kSlowFrameMs = 10.0;
// Between 9 and 10 ms the scale holds still, so it does not swing back and forth around a single
// threshold.
constexpr double kFastFrameMs = 9.0;
constexpr float kShrink = 0.9f;
// Growing is slower than shrinking: after one step of 0.9, two steps of 1.05 bring the scale back
// to only about 0.992.
constexpr float kGrow = 1.05f;
constexpr uint32_t kFullPercentage = 100;

constexpr const char* kHMDObjectsKey = "HMDCameraNode/sharedHMDObjects";

void SetVector(BaseShader* shader, const char* semantic, float x, float y)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(Core::Vector2(x, y));
}

} // namespace

HMDCameraNode::HMDCameraNode()
    : m_drawObjects(kHMDObjectsKey, kEffectName, EmbeddedEffectText::kHMDCameraShaderSource,
                    CameraEyeResolve::Geometry::kQuad)
{
}

HMDCameraNode::~HMDCameraNode() = default;

Core::BaseHMD* HMDCameraNode::Headset()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetHMD() : nullptr;
}

Core::Matrix HMDCameraNode::PlacedEyePose(Core::BaseHMD& headset, int32_t eye) const
{
    // The translation sits in row 3, so subtracting the average offset there recentres an axis
    // without touching the rotation. An eye at height 1.65 with an average of 1.6 ends up 0.05
    // above an unrotated, unscaled node when y is recentred.
    Core::Matrix pose;
    headset.GetEyeTransform(pose, eye);
    const Core::Vector3 average = headset.GetAverageOffset();
    if (m_recentreX)
        pose.m[3][0] -= average.x;
    if (m_recentreY)
        pose.m[3][1] -= average.y;
    if (m_recentreZ)
        pose.m[3][2] -= average.z;
    // The pose applies first and the node's placement second, so moving or turning the node
    // carries both eyes along.
    return pose * m_nodeWorld;
}

void HMDCameraNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    RenderStereoCameraGizmo(*this, ctx);
}

int32_t HMDCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base camera's envelopes come first, so the three added here follow them in a fixed
    // order.
    int32_t count = Scenegraph::CameraNode::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_resolutionScaling);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_dynamicMinScale);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_dynamicMaxScale);
    return count;
}

void HMDCameraNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent)
{
    Scenegraph::CameraNode::UpdateWorldTransform(ctx, parent);
    // Saved before m_worldMatrix is overwritten with the left eye. PlacedEyePose multiplies by
    // this copy; using the overwritten matrix would add the eye's offset a second time.
    m_nodeWorld = m_worldMatrix;
    if (Core::BaseHMD* headset = Headset())
        m_eyeWorlds[0] = PlacedEyePose(*headset, 0);
    // The camera stands where its left eye stands; without a headset that is
    // where the eye was last placed.
    m_worldMatrix = m_eyeWorlds[0];
}

void HMDCameraNode::BuildProjection(float aspect)
{
    // The base class fills m_view and m_projection first. A headset then replaces both; without
    // one they stay and serve both eyes.
    Scenegraph::CameraNode::BuildProjection(aspect);
    if (Core::BaseHMD* headset = Headset())
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            // The poses are asked for again, so the views follow what the headset reports now and
            // not what it reported during the world update.
            m_eyeWorlds[eye] = PlacedEyePose(*headset, eye);
            m_eyeViews[eye].Invert(m_eyeWorlds[eye], false);
        }
        // The left eye stands for the whole camera, and FillViews expresses both eyes relative to
        // this view.
        m_view = m_eyeViews[0];
        headset->GetProjection(m_projection, 0, m_nearClip, m_farClip);
    }
    else
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            m_eyeWorlds[eye] = m_nodeWorld;
            m_eyeViews[eye] = m_view;
        }
    }
    m_worldMatrix = m_eyeWorlds[0];
}

void HMDCameraNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                    Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    // These copies hold the earlier values only while this runs before SetUpViews, which
    // overwrites the projections through BuildProjection and FillViews.
    m_previousView = m_view;
    m_previousProjection = m_projection;
    for (int32_t eye = 0; eye < 2; ++eye)
        m_previousEyeProjections[eye] = m_eyeProjections[eye];
    // While the wearer settles, the starting position is taken from the
    // latest sample alone.
    Core::BaseHMD* headset = Headset();
    if (headset && ctx.m_time < kRecentreSettleTime)
        headset->CollapseAverage();
}

float HMDCameraNode::StepRenderScale(bool frameAdvanced, double averageGpuFrameRate)
{
    float scale = std::clamp(m_resolutionScaling.m_currentValue, kMinimumScale, kMaximumScale);
    // With dynamic resolution off, m_dynamicScale is left as it was, so switching it on again
    // resumes from there.
    if (!m_useDynamicResolution)
        return scale;
    if (frameAdvanced)
    {
        // At 80 frames per second a frame takes 12.5 ms and a scale of 1.0 shrinks to 0.9; at 120
        // it takes about 8.33 ms and 0.9 grows to 0.945. A rate of 0 is raised to 0.00001, which
        // avoids the division by zero and counts as a very slow frame.
        const double frameMs = 1000.0 / std::max(averageGpuFrameRate, 0.00001);
        if (frameMs > kSlowFrameMs)
            m_dynamicScale *= kShrink;
        else if (frameMs < kFastFrameMs)
            m_dynamicScale *= kGrow;
    }
    // The minimum is checked first, so it wins over a smaller maximum.
    if (m_dynamicMinScale.m_currentValue > m_dynamicScale)
        m_dynamicScale = m_dynamicMinScale.m_currentValue;
    else if (m_dynamicScale > m_dynamicMaxScale.m_currentValue)
        m_dynamicScale = m_dynamicMaxScale.m_currentValue;
    // The limited value is stored and not just returned. Otherwise growth would pile up beyond 1
    // during fast frames, and the first slow ones would show no effect.
    m_dynamicScale = std::clamp(m_dynamicScale, kMinimumScale, kMaximumScale);
    scale = m_dynamicScale;
    return scale;
}

void HMDCameraNode::FillViews(CameraViewSet& views, Core::BaseHMD* headset, uint32_t eyeWidth, uint32_t eyeHeight,
                              uint32_t percentage, float scale)
{
    if (percentage == 0)
    {
        // A percentage of 0 would divide by zero; the eyes render at their
        // recommended size instead.
        if (!m_reportedZeroPercentage)
            HM_WARNING() << "Headset camera \"" << m_name << "\": a resolution percentage of 0 counts as 100";
        m_reportedZeroPercentage = true;
        percentage = kFullPercentage;
    }
    // Takes the percentage back out of the eye size: 1440 at 150 gives 144000 / 150 = 960. The
    // multiplication comes first because 100 / 150 is 0 in integers.
    const uint32_t fullWidth = eyeWidth * kFullPercentage / percentage;
    const uint32_t fullHeight = eyeHeight * kFullPercentage / percentage;
    // Rounding up gives whole pixels: a width of 961 at scale 0.5 is 480.5 and becomes 481. A
    // nonzero size therefore never shrinks to nothing.
    const float scaledWidth = std::ceil(static_cast<float>(fullWidth) * scale);
    const float scaledHeight = std::ceil(static_cast<float>(fullHeight) * scale);
    Core::Matrix inverseView;
    inverseView.Invert(m_view, false);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // Leads from the camera's view space through the world into the eye's view space. For the
        // left eye, and for both eyes without a headset, this is the identity up to rounding.
        const Core::Matrix transform = inverseView * m_eyeViews[eye];
        views.m_views[eye] = transform;
        views.m_inverseViews[eye].Invert(transform, false);
        if (headset)
            headset->GetProjection(m_eyeProjections[eye], eye, GetNearClip(), GetFarClip());
        else
            m_eyeProjections[eye] = m_projection;
        views.m_projections[eye] = m_eyeProjections[eye];
        views.m_previousProjections[eye] = m_previousEyeProjections[eye];
        views.m_viewProjections[eye] = transform * m_eyeProjections[eye];
        CameraEyeResolve::SetSideBySideEye(views, eye, scaledWidth, scaledHeight, m_eyeWorlds[eye].GetTranslation(),
                                           GetNearClip(), GetFarClip());
    }
    // The atlas keeps the full size, so that a grown scale fits again.
    CameraEyeResolve::FinishSideBySideViews(views, fullWidth, fullHeight);
}

void HMDCameraNode::SetUpViews(Scenegraph::RenderContext& sceneCtx)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Has to run before FillViews, which reads the eye worlds, the eye views and m_view that this
    // sets.
    BuildProjection(kViewAspect);
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    Core::BaseHMD* headset = device ? device->GetHMD() : nullptr;
    uint32_t eyeWidth = kDefaultEyeWidth, eyeHeight = kDefaultEyeHeight;
    if (headset)
    {
        // A negative size counts as 0; converted to unsigned directly it would become a huge
        // width.
        eyeWidth = static_cast<uint32_t>(std::max(headset->m_eyeTextureWidth, 0));
        eyeHeight = static_cast<uint32_t>(std::max(headset->m_eyeTextureHeight, 0));
    }
    // The member is read as a percentage, so 100 leaves the eye size unchanged.
    const uint32_t percentage = device ? device->m_hmdResolutionDivisor : kFullPercentage;
    const double frameRate = device && m_useDynamicResolution ? device->GetAverageGPUFrameRate() : 0.0;
    // A time step of 0 means that scene time stands still; the dynamic scale is then not stepped,
    // though its limits still apply.
    const float scale = StepRenderScale(ctx.m_timeStep != 0.0f, frameRate);
    FillViews(ctx.m_cameraViewSet, headset, eyeWidth, eyeHeight, percentage, scale);
}

void HMDCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    const auto [shader, quad, layer] = m_drawObjects.GatherResolveInputs(ctx, m_shader);
    if (!shader || !quad || !layer)
        return;
    // The sizes come from the view set kept with the layer and are not worked out again from the
    // scale.
    const CameraViewSet& views = layer->m_viewSet;
    const auto scaledWidth = static_cast<uint32_t>(views.m_viewports[0].m_width);
    const auto scaledHeight = static_cast<uint32_t>(views.m_viewports[0].m_height);
    const auto viewWidth = static_cast<uint32_t>(std::max(views.m_tileWidth, 0));
    const auto viewHeight = static_cast<uint32_t>(std::max(views.m_tileHeight, 0));
    // Eyes rendered at full size need no upsampling.
    if (viewWidth == 0 || viewHeight == 0 || (scaledWidth >= viewWidth && scaledHeight >= viewHeight))
        return;
    D3D11::RenderTarget* input = layer->m_compositionBuffer;
    if (!input || !input->m_texture || DeferredOutputSteps::SampleCount(input) != 1)
        return;
    DeferredOutputSteps::GpuLabel label("UpsampleHMDTargets");
    // Taken only after the checks above, so none of those returns has a target to give back. From
    // here on FinishCameraResolve decides where it goes.
    D3D11::RenderTarget* output = CameraEyeResolve::TakeClearedOutput(ctx, input);
    if (!output)
        return;
    RenderManager* renderManager = ctx.m_renderManager;
    const bool linear =
        renderManager && renderManager->m_linearSpaceLighting && renderManager->m_gammaConversionPending;
    const char* technique = linear ? "CopyTargetLinear" : "CopyTarget";
    bool drawn = false;
    if (DeferredOutputSteps::PushTarget(output))
    {
        SetTexture(*shader, "INPUTTARGET", input->m_texture.Get());
        // The scaled eyes lie directly next to each other in the input. With tiles 960 wide and
        // eyes scaled to 480, scaleX is 480 / 1920 = 0.25: the left eye reads u from 0 to 0.25 and
        // the right from 0.25 to 0.5, while each fills a 960-wide half of the output.
        const float scaleX = static_cast<float>(scaledWidth) / (2.0f * static_cast<float>(viewWidth));
        SetVector(shader, "INUVSCALE", scaleX, static_cast<float>(scaledHeight) / static_cast<float>(viewHeight));
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            SetVector(shader, "INUVOFFSET", static_cast<float>(eye) * scaleX, 0.0f);
            const ViewRect half{static_cast<float>(static_cast<uint32_t>(eye) * viewWidth), 0.0f,
                                static_cast<float>(viewWidth), static_cast<float>(viewHeight), 0.0f, 1.0f};
            // The call is made for the second eye even when the first was drawn, and one drawn eye
            // is enough for the outcome to count as drawn.
            drawn |= CameraEyeResolve::DrawInViewport(ctx, shader, quad, technique, &half);
        }
        SetTexture(*shader, "INPUTTARGET", nullptr);
        DeferredOutputSteps::PopTarget();
    }
    // After a failed draw the flag stays set, since the layer then keeps its unconverted colour.
    if (drawn && linear)
        renderManager->m_gammaConversionPending = false;
    // Only the colour is set, so the layer keeps its own depth and motion targets.
    CameraResolveOutputs outputs;
    outputs.m_colour = output;
    FinishCameraResolve(*layer, outputs, drawn ? CameraResolveOutcome::Drawn : CameraResolveOutcome::MissingTechnique,
                        m_reportedNothingDrawn, m_name.c_str(), technique);
}

} // namespace Halvenmark::Fwd
