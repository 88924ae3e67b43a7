/*
 * Holds the arguments of one indirect draw or dispatch on the GPU and issues that call. Create
 * makes up to three buffers: a small count buffer, a writable copy for shaders and, from feature
 * level 11_0, the argument buffer the call reads. Shaders fill the writable copy or raise the
 * hidden counter of another buffer, UpdateCountBuffer carries the result into the argument buffer,
 * and then the draw or dispatch of the matching type is issued. Without that update the call still
 * reads the arguments the buffer was created with or last given.
 */
#include "D3D11/DrawIndirectArgumentBuffer.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Draws start with no vertices and one instance; dispatches with no groups
// in x and one in y and z, so a count of 0 in the first value does nothing.
constexpr uint32_t kDrawDefaults[4] = {0, 1, 0, 0};
// An indexed indirect draw reads five values: index count, instance count, first index, base
// vertex and first instance. The last three entries only fill the buffer up to the eight values of
// ValueCount.
constexpr uint32_t kDrawIndexedDefaults[8] = {0, 1, 0, 0, 0, 0, 0, 0};
// A dispatch reads three group counts; the fourth entry fills the buffer up to four values.
constexpr uint32_t kDispatchDefaults[4] = {0, 1, 1, 0};

// Also false when there is no render device, so a caller needs no null check of its own.
bool HasIndirectCalls()
{
    return g_renderDevice && g_renderDevice->m_featureLevel >= FeatureLevel::Level11_0;
}

constexpr const char* kUpdateNotCreated = "DrawIndirectArgumentBuffer.UpdateCountBuffer: not created";

} // namespace

// Create sizes both argument buffers from this count and reads as many values from
// DefaultArguments, so a new type needs an entry in both switches and a table of at least this
// length.
uint32_t DrawIndirectArgumentBuffer::ValueCount(uint32_t type)
{
    switch (type)
    {
    case kDrawInstanced: return 4;
    case kDrawIndexedInstanced: return 8;
    case kDispatch: return 4;
    default: return 0;
    }
}

const uint32_t* DrawIndirectArgumentBuffer::DefaultArguments(uint32_t type)
{
    switch (type)
    {
    case kDrawInstanced: return kDrawDefaults;
    case kDrawIndexedInstanced: return kDrawIndexedDefaults;
    case kDispatch: return kDispatchDefaults;
    default: return nullptr;
    }
}

Core::Ref<DrawIndirectArgumentBuffer> DrawIndirectArgumentBuffer::Make(uint32_t type)
{
    // When Create fails, the reference goes out of scope here and the half-made object goes with
    // it, so a caller gets either a usable buffer or null.
    auto arguments = Core::MakeRefAdopted(new DrawIndirectArgumentBuffer());
    if (!arguments->Create(type, nullptr))
        return nullptr;
    return arguments;
}

DrawIndirectArgumentBuffer::DrawIndirectArgumentBuffer()
    : m_generator(Core::MakeRefAdopted(new GenerateDrawCall))
{
    // Paired with RemoveListener in the destructor, so that the device does not call an object
    // that is gone. Both check the global because the device may be absent at either end of this
    // object's life.
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

DrawIndirectArgumentBuffer::~DrawIndirectArgumentBuffer()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_argumentBuffer = nullptr;
    m_writableBuffer = nullptr;
    m_countBuffer = nullptr;
    m_generator = nullptr;
}

// Works once per object: a second call fails and leaves the existing buffers alone. The type is
// recorded only after everything else succeeded, so a failed call can be repeated, also with
// another type.
bool DrawIndirectArgumentBuffer::Create(uint32_t type, const uint32_t* initialArguments)
{
    if (m_writableBuffer || m_argumentBuffer)
    {
        HM_REPORT(Core::Assert, "false") << "DrawIndirectArgumentBuffer.Create: already created";
        return false;
    }
    // The type indexes the layouts; an unknown one has no size to make.
    if (ValueCount(type) == 0)
    {
        HM_REPORT(Core::Assert, "type < 3") << "DrawIndirectArgumentBuffer.Create: invalid type " << type;
        return false;
    }
    if (!GpuDevice())
        return false;
    // A count buffer kept from a Create that failed later is reused.
    if (!m_countBuffer)
    {
        Core::Ref<RawBuffer> countBuffer = Core::MakeRefAdopted(new RawBuffer);
        // A failure here does not fail Create; GetCountBuffer then returns null.
        if (countBuffer->Create(kCountBufferBytes, true, false))
            m_countBuffer = countBuffer;
    }
    // The writable copy starts with the same arguments as the buffer the
    // call reads, so that a copy before the first generation (or values a
    // technique does not write) never carries undefined contents.
    const uint32_t* writableData = DefaultArguments(type);
    if (HasIndirectCalls())
    {
        if (initialArguments)
            writableData = initialArguments;
        if (!CreateArgumentBuffer(type, writableData))
            return false;
    }
    Core::Ref<StructuredBuffer> writable = Core::MakeRefAdopted(new StructuredBuffer);
    // One 32-bit element per argument, which gives the same byte size as the argument buffer.
    // CopyResource in UpdateCountBuffer depends on the two sizes being equal.
    if (!writable->Create(ValueCount(type), 4, false, true, writableData))
    {
        // Dropping the argument buffer again lets a later Create get past the check for existing
        // buffers.
        m_argumentBuffer = nullptr;
        return false;
    }
    m_writableBuffer = writable;
    m_type = type;
    return true;
}

bool DrawIndirectArgumentBuffer::CreateArgumentBuffer(uint32_t type, const uint32_t* arguments)
{
    BufferDesc desc;
    // 16 bytes for a draw or a dispatch, 32 for an indexed draw.
    desc.byteWidth = ValueCount(type) * 4;
    desc.usage = Usage::Default;
    // No bind flags: the buffer is only a copy target and the source of indirect arguments, and
    // neither use needs a view.
    desc.bindFlags = 0;
    desc.miscFlags = ResourceMisc::DrawIndirectArgs;
    SubresourceData data;
    data.sysMem = arguments;
    if (Failed(GpuDevice()->CreateBuffer(desc, &data, &m_argumentBuffer)) || !m_argumentBuffer)
    {
        m_argumentBuffer = nullptr;
        HM_REPORT(Core::Assert, "false") << "StructuredBuffer.Create: unable to create DrawIndirectArgumentBuffer";
        return false;
    }
    // Reads the description back from the buffer, so GetDesc reports what the device made.
    m_argumentBuffer->GetDesc(&m_desc);
    return true;
}

bool DrawIndirectArgumentBuffer::UpdateCountBuffer(StructuredBuffer* source)
{
    if (!m_writableBuffer)
    {
        HM_REPORT(Core::Assert, "false") << kUpdateNotCreated;
        return false;
    }
    // Below feature level 11_0 there is nothing to copy into.
    if (!m_argumentBuffer || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << kUpdateNotCreated;
        return false;
    }
    if (source)
    {
        if (!source->m_unorderedAccessView)
        {
            HM_REPORT(Core::Assert, "source->m_unorderedAccessView != 0")
                << "DrawIndirectArgumentBuffer.UpdateCountBuffer: the source has no counter";
            return false;
        }
        // Writes only the four bytes at offset 0 and leaves the other arguments as they are. With
        // the draw defaults {0, 1, 0, 0} and a counter of 250 the buffer becomes {250, 1, 0, 0}:
        // 250 vertices, one instance.
        GpuContext()->CopyStructureCount(m_argumentBuffer.Get(), 0, source->m_unorderedAccessView.Get());
        return true;
    }
    // Replaces every argument, including a count that an earlier call copied from a source's
    // counter.
    GpuContext()->CopyResource(m_argumentBuffer.Get(), m_writableBuffer->m_buffer.Get());
    return true;
}

// The type is compared first because the layouts differ: an indexed draw would read 20 bytes from
// a buffer of 16. An object that was never created has type kDrawInstanced, so DrawInstances
// reports it as not created while the other two calls give the type warning.
bool DrawIndirectArgumentBuffer::CanIssue(uint32_t type, const char* wrongTypeWarning, const char* notCreated) const
{
    if (m_type != type)
    {
        HM_WARNING() << wrongTypeWarning;
        return false;
    }
    if (!m_argumentBuffer || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << notCreated;
        return false;
    }
    return true;
}

bool DrawIndirectArgumentBuffer::DrawInstances()
{
    if (!CanIssue(kDrawInstanced,
                  "Warning: using DrawInstances() with DrawIndirectArgumentBuffer not initialised for DrawInstanced.",
                  "DrawIndirectArgumentBuffer.DrawInstances: not created"))
        return false;
    GpuContext()->DrawInstancedIndirect(m_argumentBuffer.Get(), 0);
    m_generator->DummyDispatch();
    return true;
}

bool DrawIndirectArgumentBuffer::DrawIndexedInstances()
{
    if (!CanIssue(kDrawIndexedInstanced,
                  "Warning: using DrawIndexedInstances() with DrawIndirectArgumentBuffer not initialised for "
                  "DrawIndexedInstanced.",
                  "DrawIndirectArgumentBuffer.DrawIndexedInstances: not created"))
        return false;
    GpuContext()->DrawIndexedInstancedIndirect(m_argumentBuffer.Get(), 0);
    m_generator->DummyDispatch();
    return true;
}

// The caller vouches for the type here; only the presence of the buffer and the context is
// checked.
bool DrawIndirectArgumentBuffer::DrawIndexedInstancesUnchecked()
{
    if (!m_argumentBuffer || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "DrawIndirectArgumentBuffer.DrawIndexedInstances: not created";
        return false;
    }
    GpuContext()->DrawIndexedInstancedIndirect(m_argumentBuffer.Get(), 0);
    return true;
}

bool DrawIndirectArgumentBuffer::Dispatch()
{
    if (!CanIssue(kDispatch, "Warning: using Dispatch() with DrawIndirectArgumentBuffer not initialised for Dispatch.",
                  "DrawIndirectArgumentBuffer.Dispatch: not created"))
        return false;
    GpuContext()->DispatchIndirect(m_argumentBuffer.Get(), 0);
    return true;
}

} // namespace Halvenmark::D3D11
