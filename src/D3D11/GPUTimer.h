#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "Core/System/Array.h"
#include "Core/System/Timer.h"
#include "D3D11/TimeStampQuery.h"

namespace Halvenmark::D3D11 {

class GPUTimer;

// One timed section: opened by BeginProfile, closed by EndProfile, resolved
// when its frame is read back.
struct ProfileSample
{
    void Begin();
    void End();
    void Resolve();

    ProfileSample* m_parent = nullptr;
    TimeStampQuery* m_startTimeStamp = nullptr;
    TimeStampQuery* m_endTimeStamp = nullptr;
    double m_cpuBeginTime = 0.0;
    double m_cpuEndTime = 0.0;
    double m_gpuTime = 0.0; // seconds
    uint32_t m_owner = 0;
    std::string m_name;
    // Where the sample went in the capture being filled, valid while
    // m_resolvePass equals the timer's current pass.
    int32_t m_captureIndex = -1;
    uint64_t m_resolvePass = 0;
};

// Opens a section of the timer for its scope, when a timer exists.
class GPUTimerSection
{
public:
    explicit GPUTimerSection(const char* name, uint32_t owner = 0);
    ~GPUTimerSection();
    GPUTimerSection(const GPUTimerSection&) = delete;
    GPUTimerSection& operator=(const GPUTimerSection&) = delete;

private:
    GPUTimer* m_timer;
};

// Times named, nested sections of each frame on the GPU (timestamp queries
// read back six frames later, so reading never stalls) and on the CPU, and
// fills a capture with the frame it read back. One instance at a time.
class GPUTimer
{
public:
    static constexpr uint32_t kFrameRing = 8;

    GPUTimer();
    ~GPUTimer();
    GPUTimer(const GPUTimer&) = delete;
    GPUTimer& operator=(const GPUTimer&) = delete;

    static GPUTimer* GetInstance() { return m_instance; }

    void BeginFrame();
    void EndFrame();
    void BeginProfile(const char* name, uint32_t owner);
    void EndProfile();

    TimeStampQuery* AcquireTimeStamp();
    void ReleaseTimeStamp(TimeStampQuery* timeStamp);

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    const Core::ProfilerCapture& GetCapture() const { return m_capture; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    // Objects made so far, for checks that a steady frame makes none.
    int32_t GetSampleCount() const { return int32_t(m_allSamples.size()); }
    int32_t GetTimeStampCount() const { return m_allTimeStamps.GetCount(); }
    size_t GetOpenSectionCount() const { return size_t(m_profilerStack.GetCount()); }

private:
    struct FrameRecord
    {
        Core::Array<ProfileSample*> samples; // closing order
        uint32_t frameNumber = 0;
    };

    // Gives the samples of a slot and their queries back to the pools.
    void RecycleSlot(FrameRecord& slot);
    void ResolveSlot(FrameRecord& slot);

    Core::Array<ProfileSample*> m_profilerStack;
    std::vector<std::unique_ptr<ProfileSample>> m_allSamples;
    Core::Array<ProfileSample*> m_freeSamples;
    Core::Array<Core::Ref<TimeStampQuery>> m_allTimeStamps;
    Core::Array<TimeStampQuery*> m_freeTimeStamps;
    FrameRecord* m_currentFrame = nullptr;
    FrameRecord m_frames[kFrameRing];
    uint32_t m_nextSlot = 0;
    uint32_t m_frameCounter = 0;
    Core::ProfilerCapture m_capture;
    Core::Timer m_cpuTimer{false};
    bool m_enabled = false;
    uint64_t m_resolvePass = 0;

    static GPUTimer* m_instance;
};

} // namespace Halvenmark::D3D11
