/*
 * Implements buffers with Direct3D's semantics on GL buffer objects, and the fence that tells
 * whether the GPU has finished earlier commands. Create checks the description before it allocates
 * anything. Mapping then takes one of two paths: a dynamic buffer hands out a CPU shadow that
 * Unmap uploads, while a staging buffer maps the GL storage itself and asks the fence when the
 * caller refuses to wait. m_mapped pairs the calls, so a second Map or a stray Unmap is turned
 * away with a warning.
 */
#include "Platform/Gpu/GlObjects.h"

#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Platform/Gpu/GlDeviceContext.h"

namespace Halvenmark::Platform::Gpu {

void GlFence::Insert(uint64_t epoch)
{
    // Drops the sync of an earlier Insert, which would leak once m_sync is overwritten.
    Reset();
    m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_writeEpoch = epoch;
}

bool GlFence::HasSignalled()
{
    if (!m_sync)
        return true;
    // A zero timeout makes this a poll. The flush bit submits the fence to the GPU; without it, a
    // caller polling in a loop could wait on commands that were never sent.
    const GLenum state = glClientWaitSync(m_sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED)
    {
        Reset();
        return true;
    }
    return false;
}

void GlFence::Wait()
{
    if (!m_sync)
        return;
    while (true)
    {
        const GLenum state = glClientWaitSync(m_sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        // A wait lasts up to one second and is repeated on timeout. Any other result ends the
        // loop, GL_WAIT_FAILED included, so an error cannot spin here forever.
        if (state != GL_TIMEOUT_EXPIRED)
            break;
    }
    Reset();
}

void GlFence::Reset()
{
    if (m_sync)
        glDeleteSync(m_sync);
    m_sync = nullptr;
}

namespace {

// Direct3D's rules for a buffer description, checked before anything is made.
bool ValidateBufferDesc(const BufferDesc& desc, const SubresourceData* initialData)
{
    if (desc.byteWidth == 0)
    {
        HM_WARNING() << "CreateBuffer: zero size";
        return false;
    }
    const bool structured = (desc.miscFlags & ResourceMisc::BufferStructured) != 0;
    // With stride 12, 96 bytes hold 8 elements and pass, while 100 bytes leave 4 over and are
    // refused. The zero test comes first because it guards the modulo.
    if (structured && (desc.structureByteStride == 0 || desc.byteWidth % desc.structureByteStride != 0))
    {
        HM_WARNING() << "CreateBuffer: structured buffer of " << desc.byteWidth << " bytes with stride "
                     << desc.structureByteStride;
        return false;
    }
    if (structured && (desc.miscFlags & ResourceMisc::BufferAllowRawViews))
    {
        HM_WARNING() << "CreateBuffer: a buffer is either structured or raw";
        return false;
    }
    // 20 bytes fail and 32 pass. The flags must equal ConstantBuffer exactly, so a second bind
    // flag fails too.
    if ((desc.bindFlags & BindFlag::ConstantBuffer) && (desc.byteWidth % 16 != 0 || desc.bindFlags != BindFlag::ConstantBuffer))
    {
        HM_WARNING() << "CreateBuffer: constant buffers are multiples of 16 bytes and bound only as constants";
        return false;
    }
    switch (desc.usage)
    {
    case Usage::Default:
        if (desc.cpuAccessFlags != 0)
        {
            HM_WARNING() << "CreateBuffer: default usage with CPU access";
            return false;
        }
        return true;
    case Usage::Immutable:
        if (!initialData || !initialData->sysMem || desc.cpuAccessFlags != 0 ||
            (desc.bindFlags & BindFlag::UnorderedAccess))
        {
            HM_WARNING() << "CreateBuffer: immutable buffers need initial data and no CPU or unordered access";
            return false;
        }
        return true;
    case Usage::Dynamic:
        if (desc.cpuAccessFlags != CpuAccess::Write || (desc.bindFlags & BindFlag::UnorderedAccess))
        {
            HM_WARNING() << "CreateBuffer: dynamic buffers are written by the CPU only";
            return false;
        }
        return true;
    case Usage::Staging:
        if (desc.bindFlags != 0 || desc.cpuAccessFlags == 0)
        {
            HM_WARNING() << "CreateBuffer: staging buffers have CPU access and no bindings";
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

GlBuffer::GlBuffer(GlDevice& device, const BufferDesc& desc) : GlChild(device, "Buffer"), m_desc(desc) {}

GlBuffer::~GlBuffer()
{
    // The GL name belongs to this device's context, which must be current to delete it. This body
    // runs before ~GlChild unregisters the buffer, a step that may delete the device.
    GetGlDevice().MakeCurrent();
    m_fence.Reset();
    if (m_mapped && m_desc.usage == Usage::Staging)
        glUnmapNamedBuffer(m_name);
    glDeleteBuffers(1, &m_name);
}

HResult GlBuffer::Create(GlDevice& device, const BufferDesc& desc, const SubresourceData* initialData,
                         Buffer** buffer)
{
    if (!buffer)
        return kErrorInvalidArg;
    *buffer = nullptr;
    if (!ValidateBufferDesc(desc, initialData))
        return kErrorInvalidArg;
    auto* created = new GlBuffer(device, desc);
    glCreateBuffers(1, &created->m_name);
    const void* data = initialData ? initialData->sysMem : nullptr;
    const GLenum hint = desc.usage == Usage::Dynamic   ? GL_DYNAMIC_DRAW
                        : desc.usage == Usage::Staging ? GL_STREAM_READ
                                                       : GL_STATIC_DRAW;
    glNamedBufferData(created->m_name, desc.byteWidth, data, hint);
    if (!data)
    {
        // Buffers start zeroed, so that counters and argument buffers read
        // the same on every driver.
        const uint32_t zero = 0;
        // Only the first byte of `zero` is read: the pattern is a single unsigned byte, repeated
        // over the whole buffer.
        glClearNamedBufferData(created->m_name, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &zero);
    }
    if (desc.usage == Usage::Dynamic)
    {
        // The shadow has to match the GL storage from the start, since a WriteNoOverwrite map
        // uploads all of it, including bytes the caller never wrote.
        created->m_shadow.assign(desc.byteWidth, 0);
        if (data)
            std::memcpy(created->m_shadow.data(), data, desc.byteWidth);
    }
    *buffer = created;
    return kOk;
}

HResult GlBuffer::Map(MapType type, uint32_t flags, MappedSubresource* mapped)
{
    if (m_mapped)
    {
        HM_WARNING() << "Map: the buffer is already mapped";
        return kErrorInvalidArg;
    }
    if (m_desc.usage == Usage::Dynamic)
    {
        if (type != MapType::WriteDiscard && type != MapType::WriteNoOverwrite)
            return kErrorInvalidArg;
        // Constant buffers are always replaced whole.
        if (type == MapType::WriteNoOverwrite && (m_desc.bindFlags & BindFlag::ConstantBuffer))
            return kErrorInvalidArg;
        m_mapped = true;
        m_mapType = type;
        mapped->data = m_shadow.data();
        mapped->rowPitch = m_desc.byteWidth;
        mapped->depthPitch = m_desc.byteWidth;
        return kOk;
    }
    if (m_desc.usage != Usage::Staging)
        return kErrorInvalidArg;
    const bool reads = type == MapType::Read || type == MapType::ReadWrite;
    const bool writes = type == MapType::Write || type == MapType::ReadWrite;
    if ((!reads && !writes) || (reads && !(m_desc.cpuAccessFlags & CpuAccess::Read)) ||
        (writes && !(m_desc.cpuAccessFlags & CpuAccess::Write)))
        return kErrorInvalidArg;
    if ((flags & MapFlag::DoNotWait) && !m_fence.HasSignalled())
        return kErrorWasStillDrawing;
    // No explicit wait is needed here: the range is mapped without GL_MAP_UNSYNCHRONIZED_BIT, so
    // GL itself blocks until pending commands that use the buffer are done.
    m_fence.Reset();
    const GLbitfield access = (reads ? GL_MAP_READ_BIT : 0) | (writes ? GL_MAP_WRITE_BIT : 0);
    void* data = glMapNamedBufferRange(m_name, 0, m_desc.byteWidth, access);
    if (!data)
        return kErrorOutOfMemory;
    m_mapped = true;
    m_mapType = type;
    mapped->data = data;
    mapped->rowPitch = m_desc.byteWidth;
    mapped->depthPitch = m_desc.byteWidth;
    return kOk;
}

void GlBuffer::Unmap()
{
    if (!m_mapped)
    {
        HM_WARNING() << "Unmap: the buffer is not mapped";
        return;
    }
    m_mapped = false;
    if (m_desc.usage == Usage::Staging)
    {
        glUnmapNamedBuffer(m_name);
        return;
    }
    if (m_mapType == MapType::WriteDiscard)
    {
        // New storage: draws still reading the old contents keep them.
        glNamedBufferData(m_name, m_desc.byteWidth, m_shadow.data(), GL_DYNAMIC_DRAW);
    }
    else
    {
        // Map does not record which bytes were written, so the whole shadow goes into the existing
        // storage.
        glNamedBufferSubData(m_name, 0, m_desc.byteWidth, m_shadow.data());
    }
}

// The type check is what makes the static_cast valid; null and other resource types give null.
GlBuffer* GetGlBuffer(Resource* resource)
{
    if (!resource || resource->GetType() != ResourceDimension::Buffer)
        return nullptr;
    return static_cast<GlBuffer*>(resource);
}

} // namespace Halvenmark::Platform::Gpu
