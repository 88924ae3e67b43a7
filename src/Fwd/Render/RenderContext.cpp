#include "Fwd/Render/RenderContext.h"

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

// A post-process target still held when the context is reset: reported
// where the context names it, then its lease ends so the cache can reuse it.
template <typename Lease>
void EndLeftOver(Lease& target, int line, const char* condition)
{
    if (!target)
        return;
    Core::LogMessage(Core::Assert, "RenderContext", line, condition).Stream();
    target.Reset();
}

} // namespace

RenderContext::RenderContext()
{
    m_renderCoreContext = true;
    m_clipBoxTransform.SetZero();
    ResetRecords();
}

RenderContext::~RenderContext() = default;

void RenderContext::ResetRecords()
{
    m_surface = HalvenmarkResource::SurfaceProperties();
    m_surface2 = HalvenmarkResource::SurfaceProperties();
    m_viewSet.Reset();
    m_cameraViewSet.Reset();
    m_objectDeformContext.Reset();
}

RenderServices* RenderContext::Services() const
{
    return m_services ? m_services : RenderServices::Current();
}

D3D11::RenderTargetCache* RenderCache()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->Cache() : nullptr;
}

D3D11::RenderTargetCache* RenderCache(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

Core::Matrix RenderContext::GetFalloffTransform() const
{
    Core::Matrix m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = m_objectRenderState.GetFloat(ObjectStateWord::kFalloffTransform + i);
    return m;
}

void RenderContext::Reset()
{
    // 1. The scene-graph part, with the members this record adds to it.
    ResetBase();
    m_motionBlurVelocityScale = 0.0f;
    m_depthOfFieldBlurSize = kDefaultDepthOfFieldBlurSize;
    m_texture = nullptr;
    // Zero outside every clip box: each point then lies at a box's centre,
    // so a variant with the clip-box test keeps every pixel of a draw that
    // has none (listed variants carry the test for the draws that do).
    m_clipBoxTransform.SetZero();
    m_clearColour = Core::Vector4();
    m_backdropGlow = 0.0f;
    m_backdropEmissiveness = 0.0f;
    m_streamBindingList = nullptr;
    m_materialSelectTexture = nullptr;

    // 2.
    m_objectIndex = 1;
    m_currentRenderLayer = nullptr;
    m_pointCacheNodes.Clear();
    m_drawFlag = 1;
    m_camera = nullptr;
    m_sceneTime = 0.0f;
    m_baseTime = 0.0f;

    // 3. The clone buffers belong to whoever created them.
    m_cloneInstance.Reset();
    m_vertexAnimation = nullptr;
    m_frameRateRandomness = 0.1f;
    m_shadowMapTarget = nullptr;
    m_deepPixels = nullptr;
    m_sceneTriangleIndexOffset = 0;
    m_sceneTriangleBuffer = nullptr;
    m_maxTessellation = 10.0f;
    m_voxelTarget = nullptr;
    m_voxelNormalTarget = nullptr;
    m_voxelPointBuffer = nullptr;
    m_voxelising = 0;
    m_deepOpaqueShadowMap = nullptr;

    // 4. The object render state was reset by ResetBase, clone UV fields
    // included.
    m_objectDeformContext.Reset();
    m_hemisphereColour0 = Core::Vector4();
    m_hemisphereColour1 = Core::Vector4();

    // 5. Post-processing ends its leases before the next render; one still
    // here is a fault of its user, but the cache gets the target back.
    EndLeftOver(m_postProcessRenderTarget, 178, "m_postProcessRenderTarget == 0");
    EndLeftOver(m_postProcessDepthTarget, 179, "m_postProcessDepthTarget == 0");
    EndLeftOver(m_postProcessGlowTarget, 180, "m_postProcessGlowTarget == 0");
    m_postProcessWords[0] = m_postProcessWords[1] = 0;

    // 6.
    m_clipBoxWord = 0;
    m_nearClip = 0.1f;
    m_farClip = 1000.0f;
    m_currentEye = 0;
    m_currentView = 0;
    m_viewWord = 0;
    m_vrScale = 0.0f;
    m_clipBox[0] = m_clipBox[1] = m_clipBox[2] = -kFloatMax;
    m_clipBox[3] = m_clipBox[4] = m_clipBox[5] = kFloatMax;
    m_pointShadowPositionAttenuation = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_pointShadowTransforms = nullptr;

    // 7.
    m_surface = HalvenmarkResource::SurfaceProperties();
    m_surface2 = HalvenmarkResource::SurfaceProperties();
    m_viewSet.Reset();
    m_cameraViewSet.Reset();
    m_affectingLights.Clear();
    m_screenRegion[0] = m_screenRegion[1] = kFloatMax;
    m_screenRegion[2] = m_screenRegion[3] = -kFloatMax;
    m_screenRegionSet = 0;
    m_screenRegionSet2 = 0;
    m_forceGbufferAlpha = 0;
}

void RenderContext::UpdateViewProjection()
{
    m_viewProjection = m_view * m_projection;
    m_previousViewProjection = m_previousView * m_previousProjection;
    m_inverseView.Invert(m_view, false);
    m_inverseViewProjection.Invert(m_viewProjection, false);
}

void RenderContext::UpdateWorldMatrices()
{
    m_inverseWorld.Invert(m_worldMatrix, false);
    m_inverseTransposeWorld.SetTranspose(m_inverseWorld);
    Core::Matrix cloneInverse;
    cloneInverse.Invert(m_cloneInstance.m_transform, false);
    m_cloneInstance.m_inverseTranspose.SetTranspose(cloneInverse);
    m_worldView = m_worldMatrix * m_view;
    m_previousWorldView = m_prevWorldMatrix * m_previousView;
    m_inverseWorldView.Invert(m_worldView, false);
    m_worldViewProjection = m_worldMatrix * m_viewProjection;
    m_previousWorldViewProjection = m_prevWorldMatrix * m_previousViewProjection;
    m_inverseWorldViewProjection.Invert(m_worldViewProjection, false);
}

} // namespace Halvenmark::Fwd
