/*
 * Checks the Kinect managers without a sensor: Open is refused with 1114 and a warning, and no
 * device is listed. Joint parents, frame freshness and device order are tested on the static
 * lookup and on records filled in by hand.
 */
#include "Core/System/KinectManager.h"

#include <gtest/gtest.h>

#include "Core/System/Kinect2Manager.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Test {
namespace {

TEST(KinectManagerTest, OpenIsRefusedEveryTime)
{
    KinectManager manager;
    EXPECT_EQ(KinectManager::GetManager(), &manager);
    TestSupport::ReportCapture reports;
    EXPECT_EQ(manager.Open(1, 2, 3, 4, 5), 1114);
    // Repeated because the warning has to come with each attempt, not just the first; two are
    // counted below.
    EXPECT_EQ(manager.Open(1, 2, 3, 4, 5), 1114);
    size_t warnings = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "Kinect disabled in this version." && report.severity == Core::Warning)
            ++warnings;
    EXPECT_EQ(warnings, 2u);
    EXPECT_FALSE(manager.m_open);
    // The arguments are stored even though opening is refused; the fifth one lands at index 4.
    EXPECT_EQ(manager.m_configuration[4], 5);
    EXPECT_EQ(manager.GetDeviceCount(), 0u);
    EXPECT_EQ(manager.GetDevice(0), nullptr);

    Kinect2Manager manager2;
    EXPECT_EQ(manager2.Open(1, 1), 1114);
    EXPECT_TRUE(reports.Contains("Kinect disabled in this version."));
    EXPECT_EQ(manager2.GetDevice(0), nullptr);
}

TEST(KinectManagerTest, JointParentsFollowTheSkeleton)
{
    const struct
    {
        // A parent of -1 is the answer for the root, joint 0, and also for 20 and -1, which name
        // no joint.
        int32_t joint, parent;
    } cases[] = {{3, 2}, {4, 2}, {8, 2}, {1, 0}, {12, 0}, {16, 0}, {0, -1}, {20, -1}, {-1, -1}, {19, 18}, {7, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(KinectManager::GetJointParent(c.joint), c.parent) << c.joint;
}

TEST(KinectManagerTest, DeviceRecordsAnswerTheirFrameCounters)
{
    KinectDevice device;
    EXPECT_EQ(device.GetLatestSkeletonFrame(), nullptr);
    EXPECT_FALSE(device.HasNewFrame());
    device.m_open = 1;
    // An open device with nothing read yet counts as having new data, until the last-read marks
    // are set to -1 below.
    EXPECT_TRUE(device.HasNewColour());
    device.m_colourLastRead = -1;
    device.m_depthLastRead = -1;
    EXPECT_FALSE(device.HasNewFrame());
    // The last written skeleton frame, while fresh and valid.
    device.m_skeletonWritePosition = 1;
    // Write position 1 means that slot 0 was written last. The frame is returned at age 19 and
    // refused at 20, so the limit is exclusive.
    device.m_skeletonFrames[0].m_valid = 1;
    device.m_skeletonFrames[0].m_age = 19;
    EXPECT_EQ(device.GetLatestSkeletonFrame(), &device.m_skeletonFrames[0]);
    device.m_skeletonFrames[0].m_age = 20;
    EXPECT_EQ(device.GetLatestSkeletonFrame(), nullptr);

    KinectManager manager;
    for (const wchar_t* id : {L"b", L"c", L"a"})
    {
        manager.m_devices.push_back(std::make_unique<KinectDevice>());
        manager.m_devices.back()->m_identifier = id;
    }
    // The order is descending: b, c, a becomes c, b, a.
    manager.SortDevicesById();
    EXPECT_EQ(manager.GetDevice(0)->m_identifier, L"c");
    EXPECT_EQ(manager.GetDevice(2)->m_identifier, L"a");

    Kinect2Body body;
    EXPECT_EQ(body.m_jointOrientations[24][3], 1.0f);
    EXPECT_EQ(body.m_jointOrientations[24][0], 0.0f);
}

} // namespace
} // namespace Halvenmark::Test
