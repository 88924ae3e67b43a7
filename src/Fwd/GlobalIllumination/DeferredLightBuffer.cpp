/*
 * Packs a light list into a fixed-size shader buffer, one record for a traced light.
 * FillDeferredLightBuffer clears the records, then walks the list and hands the accepted lights to
 * FillDeferredLight, which moves them from world to grid space; nothing is kept between calls.
 */
#include "Fwd/GlobalIllumination/DeferredLightBuffer.h"

namespace Halvenmark::Fwd::DeferredLightRecords {

namespace {

constexpr float kHalfTurn = 3.14159265358979f;

// Takes the 3 x 3 part of the matrix, so the translation does not shift a direction or an extent.
Core::Vector3 LinearPart(const Core::Vector3& v, const Core::Matrix& m)
{
    Core::Vector3 out;
    Core::Vector3TransformNormal(out, v, m);
    return out;
}

} // namespace

bool IsTraced(const Scenegraph::LightDescription& light)
{
    return light.m_lightType == kOmni || light.m_lightType == kSpot || light.m_lightType == kArea;
}

void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                       const Core::Matrix& worldToGrid)
{
    Core::Vector3TransformPoint(out.m_position, light.m_position, worldToGrid);
    out.m_direction = LinearPart(light.m_direction, worldToGrid);
    // A zero vector has no direction to normalise and would divide by zero, so it stays zero.
    if (out.m_direction.LengthSquared() > 0.0f)
        out.m_direction.Normalise();
    out.m_colour = Core::Vector4(light.m_colour[0], light.m_colour[1], light.m_colour[2], light.m_colour[3]);
    out.m_lightType = static_cast<uint32_t>(light.m_lightType);
    Core::Matrix halfTurn;
    halfTurn.SetRotationY(kHalfTurn);
    out.m_areaLightScale = LinearPart(light.m_scale, halfTurn * light.m_transform * worldToGrid);
    out.m_areaLightType = static_cast<uint32_t>(light.m_setting);
}

uint32_t FillDeferredLightBuffer(ShaderStructures::DeferredLightBuffer& out,
                                 const Core::Array<Scenegraph::LightDescription>& lights,
                                 const Core::Matrix& worldToGrid)
{
    for (ShaderStructures::DeferredLight& record : out.m_lights)
        record = ShaderStructures::DeferredLight{};
    uint32_t count = 0;
    for (int32_t i = 0; i < lights.GetCount() && count < ShaderStructures::kMaxDeferredLights; ++i)
    {
        if (!IsTraced(lights[i]))
            continue;
        // Indexed by count, not i: an omni, a skipped light and a spot fill records 0 and 1.
        FillDeferredLight(out.m_lights[count], lights[i], worldToGrid);
        ++count;
    }
    out.m_numLights = count;
    return count;
}

} // namespace Halvenmark::Fwd::DeferredLightRecords
