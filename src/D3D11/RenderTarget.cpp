/*
 * Gives the pipeline a colour surface to draw into, by making a texture and its view, by wrapping
 * a given texture, or by taking a ready view. Each Create overload asks IsCreated first, so an
 * object that has been filled is not filled again. They leave behind the view, its description
 * and, where there is one, the 2D texture; Clear then needs the view and the device context. While
 * g_renderDevice is set, the constructor puts the object on the device's listener list and the
 * destructor takes it off.
 */
#include "D3D11/RenderTarget.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

RenderTarget::RenderTarget()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

RenderTarget::~RenderTarget()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_renderTargetView = nullptr;
    m_texture = nullptr;
}

// One of the two members is enough to count as created. A Create that fails after setting
// m_texture thus leaves an object that refuses further attempts; drop it and make a new one.
bool RenderTarget::IsCreated()
{
    if (!m_renderTargetView && !m_texture)
        return false;
    HM_REPORT(Core::Assert, "false") << "RenderTarget.Create: already created";
    return true;
}

bool RenderTarget::Create(uint32_t width, uint32_t height, Format format, uint32_t sampleCount)
{
    if (IsCreated())
        return false;
    if (sampleCount == 0)
        return false;
    // A side of 0 becomes 1, because Direct3D has no empty textures. A sample count of 0 is
    // refused above instead.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.sampleDesc.count = sampleCount;
    desc.sampleDesc.quality = 0;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget;
    m_texture = Core::MakeRefAdopted(new Texture);
    if (!m_texture->CreateFromDesc(desc, nullptr, 0, Format::Unknown))
        return false;
    m_desc = m_texture->m_desc;
    m_viewDesc = RenderTargetViewDesc{};
    m_viewDesc.format = format;
    // Direct3D wants the view dimension to agree with the texture: Texture2DMS goes with more than
    // one sample and has no mip slice to choose.
    m_viewDesc.viewDimension = sampleCount == 1 ? RtvDimension::Texture2D : RtvDimension::Texture2DMS;
    m_viewDesc.texture2D.mipSlice = 0;
    if (Failed(GpuDevice()->CreateRenderTargetView(m_texture->m_texture.Get(), &m_viewDesc, &m_renderTargetView)))
    {
        m_renderTargetView = nullptr;
        return false;
    }
    HM_REPORT(Core::Info, "") << "RenderTarget.Create " << width << "x" << height << ", fmt: " << uint32_t(format)
                              << ", multisample: " << sampleCount;
    return true;
}

bool RenderTarget::Create(Texture2D* texture)
{
    // The caller has given its reference away even when the call is refused, so the early exits
    // release it.
    if (IsCreated())
    {
        if (texture)
            texture->Release();
        return false;
    }
    if (!texture || !GpuDevice())
    {
        if (texture)
            texture->Release();
        return false;
    }
    m_texture = Core::MakeRefAdopted(new Texture);
    (void)m_texture->Wrap(texture);
    m_desc = m_texture->m_desc;
    m_viewDesc = RenderTargetViewDesc{};
    m_viewDesc.format = m_desc.format;
    m_viewDesc.viewDimension = m_desc.sampleDesc.count <= 1 ? RtvDimension::Texture2D : RtvDimension::Texture2DMS;
    // Without a description Direct3D views mip 0 in the texture's own format; the m_viewDesc
    // filled above is only a record for readers.
    if (Failed(GpuDevice()->CreateRenderTargetView(texture, nullptr, &m_renderTargetView)))
    {
        m_renderTargetView = nullptr;
        return false;
    }
    return true;
}

bool RenderTarget::Create(RenderTargetView* view, const Texture2DDesc& desc)
{
    if (IsCreated())
        return false;
    if (!view)
        return false;
    m_desc = desc;
    view->GetDesc(&m_viewDesc);
    m_renderTargetView.Reset(view);
    Resource* resource = nullptr;
    // GetResource adds a reference. The wrapper takes it for a 2D texture; for another kind of
    // resource it is released and m_texture stays null.
    view->GetResource(&resource);
    if (resource)
    {
        if (resource->GetType() == ResourceDimension::Texture2D)
        {
            m_texture = Core::MakeRefAdopted(new Texture);
            (void)m_texture->Wrap(static_cast<Texture2D*>(resource));
        }
        else
        {
            resource->Release();
        }
    }
    return true;
}

bool RenderTarget::Create(RenderTargetView* view, const Texture3DDesc& desc)
{
    if (IsCreated())
        return false;
    if (!view)
        return false;
    m_volumeDesc = desc;
    // Code that reads the 2D description still finds the volume's width, height and format. The
    // depth is only in m_volumeDesc, and m_texture stays null.
    m_desc = ZeroTexture2DDesc();
    m_desc.width = desc.width;
    m_desc.height = desc.height;
    m_desc.format = desc.format;
    m_desc.sampleDesc.count = 0;
    view->GetDesc(&m_viewDesc);
    m_renderTargetView.Reset(view);
    return true;
}

void RenderTarget::Clear(float r, float g, float b, float a)
{
    if (!m_renderTargetView || !GpuContext())
        return;
    const float colour[4] = {r, g, b, a};
    GpuContext()->ClearRenderTargetView(m_renderTargetView.Get(), colour);
}

void RenderTarget::ClearARGB(uint32_t argb)
{
    // One 255th. For example 0xFF804000 gives red 0.502, green 0.251, blue 0 and alpha 1: alpha is
    // the top byte but is passed last.
    constexpr float kScale = 0.003921569f;
    Clear(float((argb >> 16) & 0xFF) * kScale, float((argb >> 8) & 0xFF) * kScale, float(argb & 0xFF) * kScale,
          float((argb >> 24) & 0xFF) * kScale);
}

} // namespace Halvenmark::D3D11
