#include "Core/System/DLibThreads.h"

namespace Halvenmark::Core {

namespace {

// How long an idle worker waits before it looks at its slot again (and so
// at a stop request); a submission ends the wait at once.
constexpr uint32_t kIdleMilliseconds = 2;

} // namespace

DLibWorkerThread::DLibWorkerThread(DLibBaseDetector* detector)
    : m_detector(detector), m_doneEvent(false), m_wakeEvent(false)
{
}

int32_t DLibWorkerThread::GetSlotIndex()
{
    ThreadLockScope lock(this);
    return m_slotIndex;
}

void DLibWorkerThread::Run()
{
    while (!IsStopRequested())
    {
        DLibImageSlot* slot;
        bool hasImage;
        {
            ThreadLockScope lock(this);
            slot = &m_slots[m_slotIndex];
            hasImage = slot->m_hasImage;
            m_done = false;
            m_busy = hasImage;
        }
        if (!hasImage)
        {
            (void)m_wakeEvent.WaitFor(kIdleMilliseconds);
            continue;
        }
        Work(*slot);
        {
            ThreadLockScope lock(this);
            Publish();
            m_done = true;
            slot->m_hasImage = false;
            // Signalled under the lock, so a waiter that sees the flags
            // unchanged is sure to be woken.
            m_doneEvent.Set();
        }
    }
}

void DLibWorkerThread::WaitForResult()
{
    for (;;)
    {
        {
            ThreadLockScope lock(this);
            if (m_done || !m_busy)
                break;
        }
        // A signal left from an earlier result wakes this too early; the
        // flags decide.
        (void)m_doneEvent.Wait(true);
    }
    m_doneEvent.Reset();
}

bool DLibWorkerThread::PollResult()
{
    ThreadLockScope lock(this);
    if (!m_done && m_busy)
        return false;
    // The result is taken: its signal must not later pass for the next one.
    m_doneEvent.Reset();
    return true;
}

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
    m_workingDetections.Clear();
    m_detector->Detect(slot, m_workingDetections);
}

void DLibDetectorThread::Publish()
{
    m_detections = m_workingDetections;
}

DLibTrackingThread::DLibTrackingThread(DLibBaseDetector* detector) : DLibWorkerThread(detector)
{
}

void DLibTrackingThread::SubmitImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                                     const DLibFaceRecord& face)
{
    // The slot at the index is the one the running fit reads.
    WaitForResult();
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
