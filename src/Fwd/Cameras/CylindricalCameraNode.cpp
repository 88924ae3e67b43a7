/*
 * Sets up four square views at quarter-turn headings, side by side in one strip, and after the
 * scene is drawn converts that strip into a single cylindrical image. SetUpViews fills the
 * context's view set through FillViews; ResolveOutput later reads the strip from the layer's
 * composition buffer, draws a full-screen triangle into a target from the cache and hands the
 * result to FinishCameraResolve, which swaps it in or gives it back. The built-in effect is shared
 * by the cameras of this kind, and the constructor and destructor keep its user count.
 */
#include "Fwd/Cameras/CylindricalCameraNode.h"

#include <algorithm>
#include <numbers>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/Device.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kCylinderCameraShaderSource[];
}

namespace Halvenmark::Fwd {

using namespace CameraResolveSteps;

namespace {

constexpr const char* kConvertTechnique = "ConvertToCylindrical";
// The largest texture side each feature level guarantees.
constexpr uint32_t kTextureSide11 = 16384;
constexpr uint32_t kTextureSide10 = 8192;
constexpr uint32_t kTextureSide93 = 4096;
constexpr uint32_t kTextureSide91 = 2048;

// Built on the first call, so the effect object exists before the first camera counts itself as a
// user, whatever the order in which static objects are initialised.
SharedCameraEffect& Effect()
{
    static SharedCameraEffect effect("CylinderCameraShader", EmbeddedEffectText::kCylinderCameraShaderSource);
    return effect;
}

uint32_t DeviceTextureSide()
{
    using Platform::Gpu::FeatureLevel;
    const Platform::Gpu::Device* device = D3D11::GpuDevice();
    // Without a device the largest limit is assumed, so a resolution set early is not cut down for
    // lack of one; FillViews clamps again against the device present at that time.
    if (!device)
        return kTextureSide11;
    const FeatureLevel level = device->GetFeatureLevel();
    if (level >= FeatureLevel::Level11_0)
        return kTextureSide11;
    if (level >= FeatureLevel::Level10_0)
        return kTextureSide10;
    return level >= FeatureLevel::Level9_3 ? kTextureSide93 : kTextureSide91;
}

} // namespace

CylindricalCameraNode::CylindricalCameraNode()
{
    Effect().AddUser();
}

CylindricalCameraNode::~CylindricalCameraNode()
{
    // Lets go of a custom effect before this camera stops counting as a user of the shared one.
    m_shader = nullptr;
    Effect().ReleaseUser();
}

void CylindricalCameraNode::SetShader(BaseShader* shader)
{
    m_shader.Reset(shader);
}

BaseShader* CylindricalCameraNode::GetResolveShader()
{
    return m_shader ? m_shader.Get() : Effect().GetShader();
}

int32_t CylindricalCameraNode::GetMaxCubeFaceResolution()
{
    // At feature level 11 this gives 16384 / 4 = 4096, at level 10 it gives 2048, and at the
    // lowest levels 512.
    return int32_t(DeviceTextureSide() / uint32_t(kViewCount));
}

void CylindricalCameraNode::SetCubeFaceResolution(int32_t value)
{
    const int32_t largest = GetMaxCubeFaceResolution();
    // With a limit of 4096, 5000 becomes 4096 and 0 or a negative value becomes 1.
    const int32_t clamped = std::clamp(value, 1, largest);
    if (clamped != value)
        HM_WARNING() << "Cylindrical camera \"" << m_name << "\": cube face resolution " << value
                     << " is outside 1.." << largest << " (a strip of four views must fit the device); using "
                     << clamped;
    m_cubeFaceResolution = clamped;
}

void CylindricalCameraNode::SetUpViews(Scenegraph::RenderContext& ctx)
{
    // The render core passes its own context.
    FillViews(static_cast<RenderContext&>(ctx).m_cameraViewSet, ctx.m_cameraPosition);
}

void CylindricalCameraNode::FillViews(CameraViewSet& views, const Core::Vector3& eye)
{
    // A direct write past the setter still gets a strip the device can hold.
    const int32_t size = std::clamp(m_cubeFaceResolution, 1, GetMaxCubeFaceResolution());
    const float headings[kViewCount] = {0.0f, std::numbers::pi_v<float> * 0.5f, std::numbers::pi_v<float>,
                                        float(std::numbers::pi * 0.5 + std::numbers::pi)};
    views.m_viewCount = kViewCount;
    views.m_wrapViews = 1;
    for (int32_t i = 0; i < kViewCount; ++i)
    {
        Core::Matrix turn;
        // The rotation turns a camera to its heading, and its inverse is the view matrix. Neither
        // has a translation: the eye's position travels separately in m_eyePositions.
        turn.SetRotationXYZ(0.0f, headings[i], 0.0f);
        views.m_views[i].Invert(turn, false);
        views.m_inverseViews[i].Invert(views.m_views[i], false);
        // One projection serves all four views, and neighbours meet without gap or overlap only
        // when it spans 90 degrees horizontally.
        views.m_projections[i] = m_projection;
        views.m_viewProjections[i] = views.m_views[i] * m_projection;
        ViewRect& rect = views.m_viewports[i];
        // With a size of 1024 the tiles start at x = 0, 1024, 2048 and 3072.
        rect.m_x = float(i * size);
        rect.m_y = 0.0f;
        rect.m_width = float(size);
        rect.m_height = float(size);
        rect.m_minDepth = 0.0f;
        rect.m_maxDepth = 1.0f;
        views.m_eyePositions[i] = Core::Vector4(eye.x, eye.y, eye.z, 1.0f);
        views.m_eyeIndices[i] = 0;
    }
    views.m_tileWidth = size;
    views.m_tileHeight = size;
}

void CylindricalCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    // The render core passes its own context.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader* shader = GetResolveShader();
    RenderLayer* layer = CameraResolveLayer(ctx);
    D3D11::RenderTarget* colour = layer ? layer->m_compositionBuffer.Get() : nullptr;
    BaseGeometry* triangle = SharedCameraEffect::GetFullScreenTriangle();
    D3D11::RenderTargetCache* cache = RenderCache();
    // Nothing has been taken from the cache yet, so this return has nothing to give back and the
    // layer keeps its strip.
    if (!shader || !colour || !colour->m_texture || !triangle || !cache)
        return;
    SetUInt(shader, "INVERTX", uint32_t(m_invertX));
    SetUInt(shader, "INVERTY", uint32_t(m_invertY));
    D3D11::Texture* strip = colour->m_texture.Get();
    SetView(shader, "INPUTTARGETMS", strip->m_multisampleView.Get());
    SetTexture(shader, "INPUTTARGET", strip);

    // The image has the viewport's size; without a viewport, the layer's.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    ctx.Services()->Device().GetViewport(x, y, width, height);
    // One zero side is enough to discard both, so the output never mixes a viewport side with a
    // layer side.
    if (width == 0 || height == 0)
    {
        width = layer->GetWidth(ctx);
        height = layer->GetHeight(ctx);
    }
    CameraResolveOutputs outputs;
    outputs.m_colour = cache->GetRenderTarget(width, height, colour->m_desc.format, 1);
    D3D11::ShaderTechnique* convert = shader->GetTechniqueByName(kConvertTechnique);
    CameraResolveOutcome outcome = CameraResolveOutcome::Drawn;
    // The target is tested first: when both it and the technique are missing, the outcome is
    // NoTargets.
    if (!outputs.m_colour)
        outcome = CameraResolveOutcome::NoTargets;
    else if (!convert)
        outcome = CameraResolveOutcome::MissingTechnique;
    if (outcome == CameraResolveOutcome::Drawn)
    {
        D3D11::RenderTarget* const target[1] = {outputs.m_colour};
        if (ctx.Services()->TargetStack().Push(target, 1, nullptr, false))
            (void)DrawTechnique(ctx, shader, triangle, convert);
        PopTargets(ctx);
    }
    // The strip leaves the effect before FinishCameraResolve can return it to the cache, where it
    // may be reused as a target.
    SetView(shader, "INPUTTARGETMS", nullptr);
    SetTexture(shader, "INPUTTARGET", nullptr);
    (void)FinishCameraResolve(*layer, outputs, outcome, m_reportedUndrawn, m_name.c_str(), kConvertTechnique);
}

} // namespace Halvenmark::Fwd
