/*
 * Drives a particle cache through Prefetch and Fetch on a test device and compares slot states,
 * load counts and GPU buffer contents with frames generated from their number. A request is given
 * a slot and queued, a loader step fills it, and Fetch hands back the slot index or -1. Most tests
 * replace the worker thread with a step on the calling thread, which makes the order of loads
 * exact; the last one uses the real thread and checks contents instead. The loader step has to be
 * set before Open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/ParticleCacheFiles.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The eight resident frames of an open cache on the software rasteriser:
// which slot a request takes, when a frame is loaded again, and what the GPU
// buffers hold after Fetch. The worker's step runs where Fetch would wait.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kParticles = 64;
// More frames than the eight slots, so requests can run out of free slots and push out resident
// frames.
constexpr uint32_t kFrames = 12;

// Writes a good cache file for each test and owns the cache under test. Tests return early without
// a device, since SetUp then leaves m_path empty.
class ParticleGPUCacheGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_path = m_folder.Write("run.pcache", CacheFiles::ComposeCache(kParticles, CacheFiles::MakeFrames(kFrames, kParticles)));
    }

    void TearDown() override
    {
        // The cache owns GPU buffers, so it goes before the base class tears down the device.
        m_cache.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Opens m_path with loading done on the calling thread. The lambda captures the raw pointer,
    // which stays valid because m_cache owns the object for as long as the step can run.
    ParticleGPUCache& OpenStepped()
    {
        m_cache = std::make_unique<ParticleGPUCache>();
        ParticleGPUCache* cache = m_cache.get();
        cache->SetLoaderStep([cache] { cache->LoadNextQueued(); });
        EXPECT_TRUE(cache->Open(m_path));
        return *cache;
    }

    std::vector<int32_t> SlotFrames() const
    {
        std::vector<int32_t> frames;
        for (int32_t s = 0; s < ParticleGPUCache::kSlotCount; ++s)
            frames.push_back(m_cache->GetSlotState(s).m_frame);
        return frames;
    }

    // Rebuilds the frame from its number and compares it with both buffers read back from the GPU.
    // A slot of -1 ends this helper before it is used as an index, but the calling test carries
    // on.
    void ExpectResident(int32_t slot, uint32_t frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_GE(slot, 0);
        const CacheFiles::CacheFrame expected = CacheFiles::MakeFrame(frame, kParticles);
        EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context,
                                                           m_cache->GetPositionBuffer(slot)->m_buffer.Get()),
                  expected.m_positionLife);
        EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                              m_cache->GetColourBuffer(slot)->m_buffer.Get()),
                  expected.m_colours);
    }

    TestSupport::TempFolder m_folder;
    std::string m_path;
    std::unique_ptr<ParticleGPUCache> m_cache;
};

// Empty slots start at the same age of 1000, so the lowest index wins each tie. Nothing is loaded
// yet: the three requests wait in the queue, and the untouched slot 3 stays at 1000.
TEST_F(ParticleGPUCacheGLTest, AFreshCacheTakesSlotsInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCache& cache = OpenStepped();
    for (int32_t s = 0; s < ParticleGPUCache::kSlotCount; ++s)
    {
        EXPECT_EQ(cache.GetSlotState(s).m_age, 1000u);
        EXPECT_EQ(cache.GetSlotState(s).m_frame, -1);
    }
    cache.Prefetch(5, 3);
    EXPECT_EQ(SlotFrames(), (std::vector<int32_t>{5, 6, 7, -1, -1, -1, -1, -1}));
    EXPECT_EQ(cache.GetSlotState(0).m_state, ParticleGPUCache::kQueued);
    EXPECT_EQ(cache.GetQueueLength(), 3u);
    EXPECT_EQ(cache.GetSlotState(3).m_age, 1000u);
}

// With 12 frames, four starting at 10 are 10, 11, 0 and 1.
TEST_F(ParticleGPUCacheGLTest, APrefetchPastTheLastFrameWrapsToTheFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCache& cache = OpenStepped();
    cache.Prefetch(kFrames - 2, 4);
    EXPECT_EQ(SlotFrames(), (std::vector<int32_t>{kFrames - 2, kFrames - 1, 0, 1, -1, -1, -1, -1}));
}

TEST_F(ParticleGPUCacheGLTest, FetchUploadsTheFrameAndAResidentFrameIsNotLoadedAgain)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCache& cache = OpenStepped();
    const int32_t slot = cache.Fetch(3);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(cache.GetLoadCount(), 1u);
    EXPECT_EQ(cache.GetSlotState(slot).m_state, ParticleGPUCache::kIdle);
    // Fetch leaves the buffers unmapped, as D3D11 requires before the GPU may use them.
    EXPECT_EQ(cache.GetSlotState(slot).m_mappedPositions, nullptr);
    ExpectResident(slot, 3);
    // Asked for again: age 0, then 1 after the step's ageing; no new load.
    cache.Prefetch(3, 1);
    EXPECT_EQ(cache.GetSlotState(slot).m_age, 1u);
    EXPECT_EQ(cache.GetQueueLength(), 0u);
    EXPECT_EQ(cache.Fetch(3), slot);
    EXPECT_EQ(cache.GetLoadCount(), 1u);
    ExpectResident(slot, 3);
}

// Follows the load count: 8 for the first prefetch, then frame 8 is queued in slot 0. Fetching
// frame 0 must take slot 1, as slot 0 is busy, and the queue runs in order, so frames 8 and 0 are
// both loaded, making 10. Fetching 8 afterwards finds it loaded and adds none.
TEST_F(ParticleGPUCacheGLTest, ALoadedUnfetchedSlotIsReassignedAndItsFrameLoadedAgainLater)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCache& cache = OpenStepped();
    cache.Prefetch(0, 8);
    while (cache.LoadNextQueued())
    {
    }
    EXPECT_EQ(cache.GetLoadCount(), 8u);
    EXPECT_EQ(cache.GetSlotState(0).m_state, ParticleGPUCache::kLoaded);
    // All equally old: the lowest slot gives up frame 0 for frame 8.
    cache.Prefetch(8, 1);
    EXPECT_EQ(cache.GetSlotState(0).m_frame, 8);
    EXPECT_EQ(cache.GetSlotState(0).m_state, ParticleGPUCache::kQueued);
    const int32_t slot = cache.Fetch(0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(cache.GetLoadCount(), 10u);
    ExpectResident(slot, 0);
    ExpectResident(cache.Fetch(8), 8);
    EXPECT_EQ(cache.GetLoadCount(), 10u);
}

// A queued slot cannot be reassigned, so with eight of them waiting the request fails at once. It
// neither runs a load nor disturbs the queue.
TEST_F(ParticleGPUCacheGLTest, WithEverySlotBusyANinthFetchGivesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCache& cache = OpenStepped();
    cache.Prefetch(0, 8);
    EXPECT_EQ(cache.GetQueueLength(), 8u);
    TestSupport::ReportCapture capture;
    EXPECT_EQ(cache.Fetch(8), -1);
    EXPECT_TRUE(capture.Contains("couldnt fetch"));
    EXPECT_EQ(cache.GetQueueLength(), 8u);
    EXPECT_EQ(SlotFrames(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ParticleGPUCacheGLTest, AFrameThatCannotBeReadGivesNothingAndLeavesNoStaleSlot)
{
    if (NoDevice())
        GTEST_SKIP();
    std::string bytes = CacheFiles::ComposeCache(kParticles, CacheFiles::MakeFrames(2, kParticles), true);
    const uint64_t outside = 1ull << 40;
    // Overwrites the offset of entry 1, which lies after the 24-byte header and the 32-byte entry
    // 0. An offset of 2^40 is far past the end of the file.
    std::memcpy(bytes.data() + 24 + 32, &outside, 8);
    m_path = m_folder.Write("bad.pcache", bytes);
    ParticleGPUCache& cache = OpenStepped();
    TestSupport::ReportCapture capture;
    EXPECT_EQ(cache.Fetch(1), -1);
    EXPECT_TRUE(capture.Contains("could not be read"));
    // The slot must forget the frame that failed; otherwise a later request for frame 1 would find
    // it and use whatever the buffer holds.
    EXPECT_EQ(cache.GetSlotState(0).m_frame, -1);
    ExpectResident(cache.Fetch(0), 0);
}

// The worker thread itself: Fetch waits for it and finds the frame.
TEST_F(ParticleGPUCacheGLTest, TheWorkerThreadLoadsWhatFetchAsksFor)
{
    if (NoDevice())
        GTEST_SKIP();
    m_cache = std::make_unique<ParticleGPUCache>();
    ASSERT_TRUE(m_cache->Open(m_path));
    for (uint32_t frame : {4u, 5u, 11u, 0u})
        ExpectResident(m_cache->Fetch(static_cast<int32_t>(frame)), frame);
    // Frame 7 may still be queued, be loading or be loaded by the time it is fetched; the result
    // has to be the same in each case.
    m_cache->Prefetch(6, 4);
    ExpectResident(m_cache->Fetch(7), 7);
    EXPECT_GT(m_cache->GetResidentBytes(), uint64_t(8) * kParticles * 48);
}

} // namespace
} // namespace Halvenmark::Fwd
