#include "Devices/MocapJointTable.h"

#include <algorithm>

#include "Core/System/Thread.h"

namespace Halvenmark::Core {
namespace {

const MocapJointSample kZeroSample{};

} // namespace

MocapJointTable::MocapJointTable(int32_t avatarCount)
    : m_avatarCount(std::max(avatarCount, 0)), m_slots(2 * size_t(kMocapBoneCount) * size_t(m_avatarCount))
{
}

void MocapJointTable::WriteSample(int32_t avatar, int32_t bone, const MocapJointSample& sample)
{
    if (InRange(avatar, m_avatarCount) && InRange(bone, kMocapBoneCount))
        m_slots[SlotIndex(avatar, bone, 1 - m_front)] = sample;
}

const MocapJointSample& MocapJointTable::ReadPendingSample(int32_t avatar, int32_t bone) const
{
    if (!InRange(avatar, m_avatarCount) || !InRange(bone, kMocapBoneCount))
        return kZeroSample;
    return m_slots[SlotIndex(avatar, bone, 1 - m_front)];
}

void MocapJointTable::Swap(Thread* lockOwner)
{
    ThreadLockScope lock(lockOwner);
    const int32_t back = 1 - m_front;
    for (size_t i = 0; i + 1 < m_slots.size(); i += 2)
        m_slots[i + size_t(m_front)] = m_slots[i + size_t(back)];
    m_front = back;
}

const MocapJointSample& MocapJointTable::ReadSample(int32_t avatar, int32_t bone) const
{
    if (!InRange(avatar, m_avatarCount) || !InRange(bone, kMocapBoneCount))
        return kZeroSample;
    return m_slots[SlotIndex(avatar, bone, m_front)];
}

} // namespace Halvenmark::Core
