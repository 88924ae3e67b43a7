#pragma once

#include <cstdint>

#include "Scenegraph/Bone.h"

namespace Halvenmark::Fwd {

// The render side of a skeleton bone. The skinning itself reads the
// scene-graph bone's settings; this class is where the editor drawing of the
// bone belongs, which the player does not show.
class Bone : public Scenegraph::Bone
{
public:
    Bone() = default;
    ~Bone() override = default;
};

} // namespace Halvenmark::Fwd
