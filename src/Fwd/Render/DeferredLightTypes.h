#pragma once

#include <cstdint>

#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

// Light type codes of a light record (LightDescription::m_lightType) that
// the deferred renderer's light lists, shadows and evaluation all tell
// apart: those of the light node's own types.
constexpr int32_t kTypeDirectional = Scenegraph::LightNode::Directional;
constexpr int32_t kTypeOmni = Scenegraph::LightNode::Omni;
constexpr int32_t kTypeSpot = Scenegraph::LightNode::Spot;
constexpr int32_t kTypeArea = Scenegraph::LightNode::Area;

} // namespace Halvenmark::Fwd
