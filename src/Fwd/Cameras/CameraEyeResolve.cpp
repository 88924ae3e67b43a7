#include "Fwd/Cameras/CameraEyeResolve.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::Fwd::CameraEyeResolve {

SharedDrawObjects::SharedDrawObjects(SharedSlots& slots, const char* effectName, const char* effectText,
                                     Geometry geometry)
    : m_slots(slots), m_effectName(effectName), m_effectText(effectText), m_geometryKind(geometry)
{
}

SharedDrawObjects::~SharedDrawObjects()
{
    DropSharedComputeEffect(m_shader, m_slots.shader);
    BaseGeometry* geometry = m_geometry.Detach();
    if (geometry && geometry->Release() == 0 && m_slots.geometry == geometry)
        m_slots.geometry = nullptr;
}

void SharedDrawObjects::Take()
{
    // Without a device nothing can be made; a later draw tries again.
    if (m_taken || !D3D11::GpuDevice())
        return;
    m_taken = true;
    m_shader = TakeSharedComputeEffect(m_slots.shader, m_effectName, m_effectText, nullptr);
    if (m_slots.geometry)
    {
        m_geometry = Core::Ref<BaseGeometry>(m_slots.geometry);
        return;
    }
    m_geometry = Core::MakeRefAdopted(m_geometryKind == Geometry::kQuad ? CreateQuadGeometry(false, false, false)
                                                                        : CreateFullScreenTriangleGeometry());
    m_slots.geometry = m_geometry.Get();
}

BaseShader* SharedDrawObjects::GetShader()
{
    Take();
    return m_shader && m_shader->GetEffect() ? m_shader.Get() : nullptr;
}

BaseGeometry* SharedDrawObjects::GetGeometry()
{
    Take();
    return m_geometry.Get();
}

D3D11::RenderTarget* TakeClearedOutput(const D3D11::RenderTarget* like)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !like)
        return nullptr;
    D3D11::RenderTarget* output = cache->GetRenderTarget(like->m_desc.width, like->m_desc.height, like->m_desc.format, 1);
    if (output)
        output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return output;
}

bool DrawInViewport(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, const char* technique,
                    const ViewRect* viewport)
{
    if (!shader || !geometry || !shader->GetTechniqueByName(technique))
        return false;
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

void SetTexture(BaseShader* shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader ? shader->GetParamBySemantic(semantic) : nullptr)
        param->Set(texture);
}

} // namespace Halvenmark::Fwd::CameraEyeResolve
