#pragma once

#include <cstdint>
#include <vector>

#include "Core/System/MocapJointSample.h"

namespace Halvenmark::Core {

class Thread;

// The hand-over of joint samples from a reader thread to the main thread:
// two slots per bone of every avatar. The writer fills the slot consumers do
// not read, under its thread's lock; once a frame the main thread swaps under
// the same lock, so a consumer never sees a half-written frame and, between
// two swaps, sees only the newest one. Everything reads zero until the first
// frame arrives.
class MocapJointTable
{
public:
    explicit MocapJointTable(int32_t avatarCount);

    MocapJointTable(const MocapJointTable&) = delete;
    MocapJointTable& operator=(const MocapJointTable&) = delete;

    int32_t GetAvatarCount() const { return m_avatarCount; }
    // 0 or 1: the slot of each bone that consumers read.
    int32_t GetFront() const { return m_front; }

    // Reader thread, with its thread's lock held: stores the sample in the
    // slot consumers do not read. Avatars or bones out of range are ignored.
    void WriteSample(int32_t avatar, int32_t bone, const MocapJointSample& sample);
    // Reader thread, with the lock held: what WriteSample stored last (the
    // frame being assembled); zero out of range.
    const MocapJointSample& ReadPendingSample(int32_t avatar, int32_t bone) const;

    // Main thread, once a rendered frame: under the lock of `lockOwner` (the
    // connection's reader thread; none for a table without one) copies every
    // written slot onto the read slot and turns the table round.
    void Swap(Thread* lockOwner);

    // Main thread, no lock: the sample consumers see; zero out of range.
    const MocapJointSample& ReadSample(int32_t avatar, int32_t bone) const;

private:
    static bool InRange(int32_t index, int32_t count) { return index >= 0 && index < count; }
    size_t SlotIndex(int32_t avatar, int32_t bone, int32_t slot) const
    {
        return 2 * (size_t(kMocapBoneCount) * size_t(avatar) + size_t(bone)) + size_t(slot);
    }

    int32_t m_avatarCount;
    int32_t m_front = 0;
    std::vector<MocapJointSample> m_slots;
};

} // namespace Halvenmark::Core
