#pragma once

#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::Core {
class NodeInput;
}
namespace Halvenmark::Scenegraph {
class LightNode;
}

namespace Halvenmark::Fwd::AreaLightRecords {

// Attenuation distances are never taken below this, so that a light whose
// distances are both 0 still has a ramp to divide by.
inline constexpr float kMinAttenuationDistance = 1.0e-4f;

// One area-light record from a light node's current values: the colour
// scaled by the brightness (the brightness itself in w), no shadow colour,
// the world position, the scale along each axis of the world matrix, the
// two attenuation distances raised to the minimum and a full shape blend.
ShaderStructures::AreaLight FromLight(const Scenegraph::LightNode& light);

// The whole constant buffer, zeroed, from the input's connections in order:
// every connection that is a light node fills the next record and others
// are skipped, up to the buffer's four records; the count follows them.
ShaderStructures::AreaLightBuffer FromInput(const Core::NodeInput& lights);

} // namespace Halvenmark::Fwd::AreaLightRecords
