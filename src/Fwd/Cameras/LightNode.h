#pragma once

#include <cstdint>

#include "Scenegraph/LightNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the light family's engine light. The members the renderer
// reads directly come from the scene-graph light: the light type, the
// casts-shadows switch, the shadow-map type, "Brightness", "Shadow
// Softness", the Z bias and the position and heading envelopes. It adds the
// excluded-objects mask that the tiled evaluation copies into each light
// entry. The light family's own node replaces it.
class LightNode : public Scenegraph::LightNode
{
public:
    // Shadow-map types beyond the scene-graph light's own.
    static constexpr int32_t kShadowMapPCF = 0;
    static constexpr int32_t kShadowMapVariance = 1;
    static constexpr int32_t kShadowMapRaytraced = 3;
    static constexpr int32_t kShadowMapDeepVolume = 4;
    static constexpr int32_t kShadowMapPointBased = kPointBasedShadows;

    int32_t m_excludedObjectsMask = 0;
};

} // namespace Halvenmark::Fwd
