#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "D3D11/Query.h"

namespace Halvenmark::D3D11 {

// A GPU timestamp with a disjoint interval of its own: issuing begins the
// disjoint query, ends the timestamp query and ends the disjoint query.
class TimeStampQuery : public Core::RefCounter
{
public:
    TimeStampQuery() = default;
    ~TimeStampQuery() override;

    // Makes both queries; true whatever their creation answered.
    bool Create();
    void Issue();
    // Waits for both results, then copies the timestamp and the frequency.
    bool ReadData();

    Core::Ref<Query> m_timestampQuery;
    Core::Ref<Query> m_disjointQuery;
    uint64_t m_timestamp = 0;
    uint64_t m_frequency = 0;
};

} // namespace Halvenmark::D3D11
