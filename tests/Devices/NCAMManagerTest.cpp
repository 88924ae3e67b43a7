/*
 * Checks the image buffer pool of an instance and the delay line its camera data moves along.
 * SetCameraData shifts m_latest to m_previous, stores the arrival and releases the images named by
 * m_delayed2; AdvanceFrame then steps every added instance from m_latest to m_delayed1 to
 * m_delayed2. Camera data refers to images by pool index, with -1 for none, which is what ties the
 * two halves together. ReportCapture gathers raised reports so that tests can count them.
 */
#include "Devices/NCAMManager.h"

#include <gtest/gtest.h>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

using Instance = NCAMManager::BaseNCAMInstance;

// A manager for the test's life.
class ManagerScope
{
public:
    explicit ManagerScope(bool enabled) : m_manager(NCAMManager::Create(enabled)) {}
    // Runs even when a failed ASSERT leaves the test early, so no manager is carried over into the
    // next test.
    ~ManagerScope() { NCAMManager::Destroy(); }
    NCAMManager* m_manager;
};

NCAMCameraData DataWithFieldOfView(double degrees)
{
    NCAMCameraData data;
    data.m_lens[NCAMCameraData::kVerticalFieldOfViewLens] = degrees;
    // A second mark outside the lens values, so a test can tell that the matrix moves along with
    // them.
    data.m_cameraMatrix[12] = degrees;
    return data;
}

double FieldOfView(const NCAMCameraData& data)
{
    return data.m_lens[NCAMCameraData::kVerticalFieldOfViewLens];
}

TEST(NCAMManagerTest, CameraDataStartsAtTheIdentityWithoutImages)
{
    const NCAMCameraData data;
    // Every fifth element is the diagonal of a 4x4 matrix (0, 5, 10, 15); for the 3x3 rotation
    // below it is every fourth (0, 4, 8).
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data.m_cameraMatrix[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(data.m_rotation[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    for (int32_t index : data.m_imageBufferIndices)
        EXPECT_EQ(index, -1);
    for (double lens : data.m_lens)
        EXPECT_EQ(lens, 0.0);
}

TEST(NCAMManagerTest, ImageBuffersAreReusedByExactSizeAndFormat)
{
    Instance instance;
    EXPECT_EQ(instance.AcquireImageBuffer(640, 480, 4, 0), 0);
    EXPECT_EQ(instance.AcquireImageBuffer(640, 480, 4, 0), 1);
    ASSERT_EQ(instance.GetImageBufferCount(), 2);
    EXPECT_EQ(instance.GetImageBuffer(1)->m_data.size(), 640u * 480u * 4u);
    instance.ReleaseImageBuffer(0);
    EXPECT_FALSE(instance.GetImageBuffer(0)->m_used);
    EXPECT_EQ(instance.AcquireImageBuffer(640, 480, 4, 0), 0);
    EXPECT_TRUE(instance.GetImageBuffer(0)->m_used);
    // Any other size or format takes a buffer of its own, even with free
    // buffers in the pool.
    instance.ReleaseImageBuffer(0);
    // Buffer 0 is free during all four requests. The first and third need exactly as many bytes as
    // it has, so matching by byte count alone would wrongly hand it out.
    const struct
    {
        int32_t width, height, bytesPerPixel, format;
    } others[] = {{640, 480, 4, 1}, {640, 480, 2, 0}, {480, 640, 4, 0}, {640, 481, 4, 0}};
    int32_t expected = 2;
    for (const auto& other : others)
        EXPECT_EQ(instance.AcquireImageBuffer(other.width, other.height, other.bytesPerPixel, other.format),
                  expected++);
    EXPECT_EQ(instance.GetImageBufferCount(), 6);
    EXPECT_FALSE(instance.GetImageBuffer(0)->m_used);
}

TEST(NCAMManagerTest, ImpossibleImageSizesGetNoBuffer)
{
    TestSupport::ReportCapture reports;
    Instance instance;
    const struct
    {
        // The last case multiplies out to 2^34 bytes, which wraps to 0 in 32-bit arithmetic, so
        // the size has to be checked in a wider type.
        int32_t width, height, bytesPerPixel;
    } cases[] = {{0, 480, 4}, {640, -1, 4}, {640, 480, 0}, {65536, 65536, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(instance.AcquireImageBuffer(c.width, c.height, c.bytesPerPixel, 0), -1);
    EXPECT_EQ(instance.GetImageBufferCount(), 0);
    EXPECT_EQ(reports.Count(), 4u);
}

TEST(NCAMManagerTest, ReleasingAFreeBufferIsReportedAndOutsideThePoolIgnored)
{
    Instance instance;
    ASSERT_EQ(instance.AcquireImageBuffer(8, 8, 4, 0), 0);
    TestSupport::ReportCapture reports;
    instance.ReleaseImageBuffer(0);
    // Index 1 equals the pool size, the first one outside it.
    instance.ReleaseImageBuffer(1);
    instance.ReleaseImageBuffer(-1);
    EXPECT_EQ(reports.Count(), 0u);
    instance.ReleaseImageBuffer(0);
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].severity, Assert);
    // Compares the text of the asserted expression, so rewording that check in the instance means
    // changing this line too.
    EXPECT_EQ(taken[0].condition, "m_imageBuffers[idx]->m_used");
    EXPECT_FALSE(instance.GetImageBuffer(0)->m_used);
}

// A new arrival gives back the images of the oldest frame held, the one
// nothing reads once it has moved on.
TEST(NCAMManagerTest, AnArrivalReleasesTheImagesOfDelayedTwo)
{
    Instance instance;
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(instance.AcquireImageBuffer(4, 4, 4, 0), i);
    instance.m_delayed2.m_imageBufferIndices[0] = 3;
    // A gap between two images: it has to be skipped without a report, and must not end the walk
    // before buffer 5 is released.
    instance.m_delayed2.m_imageBufferIndices[1] = -1;
    instance.m_delayed2.m_imageBufferIndices[2] = 5;
    instance.m_latest = DataWithFieldOfView(30.0);
    TestSupport::ReportCapture reports;
    instance.SetCameraData(DataWithFieldOfView(40.0));
    EXPECT_EQ(reports.Count(), 0u);
    for (int32_t index : instance.m_delayed2.m_imageBufferIndices)
        EXPECT_EQ(index, -1);
    // Only buffers 3 and 5 become free; the others were never named by m_delayed2 and stay in use.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(instance.GetImageBuffer(i)->m_used, i != 3 && i != 5) << i;
    EXPECT_EQ(FieldOfView(instance.m_previous), 30.0);
    EXPECT_EQ(FieldOfView(instance.m_latest), 40.0);
}

TEST(NCAMManagerTest, EachFrameMovesTheDataOneStepAlongTheDelayLine)
{
    ManagerScope scope(true);
    Instance first, second;
    scope.m_manager->AddInstance(&first);
    scope.m_manager->AddInstance(&second);
    first.SetCameraData(DataWithFieldOfView(10.0));
    second.SetCameraData(DataWithFieldOfView(20.0));
    scope.m_manager->AdvanceFrame();
    EXPECT_EQ(FieldOfView(first.m_delayed1), 10.0);
    EXPECT_EQ(FieldOfView(second.m_delayed1), 20.0);
    // m_delayed2 takes what m_delayed1 held before this step, which was still the default data.
    EXPECT_EQ(FieldOfView(first.m_delayed2), 0.0);
    first.SetCameraData(DataWithFieldOfView(11.0));
    scope.m_manager->AdvanceFrame();
    EXPECT_EQ(FieldOfView(first.m_delayed1), 11.0);
    EXPECT_EQ(first.m_delayed1.m_cameraMatrix[12], 11.0);
    EXPECT_EQ(FieldOfView(first.m_delayed2), 10.0);
    // Without an arrival the line still moves on.
    scope.m_manager->AdvanceFrame();
    // The second instance got nothing after 20. Advancing copies m_latest without clearing it, so
    // the same data fills both delayed stages.
    EXPECT_EQ(FieldOfView(second.m_delayed1), 20.0);
    EXPECT_EQ(FieldOfView(second.m_delayed2), 20.0);
}

TEST(NCAMManagerTest, ConnectingFindsNoServerAndTheInstanceIsReady)
{
    ManagerScope scope(true);
    EXPECT_TRUE(NCAMManager::IsTrackingActive());
    EXPECT_FALSE(scope.m_manager->Connect("127.0.0.1", 38860, 1, 1000));
    EXPECT_FALSE(scope.m_manager->IsConnected());
    EXPECT_EQ(scope.m_manager->GetInstanceCount(), 0);
    // Disconnecting succeeds even though no connection was made.
    EXPECT_TRUE(scope.m_manager->Disconnect(1000));
    const Instance instance;
    // True for an instance that was never given camera data, so HasData does not tell whether a
    // frame has arrived.
    EXPECT_TRUE(instance.HasData());
}

} // namespace
} // namespace Halvenmark::Core
