#pragma once

#include <cstdint>

#include "Core/System/DLibBaseDetector.h"
#include "Core/System/SyncEvent.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

// A worker of the face handler with two image slots. A submission fills the
// slot at the slot index and flips the index; the worker takes the slot at
// the index, so it always works on the image submitted before the latest
// one. Under the thread's lock: the slot index, the slots' has-image flags,
// the done and busy flags and the published result. The image conversion
// and the detector's work run outside it, which the submit-after-collect
// protocol makes safe.
class DLibWorkerThread : public Thread
{
public:
    // Waits until the image being worked on (if any) is finished; at once
    // when nothing is busy or the result is already published.
    void WaitForResult();
    // True when nothing is busy or the result is published.
    bool PollResult();

    const DLibImageSlot& GetSlot(int32_t index) const { return m_slots[index]; }
    int32_t GetSlotIndex();

protected:
    explicit DLibWorkerThread(DLibBaseDetector* detector);

    // Converts the frame into the slot at the index and, under the lock,
    // marks it filled and flips the index; `underLock` runs inside that lock.
    template <typename UnderLock>
    void Fill(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels, UnderLock underLock)
    {
        DLibImageSlot& slot = m_slots[m_slotIndex];
        slot.Fill(width, height, rowPitch, pixels);
        ThreadLockScope lock(this);
        slot.m_hasImage = true;
        m_slotIndex = 1 - m_slotIndex;
        // The worker turns to the other slot next. When that one holds the
        // previous image, the worker counts as busy from here on, so a wait
        // that follows waits for that image even before the worker has
        // looked at it.
        if (m_slots[m_slotIndex].m_hasImage)
        {
            m_busy = true;
            m_done = false;
        }
        underLock();
        m_wakeEvent.Set();
    }

    void Run() override;
    // The worker's job on one image, run without the lock.
    virtual void Work(const DLibImageSlot& slot) = 0;
    // Makes the job's result the published one; run under the lock.
    virtual void Publish() = 0;

    DLibBaseDetector* m_detector;
    DLibImageSlot m_slots[2];

private:
    // Auto-reset; signalled whenever a result is published.
    SyncEvent m_doneEvent;
    // Auto-reset; signalled by every submission, so an idle worker starts
    // at once instead of at its next look.
    SyncEvent m_wakeEvent;
    bool m_done = false;
    bool m_busy = false;
    int32_t m_slotIndex = 0;
};

} // namespace Halvenmark::Core
