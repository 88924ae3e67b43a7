/*
 * Gives back one use of a job, logging an assert and returning 0 rather than letting the count go
 * negative.
 */
#include "Scenegraph/Render/RenderJob.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Scenegraph {

int32_t RenderJob::ReleaseUsageRef()
{
    if (m_usageRefCount <= 0)
    {
        Core::LogMessage(Core::Assert, "RenderJob", 32, "m_usageRefCount > 0").Stream();
        return 0;
    }
    return --m_usageRefCount;
}

} // namespace Halvenmark::Scenegraph
