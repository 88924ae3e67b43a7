/*
 * Holds one GPU buffer per object, of vertices or of indices, filled at creation or later from
 * system memory. While they live, both classes are listeners of the render device, if there is
 * one. Create has to succeed first: it makes the buffer and records its description in m_desc,
 * whose usage and size then steer UploadData. Dynamic buffers are filled between Lock and Unlock,
 * default ones through UpdateSubresource. An index buffer can also carry raw views for shaders,
 * and Bind hands it to the input assembler.
 */
#include "D3D11/VertexBuffer.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/BufferMapping.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

VertexBuffer::VertexBuffer()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

VertexBuffer::~VertexBuffer()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    ReleaseLastReference(m_vertexBuffer, "VertexBuffer.Destructor: MemLeak");
}

bool VertexBuffer::Create(uint32_t size, bool dynamic, const void* initialData)
{
    // One object makes one buffer: a second Create is refused and leaves the existing buffer and
    // its description as they were.
    if (m_vertexBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "VertexBuffer.Create: allready created";
        return false;
    }
    if (!GpuDevice())
        return false;
    BufferDesc desc;
    desc.byteWidth = size;
    desc.usage = dynamic ? Usage::Dynamic : Usage::Default;
    desc.bindFlags = BindFlag::VertexBuffer;
    // Direct3D 11 accepts CPU write access on a dynamic buffer but not on a default one, so this
    // flag has to follow the usage.
    desc.cpuAccessFlags = dynamic ? CpuAccess::Write : 0;
    SubresourceData data;
    data.sysMem = initialData;
    if (Failed(GpuDevice()->CreateBuffer(desc, initialData ? &data : nullptr, &m_vertexBuffer)))
    {
        m_vertexBuffer = nullptr;
        HM_REPORT(Core::Assert, "false") << "VertexBuffer.Create: unable to create vertexBuffer";
        return false;
    }
    m_vertexBuffer->GetDesc(&m_desc);
    return true;
}

void* VertexBuffer::Lock()
{
    return LockForWriting(m_vertexBuffer.Get(), m_desc, "m_vertexBuffer != 0",
                          "VertexBuffer.Lock: invalid vertexBuffer",
                          "VertexBuffer.Lock: unable to lock vertexBuffer");
}

void VertexBuffer::Unlock()
{
    UnlockBuffer(m_vertexBuffer.Get(), "m_vertexBuffer != 0", "VertexBuffer.Unlock: invalid vertexBuffer");
}

// Replaces the whole contents. m_systemMemoryData must hold at least m_desc.byteWidth bytes,
// because that many are read whatever the array's real length.
bool VertexBuffer::UploadData()
{
    if (!m_vertexBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "VertexBuffer.UploadData: invalid vertexBuffer";
        return false;
    }
    if (!m_systemMemoryData)
    {
        HM_REPORT(Core::Assert, "false") << "no data to set";
        return false;
    }
    if (m_desc.usage == Usage::Dynamic)
    {
        void* mapped = Lock();
        // Unlock belongs only to a Lock that succeeded, so a null pointer skips both the copy and
        // the Unlock.
        if (mapped)
        {
            std::memcpy(mapped, m_systemMemoryData, m_desc.byteWidth);
            Unlock();
        }
        return true;
    }
    // The null box covers the whole buffer; the pitches describe no layout here, since a buffer is
    // a single row.
    if (GpuContext())
        GpuContext()->UpdateSubresource(m_vertexBuffer.Get(), 0, nullptr, m_systemMemoryData, m_desc.byteWidth,
                                        m_desc.byteWidth);
    return true;
}

IndexBuffer::IndexBuffer()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

IndexBuffer::~IndexBuffer()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    // Views keep a reference to the resource they were made on, so both go first; otherwise the
    // buffer's own reference would not be the last one.
    m_unorderedAccessView = nullptr;
    m_shaderResourceView = nullptr;
    ReleaseLastReference(m_indexBuffer, "IndexBuffer.Destructor: MemLeak");
}

bool IndexBuffer::Create(uint32_t size, bool dynamic, const void* initialData, bool unorderedAccess)
{
    if (m_indexBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Create: already created";
        return false;
    }
    if (!GpuDevice())
        return false;
    BufferDesc desc;
    desc.byteWidth = size;
    if (unorderedAccess)
    {
        // Raw views address whole 4-byte words. Three 16-bit indices take 6 bytes and are refused;
        // padded to 8 bytes they pass.
        if (size % 4 != 0)
        {
            HM_REPORT(Core::Assert, "0") << "Error: can't create index buffers with UAVs that are not 4 byte aligned";
            return false;
        }
        // The dynamic argument is not consulted on this path: Direct3D 11 allows unordered access
        // on neither dynamic nor immutable buffers, so the usage is Default even when initial data
        // is given.
        desc.usage = Usage::Default;
        desc.bindFlags = BindFlag::IndexBuffer | BindFlag::ShaderResource | BindFlag::UnorderedAccess;
        // Without this flag at creation, the raw views made below would be refused.
        desc.miscFlags = ResourceMisc::BufferAllowRawViews;
    }
    else
    {
        // A static buffer made from its data never changes again; one made
        // without data stays writable through UpdateSubresource and Lock.
        if (dynamic)
        {
            desc.usage = Usage::Dynamic;
            desc.cpuAccessFlags = CpuAccess::Write;
        }
        else
        {
            // An immutable buffer must receive its contents at creation, so this usage is possible
            // only with initialData.
            desc.usage = initialData ? Usage::Immutable : Usage::Default;
        }
        desc.bindFlags = BindFlag::IndexBuffer;
    }
    SubresourceData data;
    data.sysMem = initialData;
    if (Failed(GpuDevice()->CreateBuffer(desc, initialData ? &data : nullptr, &m_indexBuffer)))
    {
        m_indexBuffer = nullptr;
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Create: unable to create index buffer";
        return false;
    }
    m_indexBuffer->GetDesc(&m_desc);
    // Create always selects 32-bit indices, so a buffer holding 16-bit ones needs its format
    // changed after this call, not before.
    m_indexFormat = Format::R32_Uint;
    if (!unorderedAccess)
        return true;
    UnorderedAccessViewDesc uavDesc;
    uavDesc.format = Format::R32_Typeless;
    uavDesc.viewDimension = UavDimension::Buffer;
    uavDesc.buffer.firstElement = 0;
    // Counted in 32-bit words, not bytes or indices: a 4096-byte buffer gives 1024 elements. The
    // size test above ensures that no tail is cut off.
    uavDesc.buffer.numElements = size / 4;
    uavDesc.buffer.flags = BufferUavFlag::Raw;
    if (Failed(GpuDevice()->CreateUnorderedAccessView(m_indexBuffer.Get(), &uavDesc, &m_unorderedAccessView)))
    {
        m_unorderedAccessView = nullptr;
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Create: unable to create IndexBuffer UAV";
        return false;
    }
    ShaderResourceViewDesc srvDesc;
    srvDesc.format = Format::R32_Typeless;
    // The raw flag exists only in the BufferEx form of a shader view; the plain Buffer form has no
    // flags.
    srvDesc.viewDimension = SrvDimension::BufferEx;
    srvDesc.bufferEx.firstElement = 0;
    srvDesc.bufferEx.numElements = size / 4;
    srvDesc.bufferEx.flags = BufferExSrvFlag::Raw;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_indexBuffer.Get(), &srvDesc, &m_shaderResourceView)))
    {
        m_shaderResourceView = nullptr;
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Create: unable to create IndexBuffer SRV";
        return false;
    }
    return true;
}

void* IndexBuffer::Lock()
{
    return LockForWriting(m_indexBuffer.Get(), m_desc, "m_indexBuffer != 0",
                          "IndexBuffer.Lock: invalid index buffer",
                          "IndexBuffer.Lock: unable to lock index buffer");
}

void IndexBuffer::Unlock()
{
    UnlockBuffer(m_indexBuffer.Get(), "m_indexBuffer != 0", "IndexBuffer.Unlock: invalid index buffer");
}

bool IndexBuffer::UploadData()
{
    if (!m_indexBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.UploadData: invalid index buffer";
        return false;
    }
    if (!m_systemMemoryData)
    {
        HM_REPORT(Core::Assert, "false") << "no data to set";
        return false;
    }
    // Only dynamic buffers can be mapped; the others take the data through
    // UpdateSubresource (an immutable buffer refuses it in the layer).
    if (m_desc.usage != Usage::Dynamic)
    {
        // The contents were fixed at creation. An index buffer meant to be updated later has to be
        // created as dynamic or without initial data.
        if (m_desc.usage == Usage::Immutable)
        {
            HM_REPORT(Core::Assert, "false") << "IndexBuffer.UploadData: immutable index buffer";
            return false;
        }
        if (GpuContext())
            GpuContext()->UpdateSubresource(m_indexBuffer.Get(), 0, nullptr, m_systemMemoryData, m_desc.byteWidth,
                                            m_desc.byteWidth);
        return true;
    }
    void* mapped = Lock();
    if (mapped)
    {
        std::memcpy(mapped, m_systemMemoryData, m_desc.byteWidth);
        Unlock();
    }
    return true;
}

bool IndexBuffer::Bind()
{
    if (!m_indexBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Bind: invalid index buffer";
        return false;
    }
    // The input assembler reads indices of 16 or 32 bits only, so a wrong format is stopped before
    // it reaches the context.
    if (m_indexFormat != Format::R16_Uint && m_indexFormat != Format::R32_Uint)
    {
        HM_REPORT(Core::Assert, "false") << "IndexBuffer.Bind: invalid index buffer format";
        return false;
    }
    if (GpuContext())
        GpuContext()->IASetIndexBuffer(m_indexBuffer.Get(), m_indexFormat, 0);
    return true;
}

} // namespace Halvenmark::D3D11
