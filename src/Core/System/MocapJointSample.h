#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {

// Every motion-capture frame carries this many source bones, in the order the
// source delivers them; which of them drive which joint is the consumer's
// choice.
constexpr int32_t kMocapBoneCount = 59;

// One bone of one motion-capture frame: its offset from the parent bone, in
// the source's units, and its rotation relative to the parent as three angles
// in degrees. The field order is the order of the recording file.
struct MocapJointSample
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rotY = 0.0f;
    float rotX = 0.0f;
    float rotZ = 0.0f;

    // Degrees to radians in double precision, rounded once to float, so the
    // same sample turns a rig the same way wherever it is converted.
    static float ToRadians(float degrees) { return float(double(degrees) * 0.017453292519943295); }

    // Rz(rotZ) x Rx(rotX) x Ry(rotY), row vectors: a vector turns about Z
    // first, then X, then Y. All-zero angles give the identity.
    Matrix& GetLocalRotation(Matrix& out) const
    {
        return MatrixRotationZXY(out, ToRadians(rotX), ToRadians(rotY), ToRadians(rotZ));
    }
};

static_assert(sizeof(MocapJointSample) == 24, "six floats, as recorded");

} // namespace Halvenmark::Core
