/*
 * Creates structured and raw GPU buffers together with their views, maps them for the CPU, and
 * clears, resets or copies their contents and hidden counters. An object is filled by one
 * successful create call, which sets the buffer, its views and the description that locking uses
 * later; a second call on it is refused. GPU-only contents are read through a staging copy that is
 * made on first use and kept. Methods that need a view or the device context do nothing when it is
 * absent.
 */
#include "D3D11/StructuredBuffer.h"

#include "Base/LogMessage.h"
#include "D3D11/BufferMapping.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// The device pointer stays valid after the device is lost, for instance through a driver reset, so
// the removal reason has to be asked as well.
bool DeviceUsable()
{
    return GpuDevice() && GpuDevice()->GetDeviceRemovedReason() == kOk;
}

constexpr const char* kCreateFailed = "StructuredBuffer.Create: unable to create StructuredBuffer";

// Raw views count 32-bit words from the start of the buffer.
UnorderedAccessViewDesc RawUavDesc(uint32_t words)
{
    // Direct3D accepts the raw flag only with the typeless 32-bit format. A buffer of 64 bytes is
    // described as 16 words.
    UnorderedAccessViewDesc desc;
    desc.format = Format::R32_Typeless;
    desc.viewDimension = UavDimension::Buffer;
    desc.buffer.firstElement = 0;
    desc.buffer.numElements = words;
    desc.buffer.flags = BufferUavFlag::Raw;
    return desc;
}

ShaderResourceViewDesc RawSrvDesc(uint32_t words)
{
    ShaderResourceViewDesc desc;
    desc.format = Format::R32_Typeless;
    // The plain buffer dimension has no flags field, so a raw shader view needs the extended one.
    desc.viewDimension = SrvDimension::BufferEx;
    desc.bufferEx.firstElement = 0;
    desc.bufferEx.numElements = words;
    desc.bufferEx.flags = BufferExSrvFlag::Raw;
    return desc;
}

// Copies a GPU-only buffer into its staging twin, made on first use with the
// given element count and size, and maps the twin for reading. The caller
// unlocks the twin when done.
void* ReadBack(Buffer* source, Core::Ref<StructuredBuffer>& staging, uint32_t count, uint32_t size)
{
    if (!source || !GpuContext())
        return nullptr;
    if (!staging)
    {
        // The copy is stored in `staging` only once its creation has succeeded, so after a failure
        // the next call tries again.
        Core::Ref<StructuredBuffer> copy(new StructuredBuffer, Core::AdoptRef);
        if (!copy->CreateStaging(count, size))
            return nullptr;
        staging = copy;
    }
    // CopyResource needs both buffers to have the same byte size. The twin keeps the size of the
    // first call, which holds as long as the source is not replaced by one of another size.
    GpuContext()->CopyResource(staging->m_buffer.Get(), source);
    // Waiting is needed here, because the copy has only been queued and the GPU may not have
    // reached it yet.
    return staging->LockRead(true);
}

} // namespace

StructuredBuffer::StructuredBuffer()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

StructuredBuffer::~StructuredBuffer()
{
    // The render device may already be gone when a buffer ends, hence the check before taking this
    // object off its listener list.
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_unorderedAccessView = nullptr;
    m_shaderResourceView = nullptr;
    m_buffer = nullptr;
    m_countCopyBuffer = nullptr;
    m_debugBuffer = nullptr;
}

// Reports the misuse itself, so the create methods only have to return false. Any one of the three
// objects is enough to count as created.
bool StructuredBuffer::IsCreated() const
{
    if (!m_buffer && !m_unorderedAccessView && !m_shaderResourceView)
        return false;
    HM_REPORT(Core::Assert, "false") << "StructuredBuffer.Create: already created";
    return true;
}

bool StructuredBuffer::Create(uint32_t count, uint32_t size, bool dynamic, bool unorderedAccess,
                              const void* initialData)
{
    if (IsCreated())
        return false;
    if (!DeviceUsable())
        return false;
    // The product is formed in 64 bits so that large requests are recognised. 65536 elements of
    // 65536 bytes make 4294967296, which in 32 bits would wrap to 0 and pass for an empty buffer.
    const uint64_t bytes = uint64_t(count) * size;
    if (bytes == 0)
    {
        HM_REPORT(Core::Assert, "false") << "StructuredBuffer.Create: 0-element buffer.";
        return false;
    }
    // The description holds the byte width in 32 bits, so nothing larger can be asked for.
    if (bytes > 0xFFFFFFFFull)
    {
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    BufferDesc desc;
    desc.byteWidth = uint32_t(bytes);
    // Direct3D does not allow unordered access on a dynamic buffer, so asking for both makes
    // CreateBuffer fail and ends in the report below.
    desc.usage = dynamic ? Usage::Dynamic : Usage::Default;
    desc.bindFlags = BindFlag::ShaderResource | (unorderedAccess ? BindFlag::UnorderedAccess : 0u);
    desc.cpuAccessFlags = dynamic ? CpuAccess::Write : 0;
    desc.miscFlags = ResourceMisc::BufferStructured;
    // The stride has to be a multiple of 4 and at most 2048 bytes, or the device refuses the
    // buffer.
    desc.structureByteStride = size;
    SubresourceData data;
    data.sysMem = initialData;
    // Without initial data the descriptor pointer itself must be null, not a descriptor holding a
    // null address.
    if (Failed(GpuDevice()->CreateBuffer(desc, initialData ? &data : nullptr, &m_buffer)))
    {
        m_buffer = nullptr;
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    // A null description makes a view of the whole buffer. A view that cannot be made is left null
    // and does not fail the call, so true promises a buffer but not its views.
    if (unorderedAccess && Failed(GpuDevice()->CreateUnorderedAccessView(m_buffer.Get(), nullptr,
                                                                         &m_unorderedAccessView)))
        m_unorderedAccessView = nullptr;
    if (Failed(GpuDevice()->CreateShaderResourceView(m_buffer.Get(), nullptr, &m_shaderResourceView)))
        m_shaderResourceView = nullptr;
    // The description is read back from the finished buffer and kept for Lock.
    m_buffer->GetDesc(&m_desc);
    m_elementCount = count;
    m_elementSize = size;
    m_append = false;
    return true;
}

// The hidden counter belongs to the unordered access view, which is why that view needs an
// explicit description here and why failing to make it fails the call, unlike in Create.
bool StructuredBuffer::CreateWithCounter(uint32_t count, uint32_t size, bool counter)
{
    if (IsCreated())
        return false;
    if (!DeviceUsable())
        return false;
    BufferDesc desc;
    desc.byteWidth = count * size;
    desc.usage = Usage::Default;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess;
    desc.miscFlags = ResourceMisc::BufferStructured;
    desc.structureByteStride = size;
    if (Failed(GpuDevice()->CreateBuffer(desc, nullptr, &m_buffer)))
    {
        m_buffer = nullptr;
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    UnorderedAccessViewDesc uavDesc;
    // A view of a structured buffer must leave the format unknown, as the element layout comes
    // from the stride.
    uavDesc.format = Format::Unknown;
    uavDesc.viewDimension = UavDimension::Buffer;
    uavDesc.buffer.firstElement = 0;
    uavDesc.buffer.numElements = count;
    // The append flag serves append and consume buffers in the shader; the counter flag serves
    // IncrementCounter and DecrementCounter on a read-write buffer.
    uavDesc.buffer.flags = counter ? BufferUavFlag::Counter : BufferUavFlag::Append;
    if (Failed(GpuDevice()->CreateUnorderedAccessView(m_buffer.Get(), &uavDesc, &m_unorderedAccessView)))
    {
        m_unorderedAccessView = nullptr;
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    if (Failed(GpuDevice()->CreateShaderResourceView(m_buffer.Get(), nullptr, &m_shaderResourceView)))
        m_shaderResourceView = nullptr;
    m_buffer->GetDesc(&m_desc);
    m_elementCount = count;
    m_elementSize = size;
    m_append = !counter;
    m_counter = counter;
    return true;
}

// A staging buffer cannot be bound to the pipeline, so it gets no bind flags and no views. It
// serves only as a copy target that the CPU can map.
bool StructuredBuffer::CreateStaging(uint32_t count, uint32_t size)
{
    if (IsCreated())
        return false;
    if (!GpuDevice())
        return false;
    BufferDesc desc;
    desc.byteWidth = count * size;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = CpuAccess::Read | CpuAccess::Write;
    desc.miscFlags = ResourceMisc::BufferStructured;
    desc.structureByteStride = size;
    if (Failed(GpuDevice()->CreateBuffer(desc, nullptr, &m_buffer)))
    {
        m_buffer = nullptr;
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    m_buffer->GetDesc(&m_desc);
    m_elementCount = count;
    m_elementSize = size;
    return true;
}

void* StructuredBuffer::Lock()
{
    return LockForWriting(m_buffer.Get(), m_desc, "m_buffer != 0",
                          "StructuredBuffer.Lock: invalid StructuredBuffer",
                          "StructuredBuffer.Lock: unable to lock StructuredBuffer");
}

// With `wait` the call blocks until the GPU has finished with the buffer. Without it a busy buffer
// gives null at once, and the caller can ask again later. Only a non-null result has to be
// followed by Unlock.
void* StructuredBuffer::LockRead(bool wait)
{
    if (!m_buffer)
    {
        HM_REPORT(Core::Assert, "m_buffer != 0") << "StructuredBuffer.Lock: invalid StructuredBuffer";
        return nullptr;
    }
    MappedSubresource mapped;
    if (!GpuContext() ||
        Failed(GpuContext()->Map(m_buffer.Get(), 0, MapType::Read, wait ? 0 : MapFlag::DoNotWait, &mapped)) ||
        !mapped.data)
    {
        // A poll that finds the GPU busy is not an error.
        if (wait)
            HM_REPORT(Core::Assert, "false") << "StructuredBuffer.Lock: unable to lock StructuredBuffer";
        return nullptr;
    }
    return mapped.data;
}

void StructuredBuffer::Unlock()
{
    UnlockBuffer(m_buffer.Get(), "m_buffer != 0", "StructuredBuffer.Unlock: invalid StructuredBuffer");
}

void* StructuredBuffer::LockDebugBuffer()
{
    HM_WARNING() << "StructuredBuffer: LockDebugBuffer";
    // The memory returned belongs to m_debugBuffer, so that is the object to unlock, not this one.
    return ReadBack(m_buffer.Get(), m_debugBuffer, m_elementCount, m_elementSize);
}

// Direct3D 11 sets a hidden counter only while binding its view, so the view is bound for a moment
// with a start count of 0. This uses compute slot 0, and whatever was bound there before is lost.
void StructuredBuffer::ResetCounter()
{
    if (!m_unorderedAccessView || !GpuContext())
        return;
    UnorderedAccessView* view = m_unorderedAccessView.Get();
    const uint32_t zero = 0;
    GpuContext()->CSSetUnorderedAccessViews(0, 1, &view, &zero);
    // Unbinding frees the buffer for use as a shader input, which Direct3D does not allow while it
    // is still bound for writing.
    UnorderedAccessView* none = nullptr;
    GpuContext()->CSSetUnorderedAccessViews(0, 1, &none, &zero);
}

// Writes the 4-byte count at the start of the destination and leaves the rest of it unchanged.
void StructuredBuffer::CopyCountTo(RawBuffer* destination)
{
    if (m_unorderedAccessView && destination && destination->m_buffer && GpuContext())
        GpuContext()->CopyStructureCount(destination->m_buffer.Get(), 0, m_unorderedAccessView.Get());
}

// The count takes two steps: into a raw buffer kept by the destination, then from there into the
// destination. The second step copies the whole resource, so all of the destination is
// overwritten, not just its first 4 bytes.
void StructuredBuffer::CopyCountToBuffer(StructuredBuffer* destination)
{
    if (!m_unorderedAccessView || !destination || !destination->m_buffer || !GpuContext())
        return;
    destination->CreateCountCopyBuffer();
    RawBuffer* countCopy = destination->m_countCopyBuffer.Get();
    if (!countCopy || !countCopy->m_buffer)
        return;
    GpuContext()->CopyStructureCount(countCopy->m_buffer.Get(), 0, m_unorderedAccessView.Get());
    GpuContext()->CopyResource(destination->m_buffer.Get(), countCopy->m_buffer.Get());
}

// The raw buffer matches this buffer's byte size, as CopyResource requires, and is reused by later
// calls whatever source the count comes from. If it cannot be made the member stays null, which
// CopyCountToBuffer checks.
void StructuredBuffer::CreateCountCopyBuffer()
{
    if (m_countCopyBuffer)
        return;
    Core::Ref<RawBuffer> copy(new RawBuffer, Core::AdoptRef);
    if (copy->Create(m_elementCount * m_elementSize, true, false))
        m_countCopyBuffer = copy;
}

// The bits are written without conversion, so 0x3F800000 fills float fields with 1.0.
void StructuredBuffer::ClearUAVUint(uint32_t value)
{
    if (!m_unorderedAccessView || !GpuContext())
        return;
    const uint32_t values[4] = {value, value, value, value};
    GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
}

void StructuredBuffer::ClearUAVPairs()
{
    if (!m_unorderedAccessView || !GpuContext())
        return;
    const uint32_t values[4] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
    GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), values);
}

RawBuffer::RawBuffer()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

RawBuffer::~RawBuffer()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_unorderedAccessView = nullptr;
    m_shaderResourceView = nullptr;
    m_buffer = nullptr;
    m_debugBuffer = nullptr;
}

bool RawBuffer::Create(uint32_t size, bool unorderedAccess, bool dynamic)
{
    if (m_buffer || m_unorderedAccessView || m_shaderResourceView)
    {
        HM_REPORT(Core::Assert, "false") << "StructuredBuffer.Create: already created";
        return false;
    }
    // Raw views address whole 32-bit words, so an odd size is rounded up and creation goes on: 10
    // becomes (10 + 3) & ~3 = 12, which gives views of 3 words.
    if (size % 4 != 0)
    {
        HM_WARNING() << "RawBuffer.Create: Size not multiple of 4.";
        size = (size + 3) & ~3u;
    }
    if (!GpuDevice())
        return false;
    BufferDesc desc;
    desc.byteWidth = size;
    desc.usage = dynamic ? Usage::Dynamic : Usage::Default;
    desc.cpuAccessFlags = dynamic ? CpuAccess::Write : 0;
    desc.bindFlags = BindFlag::ShaderResource | (unorderedAccess ? BindFlag::UnorderedAccess : 0u);
    desc.miscFlags = ResourceMisc::BufferAllowRawViews;
    if (Failed(GpuDevice()->CreateBuffer(desc, nullptr, &m_buffer)))
    {
        m_buffer = nullptr;
        HM_REPORT(Core::Assert, "false") << kCreateFailed;
        return false;
    }
    if (unorderedAccess)
    {
        const UnorderedAccessViewDesc uavDesc = RawUavDesc(size / 4);
        if (Failed(GpuDevice()->CreateUnorderedAccessView(m_buffer.Get(), &uavDesc, &m_unorderedAccessView)))
            m_unorderedAccessView = nullptr;
    }
    const ShaderResourceViewDesc srvDesc = RawSrvDesc(size / 4);
    if (Failed(GpuDevice()->CreateShaderResourceView(m_buffer.Get(), &srvDesc, &m_shaderResourceView)))
        m_shaderResourceView = nullptr;
    m_buffer->GetDesc(&m_desc);
    // This is the rounded size, so LockDebugBuffer can divide it by 4 without a remainder.
    m_size = size;
    return true;
}

void* RawBuffer::Lock()
{
    return LockForWriting(m_buffer.Get(), m_desc, "m_buffer != 0",
                          "RawBuffer.Lock: invalid RawBuffer",
                          "RawBuffer.Lock: unable to lock RawBuffer");
}

void RawBuffer::Unlock()
{
    UnlockBuffer(m_buffer.Get(), "m_buffer != 0", "RawBuffer.Unlock: invalid RawBuffer");
}

void* RawBuffer::LockDebugBuffer()
{
    HM_WARNING() << "RawBuffer: LockDebugBuffer";
    // The raw contents are described as 4-byte elements: 64 bytes become 16 elements of 4, which
    // gives the staging copy the same byte size.
    return ReadBack(m_buffer.Get(), m_debugBuffer, m_size / 4, 4);
}

// Has no effect on a buffer created without unordered access, since the clear works through that
// view.
void RawBuffer::ClearUAV()
{
    if (!m_unorderedAccessView || !GpuContext())
        return;
    const uint32_t zero[4] = {0, 0, 0, 0};
    GpuContext()->ClearUnorderedAccessViewUint(m_unorderedAccessView.Get(), zero);
}

} // namespace Halvenmark::D3D11
