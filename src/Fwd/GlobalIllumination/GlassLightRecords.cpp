/*
 * Writes a frame's omni lights as the records that the glass tracing reads, with positions and
 * directions moved into grid space. The buffer function checks and maps the memory, the list
 * function picks and counts the lights, and the single-light function fills one record. Nothing is
 * kept between calls.
 */
#include "Fwd/GlobalIllumination/GlassLightRecords.h"

#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"

namespace Halvenmark::Fwd::GlassLightRecords {

namespace {

constexpr float kPi = 3.14159265358979f;

Core::Matrix Transposed(const Core::Matrix& m)
{
    Core::Matrix t;
    t.SetTranspose(m);
    return t;
}

Core::Vector4 ColourOf(const float (&c)[4])
{
    return Core::Vector4(c[0], c[1], c[2], c[3]);
}

} // namespace

void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                       const Core::Matrix& worldToGrid)
{
    out.m_worldTransform = light.m_transform;
    out.m_shadowTransform = Transposed(light.m_extraMatrix);
    // The light's frame seen from behind (a half turn about y), carried into
    // grid space.
    Core::Matrix halfTurn;
    Core::MatrixRotationY(halfTurn, kPi);
    // Products apply from left to right: the turn, light to world, world to grid. The inverse of
    // the whole therefore takes a grid-space point into the turned light's frame.
    Core::Matrix localToGrid = halfTurn * light.m_transform * worldToGrid;
    Core::Matrix gridToLocal;
    gridToLocal.Invert(localToGrid, false);
    out.m_viewToLocalTransform = Transposed(gridToLocal);
    out.m_viewProjectionTransform = Transposed(light.m_view * light.m_projection);
    out.m_colour = ColourOf(light.m_colour);
    out.m_shadowColour = ColourOf(light.m_secondColour);
    Core::Vector3TransformPoint(out.m_position, light.m_position, worldToGrid);
    Core::Vector3 direction;
    Core::Vector3TransformNormal(direction, light.m_direction, worldToGrid);
    // A direction of zero length stays zero, because normalising it would divide by zero.
    if (direction.LengthSquared() > 0.0f)
        direction.Normalise();
    out.m_direction = direction;
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    const bool omni = light.m_lightType == kOmniLight;
    // The light holds full cone angles in radians, so half of each is used: 1.0472 (60 degrees)
    // gives a cosine of about 0.866.
    out.m_coneAngleCosInner = omni ? 0.0f : std::cos(light.m_innerConeAngle * 0.5f);
    out.m_coneAngleCosOuter = omni ? 0.0f : std::cos(light.m_coneAngle * 0.5f);
    out.m_shadowAmount = 0.0f;
    out.m_shadowBluriness = 0.0f;
    out.m_lightType = light.m_lightType == kSpotLight ? 1u : 0u;
    out.m_tanConeAngle = std::tan(light.m_coneAngle * 0.5f);
    out.m_scatterAmount = light.m_scatteringIntensity * light.m_scatteringIntensity;
}

uint32_t FillLights(ShaderStructures::DeferredLightBuffer& out, const Core::Array<Scenegraph::LightDescription>& lights,
                    const Core::Matrix& worldToGrid)
{
    uint32_t count = 0;
    for (const Scenegraph::LightDescription& light : lights)
    {
        if (count >= ShaderStructures::kMaxDeferredLights)
            break;
        if (light.m_lightType == kOmniLight)
            FillDeferredLight(out.m_lights[count++], light, worldToGrid);
    }
    // Records past the count keep whatever the memory held, so a reader must stop at this number.
    out.m_numLights = count;
    return count;
}

uint32_t FillLightBuffer(D3D11::ConstantBuffer* buffer, const Core::Array<Scenegraph::LightDescription>& lights,
                         const Core::Matrix& worldToGrid)
{
    // The fill treats the mapped memory as a whole DeferredLightBuffer, so a smaller buffer would
    // be written past its end.
    if (!buffer || buffer->GetSize() < kBufferBytes)
        return 0;
    uint32_t count = 0;
    (void)buffer->WriteMapped([&](void* data) {
        count = FillLights(*static_cast<ShaderStructures::DeferredLightBuffer*>(data), lights, worldToGrid);
    });
    return count;
}

} // namespace Halvenmark::Fwd::GlassLightRecords
