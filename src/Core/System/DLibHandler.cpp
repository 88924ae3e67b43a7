/*
 * Owns one detector and the two workers that share it, passes frames to them and copies their
 * results into m_faces and m_trackedFace. Until Initialise has created them, submissions and
 * CollectDetections return false and CollectTracking does nothing.
 */
#include "Core/System/DLibHandler.h"

#include "Core/File/FileUtils.h"
#include "Core/System/DLibFaceDetector.h"
#include "Core/System/DLibDetectorThread.h"
#include "Core/System/DLibTrackingThread.h"

namespace Halvenmark::Core {

namespace {

// Waits for the thread to leave its loop before destroying the object it runs on. A worker that
// was never created is skipped.
template <typename WorkerThread>
void StopWorker(std::unique_ptr<WorkerThread>& thread)
{
    if (!thread)
        return;
    (void)thread->RequestStop();
    (void)thread->WaitForExit();
    thread.reset();
}

} // namespace

DLibHandler::DLibHandler() = default;

DLibHandler::~DLibHandler()
{
    // Both workers hold a plain pointer to the detector, so they must be gone before it is
    // released.
    StopWorker(m_detectorThread);
    StopWorker(m_trackingThread);
    m_detector.reset();
}

bool DLibHandler::Initialise(const DLibModel& model)
{
    if (m_detector)
        return true;
    if (!model.m_path.empty() && !FileUtils::FileExists(model.m_path))
        return false;
    std::unique_ptr<DLibBaseDetector> detector;
    if (model.m_data)
        detector = std::make_unique<DLibFaceDetector>(model.m_data, model.m_size);
    else
        detector = std::make_unique<DLibFaceDetector>(model.m_path);
    // The detector stays local until its models are read, so a failed load leaves m_detector null.
    if (!detector->Load())
        return false;
    m_detector = std::move(detector);

    m_detectorThread = std::make_unique<DLibDetectorThread>(m_detector.get());
    if (!m_detectorThread->Start())
    {
        m_detectorThread.reset();
        return false;
    }
    m_trackingThread = std::make_unique<DLibTrackingThread>(m_detector.get());
    if (!m_trackingThread->Start())
    {
        m_trackingThread.reset();
        return false;
    }
    return true;
}

bool DLibHandler::SubmitDetectionImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels)
{
    if (!m_detector || !m_detectorThread)
        return false;
    // Copied before the new frame goes in, because the submission lets the worker start on the
    // previous image and replace its list.
    m_detectorThread->CopyDetections(m_faces);
    m_detectorThread->SubmitImage(width, height, rowPitch, pixels);
    return true;
}

bool DLibHandler::CollectDetections(bool wait)
{
    if (!m_detector || !m_detectorThread)
        return false;
    // An idle worker counts as finished: after the first submission both branches go on at once
    // and copy an empty list.
    if (wait)
        m_detectorThread->WaitForResult();
    else if (!m_detectorThread->PollResult())
        return false;
    m_detectorThread->CopyDetections(m_faces);
    return true;
}

bool DLibHandler::SubmitTrackingImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                                      const DLibFaceRecord& face)
{
    if (!m_detector || !m_trackingThread)
        return false;
    m_trackingThread->SubmitImage(width, height, rowPitch, pixels, face);
    return true;
}

void DLibHandler::CollectTracking()
{
    if (!m_detector || !m_trackingThread)
        return;
    // Waiting first makes the copy the finished fit rather than the one before it.
    m_trackingThread->WaitForResult();
    m_trackedFace = m_trackingThread->CopyFace();
}

} // namespace Halvenmark::Core
