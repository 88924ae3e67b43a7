#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Scenegraph/Graph/Envelope.h"

// Keys the keyed particle tests give an envelope.

namespace Halvenmark::Fwd::Test {

// Keys in hundredths of a second, read in seconds as a bound property's
// keys are.
inline void Key(Scenegraph::Envelope& envelope, int32_t frame, float value)
{
    if (!envelope.GetKeyframes())
    {
        auto keys = std::make_shared<Core::Keyframe>();
        keys->Create(1, false);
        envelope.SetKeyframes(keys, value, 0, 100.0f, 0.0f);
    }
    Core::KeyframeKey* key = envelope.GetKeyframes()->NewKey();
    key->SetFrame(frame);
    key->SetValue(0, value);
    key->SetInterpolation(Core::kInterpolationLinear);
    envelope.GetKeyframes()->AddKey(key);
}

} // namespace Halvenmark::Fwd::Test
