/*
 * Makes dynamic GPU buffers and hands out their memory for writing, through the shared
 * g_renderDevice. One of the two create calls has to succeed first; after that Lock and Unlock
 * bracket a refill. A create on a buffer that already exists, a second Lock before Unlock, and
 * calls made without a device or context are refused and change nothing.
 */
#include "D3D11/DrawBuffer.h"

#include "Core/System/LogMessage.h"
#include "D3D11/RenderDevice.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

bool DrawBuffer::CreateVertices(uint32_t bytes)
{
    if (m_buffer || !g_renderDevice || !g_renderDevice->m_device)
        return false;
    BufferDesc desc;
    desc.byteWidth = bytes;
    desc.usage = Usage::Dynamic;
    desc.bindFlags = BindFlag::VertexBuffer;
    desc.cpuAccessFlags = CpuAccess::Write;
    if (Failed(g_renderDevice->m_device->CreateBuffer(desc, nullptr, &m_buffer)))
    {
        HM_REPORT(Core::Warning, "") << "DrawBuffer.CreateVertices: unable to create buffer";
        m_buffer = nullptr;
        return false;
    }
    m_size = bytes;
    return true;
}

bool DrawBuffer::CreateStructured(uint32_t count, uint32_t stride)
{
    if (m_buffer || !g_renderDevice || !g_renderDevice->m_device)
        return false;
    BufferDesc desc;
    desc.byteWidth = count * stride;
    desc.usage = Usage::Dynamic;
    desc.bindFlags = BindFlag::ShaderResource;
    desc.cpuAccessFlags = CpuAccess::Write;
    desc.miscFlags = ResourceMisc::BufferStructured;
    desc.structureByteStride = stride;
    ShaderResourceViewDesc view;
    // A structured buffer's view carries no format of its own: Direct3D 11 wants Unknown here and
    // takes the element size from structureByteStride.
    view.format = Format::Unknown;
    view.viewDimension = SrvDimension::Buffer;
    view.buffer.firstElement = 0;
    view.buffer.numElements = count;
    if (Failed(g_renderDevice->m_device->CreateBuffer(desc, nullptr, &m_buffer)) ||
        Failed(g_renderDevice->m_device->CreateShaderResourceView(m_buffer.Get(), &view, &m_shaderResourceView)))
    {
        HM_REPORT(Core::Warning, "") << "DrawBuffer.CreateStructured: unable to create buffer";
        // The buffer may exist with only its view having failed. Dropping both leaves m_buffer
        // null, so a later create is not turned away.
        m_buffer = nullptr;
        m_shaderResourceView = nullptr;
        return false;
    }
    m_size = desc.byteWidth;
    return true;
}

void* DrawBuffer::Lock()
{
    if (!m_buffer || m_locked || !g_renderDevice || !g_renderDevice->m_context)
        return nullptr;
    MappedSubresource mapped;
    // Discard hands back memory with undefined contents, so the caller has to write everything the
    // next draw will read.
    if (Failed(g_renderDevice->m_context->Map(m_buffer.Get(), 0, MapType::WriteDiscard, 0, &mapped)) || !mapped.data)
    {
        HM_REPORT(Core::Warning, "") << "DrawBuffer.Lock: unable to lock buffer";
        return nullptr;
    }
    m_locked = true;
    return mapped.data;
}

void DrawBuffer::Unlock()
{
    if (!m_locked || !g_renderDevice || !g_renderDevice->m_context)
        return;
    g_renderDevice->m_context->Unmap(m_buffer.Get(), 0);
    m_locked = false;
}

} // namespace Halvenmark::D3D11
