/*
 * Runs face detection on the worker: Work fills a list of its own without the lock, and Publish
 * copies it to the one CopyDetections reads under the lock.
 */
#include "Core/System/DLibDetectorThread.h"

namespace Halvenmark::Core {

DLibDetectorThread::DLibDetectorThread(DLibBaseDetector* detector) : DLibWorkerThread(detector)
{
}

void DLibDetectorThread::SubmitImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels)
{
    Fill(width, height, rowPitch, pixels, [] {});
}

void DLibDetectorThread::CopyDetections(Array<DLibFaceRecord>& faces)
{
    ThreadLockScope lock(this);
    faces = m_detections;
}

void DLibDetectorThread::Work(const DLibImageSlot& slot)
{
    // Detect appends, so faces of earlier images would otherwise pile up.
    m_workingDetections.Clear();
    m_detector->Detect(slot, m_workingDetections);
}

void DLibDetectorThread::Publish()
{
    m_detections = m_workingDetections;
}

} // namespace Halvenmark::Core
