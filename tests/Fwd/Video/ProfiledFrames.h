#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/RenderDevice.h"

namespace Halvenmark::Fwd::Profiled {

// How often each GPU-timer section ran in one frame of `work`: the work runs
// in nine frames, and the timer hands out the frame six back once eight
// have run.
inline std::map<std::string, int32_t> SectionRuns(D3D11::RenderDevice& device, const std::function<void()>& work)
{
    device.SetGPUProfilingEnabled(true);
    for (uint32_t frame = 0; frame < 9; ++frame)
    {
        EXPECT_TRUE(device.BeginFrame());
        work();
        EXPECT_TRUE(device.EndFrame());
    }
    Core::ProfilerCapture capture;
    EXPECT_TRUE(device.GetProfilerCapture(capture));
    device.SetGPUProfilingEnabled(false);
    std::map<std::string, int32_t> runs;
    for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
        ++runs[capture.GetSample(i).name];
    return runs;
}

inline int32_t RunsOf(const std::map<std::string, int32_t>& runs, const char* section)
{
    const auto found = runs.find(section);
    return found == runs.end() ? 0 : found->second;
}

} // namespace Halvenmark::Fwd::Profiled
