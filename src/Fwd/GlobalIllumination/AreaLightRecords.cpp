/*
 * Packs light nodes into the fixed-size constant buffer of area lights. FromInput walks the
 * connections and hands the ones that are light nodes to FromLight, which reads current values and
 * changes nothing in the node.
 */
#include "Fwd/GlobalIllumination/AreaLightRecords.h"

#include <algorithm>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd::AreaLightRecords {

ShaderStructures::AreaLight FromLight(const Scenegraph::LightNode& light)
{
    ShaderStructures::AreaLight record{};
    const float brightness = light.m_brightness.m_currentValue;
    // Brightness 2 with colour (1, 0.5, 0) gives (2, 1, 0, 2).
    record.m_colour = Core::Vector4(light.m_colourR.m_currentValue * brightness,
                                    light.m_colourG.m_currentValue * brightness,
                                    light.m_colourB.m_currentValue * brightness, brightness);
    record.m_shadowColour = Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    const Core::Matrix& world = light.m_worldMatrix;
    record.m_position = Core::Vector4(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    record.m_scale = Core::Vector4(world.m[0][0], world.m[1][1], world.m[2][2], 0.0f);
    record.m_attenuationInner = std::max(light.m_innerAttenuation.m_currentValue, kMinAttenuationDistance);
    record.m_attenuationOuter = std::max(light.m_attenuation.m_currentValue, kMinAttenuationDistance);
    record.m_shapeBlend = 1.0f;
    record.m_pad = 0.0f;
    return record;
}

ShaderStructures::AreaLightBuffer FromInput(const Core::NodeInput& lights)
{
    ShaderStructures::AreaLightBuffer buffer{};
    // The bound is on records filled, not connections seen: with a null link followed by two light
    // nodes, the lights take records 0 and 1 and the count ends at 2.
    for (int32_t i = 0; i < lights.GetNumNodes() && buffer.m_numAreaLights < ShaderStructures::kMaxNumAreaLights;
         ++i)
    {
        Core::BaseNode* node = lights.GetNode(i);
        if (!node || !node->IsAKindOf(Scenegraph::kLightPrime))
            continue;
        // The count rises only after the cast succeeds, so the filled records have no gaps.
        if (const auto* light = dynamic_cast<const Scenegraph::LightNode*>(node))
            buffer.m_arealights[buffer.m_numAreaLights++] = FromLight(*light);
    }
    return buffer;
}

} // namespace Halvenmark::Fwd::AreaLightRecords
