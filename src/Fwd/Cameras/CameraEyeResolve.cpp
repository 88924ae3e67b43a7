/*
 * Provides what full-screen eye passes have in common: shared shader and geometry, a cleared
 * target, a draw into a chosen viewport and a view set for two eyes side by side.
 * SharedDrawObjects fetches its objects from the render services on first use, and its getters all
 * go through Take. For the view set, SetSideBySideEye fills one eye's slots and
 * FinishSideBySideViews the values common to both; neither calls the other, so a caller needs
 * both.
 */
#include "Fwd/Cameras/CameraEyeResolve.h"

#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::Fwd::CameraEyeResolve {

SharedDrawObjects::SharedDrawObjects(const char* key, const char* effectName, const char* effectText, Geometry geometry)
    : m_key(key), m_effectName(effectName), m_effectText(effectText), m_geometryKind(geometry)
{
}

SharedDrawObjects::~SharedDrawObjects()
{
    m_shader.Reset();
    m_geometry.Reset();
}

void SharedDrawObjects::Take()
{
    // Without a device nothing can be made; a later draw tries again.
    if (m_taken || !D3D11::GpuDevice())
        return;
    RenderServices* services = RenderServices::Current();
    // Set before the requests, so they are made once only: an effect that could not be had is not
    // asked for again on later draws.
    m_taken = true;
    const std::string key = m_key;
    m_shader = services->SharedEffect(key + "/shader", m_effectName, m_effectText);
    const Geometry kind = m_geometryKind;
    // The kind is captured by value from a local, so the factory does not hold on to this object.
    m_geometry = services->Shared<BaseGeometry>(key + "/geometry", [kind] {
        return kind == Geometry::kQuad ? CreateQuadGeometry(false, false, false) : CreateFullScreenTriangleGeometry();
    });
}

BaseShader* SharedDrawObjects::GetShader()
{
    Take();
    // A shader object without an effect counts as no shader, so callers need only test for null.
    return m_shader && m_shader->GetEffect() ? m_shader.Get() : nullptr;
}

BaseGeometry* SharedDrawObjects::GetGeometry()
{
    Take();
    return m_geometry.Get();
}

SharedDrawObjects::ResolveInputs SharedDrawObjects::GatherResolveInputs(const RenderContext& ctx, BaseShader* ownShader)
{
    // A caller's own shader takes precedence over the shared one. Either may still be null, which
    // DrawInViewport turns down.
    BaseShader* shader = ownShader ? ownShader : GetShader();
    BaseGeometry* geometry = GetGeometry();
    return ResolveInputs{shader, geometry, CameraResolveLayer(ctx)};
}

D3D11::RenderTarget* TakeClearedOutput(RenderContext& ctx, const D3D11::RenderTarget* like)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !like)
        return nullptr;
    // The target takes its size and format from `like`. It is cleared because one from the cache
    // may still hold an earlier picture.
    D3D11::RenderTarget* output = cache->GetRenderTarget(like->m_desc.width, like->m_desc.height, like->m_desc.format, 1);
    if (output)
        output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return output;
}

bool DrawInViewport(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, const char* technique,
                    const ViewRect* viewport)
{
    // Tested before the viewport is touched, so a refused draw leaves the context as it was.
    if (!shader || !geometry || !shader->GetTechniqueByName(technique))
        return false;
    // Without a rectangle the current viewport stays in force. One that is set here is not put
    // back after the draw.
    if (viewport)
    {
        if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        {
            const Platform::Gpu::Viewport rect{viewport->m_x,     viewport->m_y,        viewport->m_width,
                                               viewport->m_height, viewport->m_minDepth, viewport->m_maxDepth};
            context->RSSetViewports(1, &rect);
        }
    }
    return DeferredOutputSteps::DrawWithTechnique(ctx, shader, geometry, technique);
}

void SetSideBySideEye(CameraViewSet& views, int32_t eye, float width, float height, const Core::Vector3& position,
                      float nearClip, float farClip)
{
    // `eye` indexes the arrays unchecked and must be 0 or 1. At a width of 960, eye 0 starts at x
    // = 0 and eye 1 at x = 960, each covering the full height.
    ViewRect& rect = views.m_viewports[eye];
    rect.m_x = static_cast<float>(eye) * width;
    rect.m_y = 0.0f;
    rect.m_width = width;
    rect.m_height = height;
    rect.m_minDepth = 0.0f;
    rect.m_maxDepth = 1.0f;
    views.m_eyePositions[eye] = Core::Vector4(position.x, position.y, position.z, 1.0f);
    views.m_eyeIndices[eye] = eye;
    views.m_nearClips[eye] = nearClip;
    views.m_farClips[eye] = farClip;
}

void FinishSideBySideViews(CameraViewSet& views, uint32_t tileWidth, uint32_t tileHeight)
{
    // The count is fixed at two, so the slots of both eyes must be filled before the set is used.
    views.m_viewCount = 2;
    views.m_wrapViews = 0;
    views.m_tileWidth = static_cast<int32_t>(tileWidth);
    views.m_tileHeight = static_cast<int32_t>(tileHeight);
}

} // namespace Halvenmark::Fwd::CameraEyeResolve
