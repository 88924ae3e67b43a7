#pragma once

#include <cstdint>

#include "Core/System/DLibHandler.h"
#include "Core/System/DLibWorkerThread.h"

namespace Halvenmark::Core {

// Fits the landmarks of one face to submitted images.
class DLibTrackingThread : public DLibWorkerThread
{
public:
    // The detector stays the caller's.
    explicit DLibTrackingThread(DLibBaseDetector* detector);

    // Waits for the running fit, then takes the image and the face to fit.
    void SubmitImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                     const DLibFaceRecord& face);
    // The latest published fit.
    DLibFaceRecord CopyFace();

protected:
    void Work(const DLibImageSlot& slot) override;
    void Publish() override;

private:
    DLibFaceRecord m_face;
    DLibFaceRecord m_workingFace;
};

} // namespace Halvenmark::Core
