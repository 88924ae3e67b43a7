/*
 * Measures nested sections of a frame on the GPU and the CPU, and turns the measurements of an
 * earlier frame into a capture. A frame runs as BeginFrame, paired BeginProfile and EndProfile
 * calls, then EndFrame. An open section sits on a stack and moves to its frame's slot when it
 * closes. EndFrame reads back the slot filled six frames before, which gives the GPU time to
 * answer the queries. Samples and timestamp queries belong to the timer and go back to its free
 * lists once read, or when their slot is reused.
 */
#include "D3D11/GPUTimer.h"

#include "Base/LogMessage.h"

namespace Halvenmark::D3D11 {

GPUTimer* GPUTimer::m_instance = nullptr;

// --- ProfileSample ---

void ProfileSample::Begin()
{
    GPUTimer* timer = GPUTimer::GetInstance();
    m_startTimeStamp = timer ? timer->AcquireTimeStamp() : nullptr;
    if (m_startTimeStamp)
        m_startTimeStamp->Issue();
    m_endTimeStamp = nullptr;
    m_gpuTime = 0.0;
}

void ProfileSample::End()
{
    GPUTimer* timer = GPUTimer::GetInstance();
    m_endTimeStamp = timer ? timer->AcquireTimeStamp() : nullptr;
    if (m_endTimeStamp)
        m_endTimeStamp->Issue();
}

// Hands both queries back to the pool even if only one of them exists. The pointers end as null,
// which keeps RecycleSlot from releasing the same queries a second time.
void ProfileSample::Resolve()
{
    if (!m_startTimeStamp)
        HM_REPORT(Core::Assert, "m_startTimeStamp") << "";
    if (!m_endTimeStamp)
        HM_REPORT(Core::Assert, "m_endTimeStamp") << "";
    if (m_startTimeStamp && m_endTimeStamp)
    {
        (void)m_startTimeStamp->ReadData();
        (void)m_endTimeStamp->ReadData();
        const uint64_t ticks = m_endTimeStamp->m_timestamp - m_startTimeStamp->m_timestamp;
        // Without a frequency (a query that never answered) the time is 0
        // rather than a division by zero.
        const uint64_t frequency = m_startTimeStamp->m_frequency;
        // Both values become doubles before the division, since an integer division would drop the
        // fraction: 250000 ticks at 25000000 per second give 0.01 s, which ResolveSlot records as
        // 10 ms.
        m_gpuTime = frequency ? double(ticks) / double(frequency) : 0.0;
    }
    GPUTimer* timer = GPUTimer::GetInstance();
    if (timer)
    {
        if (m_startTimeStamp)
            timer->ReleaseTimeStamp(m_startTimeStamp);
        if (m_endTimeStamp)
            timer->ReleaseTimeStamp(m_endTimeStamp);
    }
    m_startTimeStamp = nullptr;
    m_endTimeStamp = nullptr;
}

// --- GPUTimer ---

GPUTimer::GPUTimer()
{
    if (m_instance)
        HM_REPORT(Core::Assert, "m_instance == 0") << "";
    m_instance = this;
}

// The first line frees the samples, so the lists of raw pointers after it are emptied without
// following them. Calling RecycleSlot here would read freed samples.
GPUTimer::~GPUTimer()
{
    m_allSamples.clear();
    m_freeSamples.Clear();
    m_allTimeStamps.Clear();
    m_freeTimeStamps.Clear();
    m_profilerStack.Clear();
    for (FrameRecord& frame : m_frames)
        frame.samples.Clear();
    m_currentFrame = nullptr;
    if (m_instance != this)
        HM_REPORT(Core::Assert, "m_instance == this") << "";
    m_instance = nullptr;
}

void GPUTimer::RecycleSlot(FrameRecord& slot)
{
    // Samples of a frame that was never read back (the first frames, or a
    // frame ended while profiling was off) go back with their queries
    // unread, so neither pool grows without bound.
    for (ProfileSample* sample : slot.samples)
    {
        if (sample->m_startTimeStamp)
            ReleaseTimeStamp(sample->m_startTimeStamp);
        if (sample->m_endTimeStamp)
            ReleaseTimeStamp(sample->m_endTimeStamp);
        sample->m_startTimeStamp = nullptr;
        sample->m_endTimeStamp = nullptr;
        sample->m_parent = nullptr;
        m_freeSamples.Add(sample);
    }
    // BeginFrame recycles a slot again before reusing it, even after ResolveSlot has done so. The
    // emptied list keeps its samples from entering the free list twice.
    slot.samples.Clear();
}

void GPUTimer::BeginFrame()
{
    if (m_currentFrame)
        HM_REPORT(Core::Assert, "!m_currentFrame") << "Error: frame already began";
    m_currentFrame = &m_frames[m_nextSlot];
    m_nextSlot = (m_nextSlot + 1) % kFrameRing;
    RecycleSlot(*m_currentFrame);
    m_currentFrame->frameNumber = m_frameCounter;
    if (m_enabled)
    {
        m_cpuTimer.Start();
        // This section is the root of those opened during the frame, and EndFrame closes it. The
        // enabled flag has to keep its value from here to EndFrame for the two to pair up.
        BeginProfile("Frame Begin", 0);
    }
}

void GPUTimer::BeginProfile(const char* name, uint32_t owner)
{
    if (!m_enabled)
        return;
    if (!m_currentFrame)
    {
        HM_REPORT(Core::Assert, "m_currentFrame") << "Error: not began frame";
        return;
    }
    ProfileSample* sample = nullptr;
    if (m_freeSamples.GetCount() > 0)
    {
        sample = m_freeSamples[m_freeSamples.GetCount() - 1];
        m_freeSamples.RemoveAt(m_freeSamples.GetCount() - 1);
    }
    else
    {
        // The stack, the slots and the parent links hold raw pointers, so each sample is allocated
        // on its own and keeps its address while the vector grows.
        m_allSamples.push_back(std::make_unique<ProfileSample>());
        sample = m_allSamples.back().get();
    }
    sample->m_name = name ? name : "";
    sample->m_owner = owner;
    sample->Begin();
    // The parent is read before the push; afterwards the top of the stack would be the sample
    // itself.
    sample->m_parent = m_profilerStack.GetCount() > 0 ? m_profilerStack[m_profilerStack.GetCount() - 1] : nullptr;
    // The CPU clock is read after the start query is issued, and in EndProfile before the end
    // query, so the CPU time leaves out the cost of issuing this section's own queries.
    m_cpuTimer.Update();
    sample->m_cpuBeginTime = m_cpuTimer.GetElapsedTime();
    m_profilerStack.Add(sample);
}

void GPUTimer::EndProfile()
{
    if (!m_currentFrame || !m_enabled)
        return;
    if (m_profilerStack.GetCount() == 0)
    {
        HM_REPORT(Core::Assert, "m_profilerStack.size()") << "Error : profiler stack underflow";
        return;
    }
    ProfileSample* sample = m_profilerStack[m_profilerStack.GetCount() - 1];
    m_cpuTimer.Update();
    sample->m_cpuEndTime = m_cpuTimer.GetElapsedTime();
    sample->End();
    // Inner sections close first, so children come before their parents in this list.
    m_currentFrame->samples.Add(sample);
    m_profilerStack.RemoveAt(m_profilerStack.GetCount() - 1);
}

void GPUTimer::ResolveSlot(FrameRecord& slot)
{
    // Samples are reused, so a parent pointer alone does not show that the parent belongs to this
    // slot. The new pass number, stamped on each sample below, does.
    ++m_resolvePass;
    if (slot.samples.GetCount() > 0)
        m_capture.m_frameNumber = slot.frameNumber;
    for (ProfileSample* sample : slot.samples)
    {
        sample->Resolve();
        sample->m_captureIndex = m_capture.AddSample(sample->m_name.c_str(), sample->m_gpuTime * 1000.0,
                                                     (sample->m_cpuEndTime - sample->m_cpuBeginTime) * 1000.0,
                                                     sample->m_owner);
        sample->m_resolvePass = m_resolvePass;
    }
    // Parents are linked in a second loop because a child is added to the capture before its
    // parent has an index there.
    for (ProfileSample* sample : slot.samples)
    {
        const ProfileSample* parent = sample->m_parent;
        // A parent outside this frame's samples leaves -1.
        if (parent && parent->m_resolvePass == m_resolvePass)
            m_capture.GetSample(sample->m_captureIndex).parentIndex = parent->m_captureIndex;
    }
    RecycleSlot(slot);
}

void GPUTimer::EndFrame()
{
    if (!m_currentFrame)
        HM_REPORT(Core::Assert, "m_currentFrame") << "Error: must have begun frame to end it";
    if (m_enabled)
        EndProfile();
    // Clearing comes before the test, so the capture holds no samples after a frame that reads
    // nothing back, such as one of the first eight.
    m_capture.Clear();
    // m_nextSlot has already moved past the current frame. In frame 10 it is 3, so slot 4 is read,
    // which holds frame 4.
    if (m_frameCounter >= kFrameRing && m_enabled)
        ResolveSlot(m_frames[(m_nextSlot + 1) % kFrameRing]);
    ++m_frameCounter;
    m_currentFrame = nullptr;
}

TimeStampQuery* GPUTimer::AcquireTimeStamp()
{
    if (m_freeTimeStamps.GetCount() > 0)
    {
        TimeStampQuery* query = m_freeTimeStamps[m_freeTimeStamps.GetCount() - 1];
        m_freeTimeStamps.RemoveAt(m_freeTimeStamps.GetCount() - 1);
        return query;
    }
    Core::Ref<TimeStampQuery> query = Core::MakeRefAdopted(new TimeStampQuery);
    (void)query->Create();
    // This reference keeps the query alive as long as the timer, which is why plain pointers can
    // be handed out.
    m_allTimeStamps.Add(query);
    return query.Get();
}

void GPUTimer::ReleaseTimeStamp(TimeStampQuery* timeStamp)
{
    if (!timeStamp)
    {
        HM_REPORT(Core::Assert, "timeStamp") << "";
        return;
    }
    // Nothing checks for duplicates, so a query must be released once per acquire; otherwise two
    // samples could be given the same one.
    m_freeTimeStamps.Add(timeStamp);
}

GPUTimerSection::GPUTimerSection(const char* name, uint32_t owner) : m_timer(GPUTimer::GetInstance())
{
    if (m_timer)
        m_timer->BeginProfile(name, owner);
}

GPUTimerSection::~GPUTimerSection()
{
    // The pointer taken at construction is used again here, so the timer has to outlive the
    // section.
    if (m_timer)
        m_timer->EndProfile();
}

} // namespace Halvenmark::D3D11
