/*
 * Creates and maps a dynamic constant buffer, and registers the object with the render device, if
 * there is one, until it is destroyed. Create can succeed once per object; after that, a Lock that
 * returned a pointer is to be paired with an Unlock, as WriteMapped does. Without a buffer or a
 * context, Lock returns null and Unlock unmaps nothing.
 */
#include "D3D11/ConstantBuffer.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform;

ConstantBuffer::ConstantBuffer()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

ConstantBuffer::~ConstantBuffer()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_buffer = nullptr;
}

bool ConstantBuffer::Create(uint32_t size)
{
    if (m_buffer)
    {
        HM_REPORT(Core::Assert, "false") << "ConstantBuffer.Create: already created";
        return false;
    }
    // Creation goes on after the warning, because the size is adjusted below: 20 becomes 32, and
    // an aligned 64 becomes 80.
    if (size % 16 != 0)
        HM_WARNING() << "Warning : constant buffer size not 16 byte aligned";
    Gpu::BufferDesc desc;
    // One register more than the rounded-down size, for every size.
    desc.byteWidth = (size & ~15u) + 16;
    desc.usage = Gpu::Usage::Dynamic;
    desc.bindFlags = Gpu::BindFlag::ConstantBuffer;
    desc.cpuAccessFlags = Gpu::CpuAccess::Write;
    // Kept local until creation succeeds, so a failure leaves m_buffer null and Create can be
    // called again.
    Core::Ref<Gpu::Buffer> buffer;
    if (!GpuDevice() ||
        Gpu::Failed(GpuDevice()->CreateBuffer(desc, nullptr, &buffer)))
    {
        HM_REPORT(Core::Assert, "false") << "ConstantBuffer.Create: unable to create ConstantBuffer";
        return false;
    }
    m_buffer = buffer;
    m_buffer->GetDesc(&m_desc);
    // GetSize therefore returns the enlarged size, 80 for a request of 64.
    m_size = m_desc.byteWidth;
    return true;
}

void* ConstantBuffer::Lock()
{
    if (!m_buffer)
        HM_REPORT(Core::Assert, "m_buffer != 0") << "ConstantBuffer.Lock: invalid ConstantBuffer";
    if (!m_buffer || !GpuContext())
        return nullptr;
    Gpu::MappedSubresource mapped;
    // WriteDiscard returns memory with undefined contents, so the caller has to write all the
    // bytes a shader will read.
    if (Gpu::Failed(GpuContext()->Map(m_buffer.Get(), 0, Gpu::MapType::WriteDiscard, 0, &mapped)))
    {
        HM_REPORT(Core::Assert, "false") << "ConstantBuffer.Lock: unable to lock ConstantBuffer";
        return nullptr;
    }
    return mapped.data;
}

void ConstantBuffer::Unlock()
{
    if (!m_buffer)
        HM_REPORT(Core::Assert, "m_buffer != 0") << "ConstantBuffer.Unlock: invalid ConstantBuffer";
    if (m_buffer && GpuContext())
        GpuContext()->Unmap(m_buffer.Get(), 0);
}

} // namespace Halvenmark::D3D11
