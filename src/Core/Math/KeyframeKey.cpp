#include "Core/Math/KeyframeKey.h"

#include <cmath>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

KeyframeKey::KeyframeKey(uint32_t numChannels) : m_numChannels(numChannels)
{
    HM_ASSERT(numChannels <= 4) << "Error - only up to 4 values allowed";
    if (m_numChannels > kMaxValues)
        m_numChannels = kMaxValues;
}

void KeyframeKey::SetNext(KeyframeKey* key)
{
    if (m_next)
        m_next->m_prev = nullptr;
    m_next = key;
    if (key)
        key->m_prev = this;
}

void KeyframeKey::SetFrame(int32_t frame)
{
    m_frame = frame;
    m_time = static_cast<float>(frame);
}

void KeyframeKey::SetTime(float time)
{
    m_time = time;
    // Times beyond the integer range (or not a number) keep a bounded frame
    // rather than an undefined conversion.
    if (!(std::fabs(time) < 2147483520.0f))
        m_frame = std::isnan(time) ? 0 : (time < 0.0f ? INT32_MIN : INT32_MAX);
    else
        m_frame = static_cast<int32_t>(time);
}

} // namespace Halvenmark::Core
