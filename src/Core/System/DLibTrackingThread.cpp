/*
 * Fits landmarks on the worker: a face goes from SubmitImage into m_workingFace, is fitted there,
 * and reaches CopyFace through m_face.
 */
#include "Core/System/DLibTrackingThread.h"

namespace Halvenmark::Core {

DLibTrackingThread::DLibTrackingThread(DLibBaseDetector* detector) : DLibWorkerThread(detector)
{
}

void DLibTrackingThread::SubmitImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                                     const DLibFaceRecord& face)
{
    // The slot at the index is the one the running fit reads.
    WaitForResult();
    // The face is stored under the lock that flips the index, so the worker's next fit, on the
    // previously submitted image, uses it.
    Fill(width, height, rowPitch, pixels, [this, &face] { m_workingFace = face; });
}

DLibFaceRecord DLibTrackingThread::CopyFace()
{
    ThreadLockScope lock(this);
    return m_face;
}

void DLibTrackingThread::Work(const DLibImageSlot& slot)
{
    (void)m_detector->PredictLandmarks(slot, m_workingFace);
}

void DLibTrackingThread::Publish()
{
    m_face = m_workingFace;
}

} // namespace Halvenmark::Core
