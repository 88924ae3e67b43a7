#pragma once

#include "Core/Math/Vector.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"

// What the tests that step a GPU particle system frame by frame share: the
// frame step they advance by and the position of a read-back record.

namespace Halvenmark::Fwd::Test {

// Seconds a stepped frame advances the system by.
inline constexpr float kStep = 0.1f;

// The position of a position-and-life record, without its life.
inline Core::Vector3 XYZ(const Float4& p)
{
    return Core::Vector3(p.x, p.y, p.z);
}

} // namespace Halvenmark::Fwd::Test
