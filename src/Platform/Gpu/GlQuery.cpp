/*
 * Implements Direct3D-style queries on GL objects: a fence sync for events, and query objects for
 * occlusion and timestamps. A disjoint query needs no GL object and answers with constants. End
 * marks a query as issued, and GetData then polls without waiting, returning kFalse until the
 * result is there; Begin clears that mark again.
 */
#include "Platform/Gpu/GlObjects.h"

#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::Platform::Gpu {

namespace {

// GL timestamps count nanoseconds and never jump.
constexpr uint64_t kTimestampFrequency = 1000000000ull;

} // namespace

GlQuery::GlQuery(GlDevice& device, const QueryDesc& desc) : GlChild(device, "Query"), m_desc(desc) {}

GlQuery::~GlQuery()
{
    // The last release may come while another context is current, and the deletes below act on the
    // current one.
    GetGlDevice().MakeCurrent();
    if (m_query)
        glDeleteQueries(1, &m_query);
    if (m_sync)
        glDeleteSync(m_sync);
}

HResult GlQuery::Create(GlDevice& device, const QueryDesc& desc, Query** query)
{
    if (!query)
        return kErrorInvalidArg;
    *query = nullptr;
    // A target of 0 means that no query object is made: an event gets its fence in End, and a
    // disjoint query needs nothing.
    GLenum target = 0;
    switch (desc.query)
    {
    case QueryType::Event:
    case QueryType::TimestampDisjoint: break;
    case QueryType::Occlusion: target = GL_SAMPLES_PASSED; break;
    case QueryType::Timestamp: target = GL_TIMESTAMP; break;
    default:
        HM_WARNING() << "CreateQuery: kind " << static_cast<uint32_t>(desc.query) << " is not supported";
        return kErrorInvalidArg;
    }
    auto* created = new GlQuery(device, desc);
    if (target)
        glCreateQueries(target, 1, &created->m_query);
    *query = created;
    return kOk;
}

// GetData copies this many bytes: a 4-byte flag for an event, the struct for a disjoint query, and
// a 64-bit value for the rest.
uint32_t GlQuery::GetDataSize() const
{
    switch (m_desc.query)
    {
    case QueryType::Event: return 4;
    case QueryType::TimestampDisjoint: return sizeof(QueryDataTimestampDisjoint);
    default: return 8;
    }
}

void GlQuery::Begin()
{
    // Events and timestamps have no beginning; Direct3D ignores it as well.
    if (m_desc.query == QueryType::Occlusion)
    {
        // GL refuses to begin a query on a target that already has one active, so a second Begin
        // closes the first run, whose count is then lost.
        if (m_begun)
            glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, m_query);
    }
    m_begun = true;
    // The earlier result can no longer be fetched until the next End.
    m_issued = false;
}

void GlQuery::End()
{
    switch (m_desc.query)
    {
    case QueryType::Occlusion:
        if (!m_begun)
        {
            HM_WARNING() << "End: the occlusion query was not begun";
            return;
        }
        glEndQuery(GL_SAMPLES_PASSED);
        break;
    case QueryType::Timestamp:
        glQueryCounter(m_query, GL_TIMESTAMP);
        break;
    case QueryType::Event:
        // Each End places a new fence, so the one from an earlier End is released first.
        if (m_sync)
            glDeleteSync(m_sync);
        m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        break;
    case QueryType::TimestampDisjoint:
        break;
    }
    m_begun = false;
    m_issued = true;
}

HResult GlQuery::GetData(void* data, uint32_t dataSize, uint32_t flags)
{
    // A null pointer or a size of 0 is allowed and only asks whether the result is ready; a buffer
    // that is too small is refused before anything is copied.
    if (data && dataSize != 0 && dataSize < GetDataSize())
        return kErrorInvalidArg;
    if (!m_issued)
        return kErrorInvalidCall;
    const bool flush = !(flags & AsyncGetDataFlag::DoNotFlush);
    switch (m_desc.query)
    {
    case QueryType::Event:
    {
        // A timeout of 0 makes this a poll. The flush bit sends the fence to the GPU, since an
        // unflushed fence might never signal for a caller that just loops here.
        const GLenum state = glClientWaitSync(m_sync, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED)
            return kFalse;
        const uint32_t signalled = 1;
        if (data && dataSize)
            std::memcpy(data, &signalled, sizeof signalled);
        return kOk;
    }
    case QueryType::TimestampDisjoint:
    {
        QueryDataTimestampDisjoint result;
        result.frequency = kTimestampFrequency;
        result.disjoint = 0;
        if (data && dataSize)
            std::memcpy(data, &result, sizeof result);
        return kOk;
    }
    default:
    {
        if (flush)
            glFlush();
        GLint available = 0;
        // Asking for the result itself would block until the GPU gets there, so availability is
        // checked first.
        glGetQueryObjectiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            return kFalse;
        GLuint64 value = 0;
        glGetQueryObjectui64v(m_query, GL_QUERY_RESULT, &value);
        const uint64_t result = value;
        if (data && dataSize)
            std::memcpy(data, &result, sizeof result);
        return kOk;
    }
    }
}

} // namespace Halvenmark::Platform::Gpu
