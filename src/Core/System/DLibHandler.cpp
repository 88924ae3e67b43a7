#include "Core/System/DLibHandler.h"

namespace Halvenmark::Core {

DLibHandler::DLibHandler() = default;
DLibHandler::~DLibHandler() = default;

bool DLibHandler::Initialise(const DLibModel& /*model*/)
{
    return true;
}

bool DLibHandler::SubmitDetectionImage(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*rowPitch*/,
                                       const void* /*pixels*/)
{
    m_faces.Clear();
    return true;
}

bool DLibHandler::CollectDetections(bool /*wait*/)
{
    m_faces.Clear();
    return true;
}

bool DLibHandler::SubmitTrackingImage(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*rowPitch*/,
                                      const void* /*pixels*/, const DLibFaceRecord& /*face*/)
{
    return true;
}

void DLibHandler::CollectTracking()
{
    m_trackedFace = DLibFaceRecord();
}

} // namespace Halvenmark::Core
