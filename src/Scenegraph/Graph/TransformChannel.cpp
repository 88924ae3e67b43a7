#include "Scenegraph/Graph/TransformChannel.h"

#include <cmath>

namespace Halvenmark::Scenegraph {

void TransformChannel::Evaluate(float time)
{
    const int32_t count = GetKeyCount();
    if (count < 2)
    {
        m_current = m_base;
        return;
    }
    float c = m_rate * time;
    // A time before the first key (or not a number) plays the first key's
    // span from its start, so the key index never goes negative.
    if (!(c >= 0.0f) || !std::isfinite(c))
        c = 0.0f;
    const float whole = std::floor(c);
    const float f = c - whole;
    const int64_t k = static_cast<int64_t>(std::fmod(static_cast<double>(whole), static_cast<double>(count)));
    const int32_t k0 = static_cast<int32_t>(k);
    const int32_t k1 = (k0 + 1) % count;
    const float* a = m_keys[static_cast<size_t>(k0)].Data();
    const float* b = m_keys[static_cast<size_t>(k1)].Data();
    float* out = m_current.Data();
    for (int i = 0; i < 16; ++i)
        out[i] = a[i] * (1.0f - f) + b[i] * f;
}

void TransformChannel::CopyKeysTo(TransformChannel& other) const
{
    if (m_keys.empty())
        return;
    other.m_keys = m_keys;
    other.m_base = m_keys.front();
    other.m_identifier = m_identifier;
    other.m_rate = m_rate;
}

} // namespace Halvenmark::Scenegraph
