#pragma once

#include <cstdint>
#include <string>

#include "Core/System/Array.h"

namespace Halvenmark::Core {

// The timed sections of one frame as the GPU timer read them back: name,
// owner, GPU and CPU milliseconds and the index of the enclosing section.
class ProfilerCapture
{
public:
    struct Sample
    {
        std::string name;
        uint32_t owner = 0;
        double gpuMilliseconds = 0.0;
        double cpuMilliseconds = 0.0;
        // -1 for a section without parent, else its parent's index here.
        int32_t parentIndex = -1;
    };

    ProfilerCapture() = default;
    virtual ~ProfilerCapture() = default;

    // Appends a record without parent and answers its index.
    int32_t AddSample(const char* name, double gpuMilliseconds, double cpuMilliseconds, uint32_t owner);
    int32_t AddSample(const Sample& sample);
    void CopyFrom(const ProfilerCapture& other);
    // Keeps the array's capacity.
    void Clear() { m_samples.Clear(); }
    // Sums the sections of the owner that are not nested in another section
    // of the same owner; answers how many were summed.
    int32_t GetOwnerTotals(uint32_t owner, double& gpuMilliseconds, double& cpuMilliseconds) const;

    int32_t GetSampleCount() const { return m_samples.GetCount(); }
    const Sample& GetSample(int32_t index) const { return m_samples[index]; }
    Sample& GetSample(int32_t index) { return m_samples[index]; }

    Array<Sample> m_samples;
    uint32_t m_frameNumber = 0;
    // The capture's user keeps a value of its own here.
    uint32_t m_tag = 0;
};

} // namespace Halvenmark::Core
