/*
 * Makes a depth surface that can be written, tested against and sampled, or wraps a depth view
 * made elsewhere. Create builds a typeless texture and derives two depth views from it, while
 * Attach only stores the given view and its desc. Clear works on the writable view from either
 * path. The object is registered with the render device, if there is one, until it is destroyed.
 */
#include "D3D11/DepthStencil.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

DepthStencil::DepthStencil()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

DepthStencil::~DepthStencil()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_depthStencilView = nullptr;
    m_readOnlyView = nullptr;
    m_texture = nullptr;
}

uint64_t DepthStencil::GetMemoryUsage()
{
    // With a texture of its own the surface reports nothing here; the estimate is for an attached
    // view. It takes 4 bytes per sample, so 1920x1080 with 4 samples gives 33177600, and a sample
    // count of 0 is treated as 1.
    if (m_texture)
        return 0;
    return uint64_t(m_desc.width) * m_desc.height * 4 * std::max(1u, m_desc.sampleDesc.count);
}

bool DepthStencil::Create(uint32_t width, uint32_t height, Format format, uint32_t sampleCount)
{
    if (m_depthStencilView || m_readOnlyView || m_texture)
    {
        HM_REPORT(Core::Assert, "false") << "DepthStencil.Create: already created";
        return false;
    }
    // Every depth format but 24-bit depth with stencil is kept as a 32-bit
    // float depth.
    const bool packed = format == Format::D24_Unorm_S8_Uint;
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    // Typeless, because D3D11 does not let a texture with a depth format also be a shader
    // resource. The depth views and the shader view each name their own typed format from the same
    // family.
    desc.format = packed ? Format::R24G8_Typeless : Format::R32_Typeless;
    desc.sampleDesc.count = sampleCount;
    desc.sampleDesc.quality = 0;
    desc.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
    m_texture = Core::MakeRefAdopted(new Texture);
    if (!m_texture->CreateFromDesc(desc, nullptr, 0, packed ? Format::R24_Unorm_X8_Typeless : Format::R32_Float))
        return false;
    // Taken back from the texture, so m_desc describes what was made rather than what was asked
    // for.
    m_desc = m_texture->m_desc;
    m_viewDesc = DepthStencilViewDesc{};
    // The views must match the typeless texture: any other depth format
    // asked for (16-bit, 32-bit with stencil) is viewed as 32-bit float
    // depth, which the texture holds.
    m_viewDesc.format = packed ? Format::D24_Unorm_S8_Uint : Format::D32_Float;
    // The dimension has to agree with the texture's sample count: 1 gives Texture2D, 4 gives
    // Texture2DMS.
    m_viewDesc.viewDimension = sampleCount == 1 ? DsvDimension::Texture2D : DsvDimension::Texture2DMS;
    m_viewDesc.flags = 0;
    m_viewDesc.texture2D.mipSlice = 0;
    if (Failed(GpuDevice()->CreateDepthStencilView(m_texture->m_texture.Get(), &m_viewDesc, &m_depthStencilView)))
    {
        m_depthStencilView = nullptr;
        return false;
    }
    DepthStencilViewDesc readOnly = m_viewDesc;
    // Lets depth testing go on while a shader samples the same depth. Only depth is read-only; the
    // flag does not cover stencil.
    readOnly.flags = DsvFlag::ReadOnlyDepth;
    if (Failed(GpuDevice()->CreateDepthStencilView(m_texture->m_texture.Get(), &readOnly, &m_readOnlyView)))
    {
        m_readOnlyView = nullptr;
        return false;
    }
    HM_REPORT(Core::Info, "") << "DepthStencil.Create " << width << "x" << height << ", fmt: " << uint32_t(format)
                              << ", multisample: " << sampleCount;
    return true;
}

bool DepthStencil::Attach(DepthStencilView* view, const Texture2DDesc& desc)
{
    // A null view is refused before any member changes.
    if (!view)
        return false;
    view->GetDesc(&m_viewDesc);
    m_depthStencilView.Reset(view);
    m_desc = desc;
    return true;
}

void DepthStencil::Clear(float depth)
{
    if (!m_depthStencilView || !GpuContext())
        return;
    // Clears both planes in one call, stencil to 0.
    GpuContext()->ClearDepthStencilView(m_depthStencilView.Get(), ClearFlag::Depth | ClearFlag::Stencil, depth, 0);
}

} // namespace Halvenmark::D3D11
