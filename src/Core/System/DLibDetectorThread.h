#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Core/System/DLibHandler.h"
#include "Core/System/DLibWorkerThread.h"

namespace Halvenmark::Core {

// Finds the faces of submitted images.
class DLibDetectorThread : public DLibWorkerThread
{
public:
    // The detector stays the caller's.
    explicit DLibDetectorThread(DLibBaseDetector* detector);

    // The caller collects first (`WaitForResult` or `PollResult`).
    void SubmitImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels);
    // Copies the latest published faces into `faces`.
    void CopyDetections(Array<DLibFaceRecord>& faces);

protected:
    void Work(const DLibImageSlot& slot) override;
    void Publish() override;

private:
    Array<DLibFaceRecord> m_detections;
    Array<DLibFaceRecord> m_workingDetections;
};

} // namespace Halvenmark::Core
