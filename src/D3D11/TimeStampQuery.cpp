/*
 * Brackets one GPU timestamp in a disjoint query, so that the tick count comes with the frequency
 * needed to turn it into time.
 */
#include "D3D11/TimeStampQuery.h"

namespace Halvenmark::D3D11 {

TimeStampQuery::~TimeStampQuery()
{
    m_timestampQuery = nullptr;
    m_disjointQuery = nullptr;
}

bool TimeStampQuery::Create()
{
    m_timestampQuery = Core::MakeRefAdopted(new Query);
    (void)m_timestampQuery->Create(Platform::Gpu::QueryType::Timestamp);
    m_disjointQuery = Core::MakeRefAdopted(new Query);
    (void)m_disjointQuery->Create(Platform::Gpu::QueryType::TimestampDisjoint);
    return true;
}

void TimeStampQuery::Issue()
{
    // The timestamp must end inside the disjoint interval, or the frequency read later would not
    // apply to it.
    if (m_disjointQuery)
        (void)m_disjointQuery->Begin();
    if (m_timestampQuery)
        (void)m_timestampQuery->End();
    if (m_disjointQuery)
        (void)m_disjointQuery->End();
}

// A result that is not obtained leaves its field at the previous value, 0 at first.
bool TimeStampQuery::ReadData()
{
    // A query that was never issued has no result to wait for.
    if (m_timestampQuery && m_timestampQuery->IsIssued() && m_timestampQuery->GetData())
        m_timestamp = m_timestampQuery->GetTimestamp();
    if (m_disjointQuery && m_disjointQuery->IsIssued() && m_disjointQuery->GetData())
        m_frequency = m_disjointQuery->GetDisjoint().frequency;
    return true;
}

} // namespace Halvenmark::D3D11
