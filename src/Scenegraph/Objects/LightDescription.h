#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Scenegraph {

class BaseNode;

// One light as the renderer reads it: six matrices, then the light's words.
// The light node base fills most of it; derived light classes and the
// renderer complete the rest. Words the base leaves to others start at 0.
struct LightDescription
{
    Core::Matrix m_transform;
    Core::Matrix m_view;
    Core::Matrix m_projection;
    Core::Matrix m_viewProjection;
    Core::Matrix m_extraMatrix;
    Core::Matrix m_projectionTextureMatrix;

    Core::Vector3 m_position;
    Core::Vector3 m_direction;
    Core::Vector3 m_scale;
    // Red, green, blue, then brightness (or alpha).
    float m_colour[4] = {};
    float m_secondColour[4] = {};
    float m_thirdColour[4] = {};
    float m_ambientColour[4] = {};
    // Radians.
    float m_innerConeAngle = 0.0f;
    float m_coneAngle = 0.0f;
    float m_innerAttenuation = 0.0f;
    float m_attenuation = 0.0f;
    float m_zBias = 0.0f;
    float m_factor = 0.0f;
    float m_falloffPower = 1.0f;
    float m_farDistance = 10.0f;
    int32_t m_lightType = 0;
    int32_t m_shadowed = 0;
    int32_t m_shadowMapKind = 0;
    uint32_t m_shadowMapSize = 1024;
    int32_t m_applyBakedShadows = 0;
    int32_t m_setting = 0;
    int32_t m_falloffMode = 0;
    int32_t m_lightingModel = 0;
    int32_t m_extraFlag = 0;
    int32_t m_invertShadows = 0;
    int32_t m_disableConeAttenuation = 0;
    int32_t m_singleSided = 0;
    int32_t m_visibleSurface = 0;
    int32_t m_shadowGridSize = 32;
    int32_t m_shadowGridCells = 0;
    int32_t m_samplingGridSize = 2;
    float m_shadowSoftness = 0.0f;
    float m_scatteringIntensity = 0.0f;
    float m_projectionMapAmount = 1.0f;
    float m_penumbraFalloffPower = 1.0f;
    float m_controllerValues[2] = {};
    D3D11::Texture* m_projectionTexture = nullptr;
    D3D11::Texture* m_iesLookupTexture = nullptr;
    BaseNode* m_lightNode = nullptr;
    int32_t m_rendererWords[2] = {};
    int32_t m_rendererIndex = -1;
    int32_t m_rendererFlags[2] = {};
    BaseNode* m_owner = nullptr;

    // Completes a record whose transform is set: view, position, direction
    // and view-projection.
    void UpdateDirection()
    {
        InverseOrIdentity(m_view, m_transform);
        m_position = m_transform.GetTranslation();
        m_direction = m_transform.GetRow3(2);
        m_direction.Normalise();
        m_viewProjection = m_view * m_projection;
    }
    void CopyFrom(const LightDescription& other) { *this = other; }
};

} // namespace Halvenmark::Scenegraph
