/*
 * Collects the timed sections of a frame and adds them up per owner. Samples name their parent by
 * its position in the list, so samples are appended in order and CopyFrom keeps that order;
 * otherwise the parent indices would point at other sections.
 */
#include "Core/Renderer/ProfilerCapture.h"

namespace Halvenmark::Core {

int32_t ProfilerCapture::AddSample(const char* name, double gpuMilliseconds, double cpuMilliseconds, uint32_t owner)
{
    Sample sample;
    sample.name = name ? name : "";
    sample.owner = owner;
    sample.gpuMilliseconds = gpuMilliseconds;
    sample.cpuMilliseconds = cpuMilliseconds;
    sample.parentIndex = -1;
    return AddSample(sample);
}

int32_t ProfilerCapture::AddSample(const Sample& sample)
{
    const int32_t index = m_samples.GetCount();
    m_samples.Add(sample);
    return index;
}

void ProfilerCapture::CopyFrom(const ProfilerCapture& other)
{
    // Copying onto itself would clear the samples before they were read.
    if (&other == this)
        return;
    m_frameNumber = other.m_frameNumber;
    m_tag = other.m_tag;
    m_samples.Clear();
    for (const Sample& sample : other.m_samples)
        m_samples.Add(sample);
}

int32_t ProfilerCapture::GetOwnerTotals(uint32_t owner, double& gpuMilliseconds, double& cpuMilliseconds) const
{
    gpuMilliseconds = 0.0;
    cpuMilliseconds = 0.0;
    int32_t counted = 0;
    const int32_t count = m_samples.GetCount();
    // A 5 ms section with a 2 ms child of the same owner totals 5 ms, not 7, and counts as one.
    for (const Sample& sample : m_samples)
    {
        if (sample.owner != owner)
            continue;
        const int32_t parent = sample.parentIndex;
        // A parent index outside the list counts as no parent.
        const bool nestedInSameOwner = parent >= 0 && parent < count && m_samples[parent].owner == owner;
        if (nestedInSameOwner)
            continue;
        gpuMilliseconds += sample.gpuMilliseconds;
        cpuMilliseconds += sample.cpuMilliseconds;
        ++counted;
    }
    return counted;
}

} // namespace Halvenmark::Core
