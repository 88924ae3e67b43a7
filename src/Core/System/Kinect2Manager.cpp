#include "Core/System/Kinect2Manager.h"

#include "Base/LogMessage.h"
#include "Core/System/KinectManager.h"

namespace Halvenmark {

Kinect2Body::Kinect2Body()
{
    for (float* q : m_jointOrientations)
    {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    }
}

Kinect2Manager::Kinect2Manager() : m_previous(s_instance)
{
    s_instance = this;
}

Kinect2Manager::~Kinect2Manager()
{
    if (s_instance == this)
        s_instance = m_previous;
}

int32_t Kinect2Manager::Open(int32_t skeleton, int32_t colour)
{
    if (m_open)
        return 0;
    m_configuration[0] = skeleton;
    m_configuration[1] = colour;
    HM_WARNING() << "Kinect disabled in this version.";
    return kDeviceOpenUnavailable;
}

Kinect2Device* Kinect2Manager::GetDevice(uint32_t index) const
{
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}

} // namespace Halvenmark
