/*
 * Checks what the renderer's base classes answer when little or nothing overrides them: a headset,
 * a benchmark and a render device. The headset is tested through a minimal subclass, and its
 * public fields are set directly, so its averaging and its ownership of a held object can be
 * checked without hardware. Headsets are created with new and ended with Release, while the
 * benchmark and the device simply live on the stack.
 */
#include "Core/Renderer/BaseHMD.h"

#include <gtest/gtest.h>

#include "Core/Renderer/Benchmark.h"
#include "Core/Renderer/BaseRenderDevice.h"

namespace Halvenmark::Core {
namespace {

// The least a headset must supply.
class TestHMD : public BaseHMD
{
public:
    bool Update() override { return true; }
    void GetEyeTransform(Matrix&, int32_t) override {}
    void GetProjection(Matrix&, int32_t, float, float) override {}
};

// Counts its own destruction, standing in for a runtime object.
class HeldObject : public RefCounter
{
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the object; the test
    // reads it once the object is gone.
    explicit HeldObject(int& destroyed) : m_destroyed(destroyed) {}
    ~HeldObject() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

TEST(DeviceServicesTest, HeadsetStartsWithIdentityPosesAndNeutralState)
{
    TestHMD* hmd = new TestHMD;
    EXPECT_TRUE(hmd->m_name.empty());
    EXPECT_EQ(hmd->m_renderWidth, 0);
    EXPECT_EQ(hmd->m_renderHeight, 0);
    EXPECT_EQ(hmd->m_status, 1);
    EXPECT_FALSE(hmd->m_mounted);
    EXPECT_FALSE(hmd->m_quitRequested);
    EXPECT_TRUE(hmd->m_visible);
    EXPECT_TRUE(hmd->PollStatus());
    for (const HMDTrackedDevice& device : hmd->m_trackedDevices)
    {
        EXPECT_EQ(device.m_transform, Matrix());
        EXPECT_EQ(device.m_buttons, 0u);
        EXPECT_EQ(device.m_active, 0);
    }
    int destroyed = 0;
    // AdoptRef takes over the reference the object is born with instead of adding another, so the
    // headset holds the only one. Releasing the headset must then destroy the object and raise the
    // counter from 0 to 1.
    hmd->m_heldObject.Reset(new HeldObject(destroyed), AdoptRef);
    hmd->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(DeviceServicesTest, HeadOffsetAverageAndCollapse)
{
    // The sum 4, 8, 12 over four samples averages to 1, 2, 3, and collapsing stores that average
    // as the sum of a single sample. With zero samples there must be no division, and collapsing
    // leaves both the sum and the count as they were.
    const struct
    {
        const char* name;
        float sum[3];
        uint32_t samples;
        Vector3 average;
        float collapsedSum[3];
        uint32_t collapsedSamples;
    } cases[] = {
        {"no samples gives the raw sum", {4, 8, 12}, 0, {4, 8, 12}, {4, 8, 12}, 0},
        {"four samples", {4, 8, 12}, 4, {1, 2, 3}, {1, 2, 3}, 1},
        {"one sample", {-2, 0.5f, 3}, 1, {-2, 0.5f, 3}, {-2, 0.5f, 3}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestHMD* hmd = new TestHMD;
        for (int i = 0; i < 3; ++i)
            hmd->m_headOffsetSum[i] = c.sum[i];
        hmd->m_headOffsetSamples = c.samples;

        const Vector3 average = hmd->GetAverageOffset();
        EXPECT_FLOAT_EQ(average.x, c.average.x);
        EXPECT_FLOAT_EQ(average.y, c.average.y);
        EXPECT_FLOAT_EQ(average.z, c.average.z);

        hmd->CollapseAverage();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(hmd->m_headOffsetSum[i], c.collapsedSum[i]);
        EXPECT_EQ(hmd->m_headOffsetSamples, c.collapsedSamples);
        // Collapsing keeps the average.
        EXPECT_FLOAT_EQ(hmd->GetAverageOffset().y, c.average.y);
        hmd->Release();
    }
}

TEST(DeviceServicesTest, BaseBenchmarkHasNoTests)
{
    Benchmark benchmark;
    benchmark.Run();
    EXPECT_EQ(benchmark.GetTestCount(), 0);
    EXPECT_EQ(benchmark.GetTotalTime(), 0.0);
    // With a test count of zero, each of these indices is out of range, the negative one included,
    // and must still give a zero time and an empty name.
    for (int32_t index : {-1, 0, 1, 2, 3})
    {
        EXPECT_EQ(benchmark.GetTestTime(index), 0.0);
        EXPECT_EQ(benchmark.GetTestName(index), "");
    }
}

TEST(DeviceServicesTest, BaseDeviceOffersNoServices)
{
    BaseRenderDevice device;
    EXPECT_EQ(device.OpenHMD(0), BaseRenderDevice::kHMDNoDevice);
    EXPECT_EQ(device.GetHMD(), nullptr);
    // OpenHMD has opened nothing, so there is nothing to close and the answer is false.
    EXPECT_FALSE(device.CloseHMD());
    EXPECT_EQ(device.CreateRenderReadbackHandler(), nullptr);
    EXPECT_EQ(device.CreateBenchmark(), nullptr);
    EXPECT_EQ(device.GetVRUserInterface(), nullptr);
    EXPECT_EQ(device.GetDeviceType(), 0);
}

} // namespace
} // namespace Halvenmark::Core
