#pragma once

#include <cstdint>

#include "Base/RefCounter.h"

namespace Halvenmark::Scenegraph {

// A unit of scheduled GPU work outside the element draws. The node or
// renderer that creates a job owns it and queues it again every frame; the
// render manager's lists never delete a job, they count how many of them
// hold it this frame and hand every use back when the frame is reset.
class RenderJob : public Core::RefCounter
{
public:
    // The order key of the bases and of every class that keeps the default.
    static constexpr int32_t kDefaultOrder = 100;

    RenderJob() = default;
    ~RenderJob() override = default;

    virtual void AddUsageRef() { ++m_usageRefCount; }
    // One list lets go of the job; the remaining count. A job no list holds
    // is reported and stays at 0.
    virtual int32_t ReleaseUsageRef();
    // The per-class order key: within a list jobs run by
    // m_insertionIndex + 100 x key, ascending.
    virtual int32_t GetOrder() { return kDefaultOrder; }

    // How many lists hold the job this frame.
    int32_t m_usageRefCount = 0;
    // The job's position in the list it was last appended to.
    int32_t m_insertionIndex = 0;
};

} // namespace Halvenmark::Scenegraph
