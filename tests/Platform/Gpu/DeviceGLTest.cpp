#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Platform::Gpu::Test {
namespace {

class DeviceGLTest : public GpuGLTest
{
};

TEST_F(DeviceGLTest, OpensAtFeatureLevel11)
{
    EXPECT_EQ(m_device->GetFeatureLevel(), FeatureLevel::Level11_0);
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), kOk);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
