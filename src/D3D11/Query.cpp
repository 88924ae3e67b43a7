/*
 * Wraps one GPU query that survives a device reset. Create makes it, Begin and End bracket the
 * measured work, and GetData waits for the answer and copies it into m_result, from which the
 * typed getters read. A query registers with the render device as a listener, so the loss of the
 * device drops the GPU object and the reset makes a new one.
 */
#include "D3D11/Query.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

Query::Query()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

Query::~Query()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_query = nullptr;
}

bool Query::Create(QueryType kind)
{
    m_kind = kind;
    m_issued = false;
    m_query = nullptr;
    QueryDesc desc;
    desc.query = kind;
    desc.miscFlags = 0;
    if (!GpuDevice() ||
        Failed(GpuDevice()->CreateQuery(desc, &m_query)))
    {
        m_query = nullptr;
        HM_REPORT(Core::Assert, "false") << "unable to create query";
        return false;
    }
    return true;
}

bool Query::Begin()
{
    if (!m_query || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "invalid query";
        return false;
    }
    GpuContext()->Begin(m_query.Get());
    return true;
}

bool Query::End()
{
    if (!m_query || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "invalid query";
        return false;
    }
    GpuContext()->End(m_query.Get());
    m_issued = true;
    return true;
}

bool Query::GetData()
{
    if (!m_query || !GpuContext())
    {
        HM_REPORT(Core::Assert, "false") << "invalid query";
        return false;
    }
    // Without a preceding End there is no answer to wait for. A successful read clears the flag
    // too, so each End allows one read.
    if (!m_issued)
        return false;
    // The disjoint record is a 64-bit frequency and a flag, padded to 16 bytes; the other kinds
    // are read as 8.
    const uint32_t size = m_kind == QueryType::TimestampDisjoint ? 16 : 8;
    uint8_t result[16] = {};
    HResult hr;
    // kFalse is "not ready yet"; a failure (a removed device) never turns
    // into a result, so waiting on it would never end.
    do
        hr = GpuContext()->GetData(m_query.Get(), result, size, 0);
    while (hr == kFalse);
    if (Failed(hr))
    {
        HM_REPORT(Core::Assert, "false") << "Query.GetData: the device cannot answer the query";
        m_issued = false;
        return false;
    }
    std::memcpy(m_result, result, size);
    m_issued = false;
    return true;
}

uint64_t Query::GetTimestamp() const
{
    uint64_t value;
    // Copied bytewise, because reading the byte array through a pointer of another type would
    // break the aliasing rules.
    std::memcpy(&value, m_result, sizeof(value));
    return value;
}

QueryDataTimestampDisjoint Query::GetDisjoint() const
{
    QueryDataTimestampDisjoint value;
    std::memcpy(&value, m_result, sizeof(value));
    return value;
}

bool Query::OnLostDevice()
{
    m_query = nullptr;
    m_issued = false;
    return true;
}

bool Query::OnResetDevice()
{
    // m_kind outlives the loss, so the new query is of the same kind, but not yet issued.
    return Create(m_kind);
}

} // namespace Halvenmark::D3D11
