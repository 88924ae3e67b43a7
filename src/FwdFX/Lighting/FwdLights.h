#pragma once

#include <cstdint>

#include "Fwd/Cameras/LightNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The distance falloff of the lights that fade with distance: "Falloff
// Mode", "Inner Attenuation Distance", "Attenuation Distance" and "Falloff
// Power", in that order in "Attributes". The distances' defaults are the
// light kind's.
class LightFalloffProperties
{
public:
    LightFalloffProperties(float inner, float outer, const char* innerText, const char* outerText)
        : m_innerAttenuation(inner), m_attenuation(outer), m_innerText(innerText), m_outerText(outerText)
    {
    }

    void Declare(FXBase::Effect& wrapper);
    // The mode into the light; the distances and the power drive its
    // envelopes.
    void Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const;

private:
    int32_t m_falloffMode = 0;
    float m_innerAttenuation;
    float m_attenuation;
    float m_falloffPower = 1.0f;
    const char* m_innerText;
    const char* m_outerText;
};

// The shadow settings of the lights that cast mapped shadows from a point
// or a surface (spot, omni and area lights), in "Shadows". A light declares
// them in three steps so that its own settings can stand between.
class LightShadowProperties
{
public:
    // "Casts Shadows", "Shadow Map Type", "Shadow Map Size".
    void DeclareMap(FXBase::Effect& wrapper);
    // "Soften Shadows", "Penumbra Softness Mode", "Shadow Softness".
    void DeclareSoftness(FXBase::Effect& wrapper);
    // "Apply Baked Shadows", "Z Bias".
    void DeclareBaked(FXBase::Effect& wrapper);
    // The switches and choices into the light; the softness and the bias
    // drive its envelopes.
    void Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const;

    int32_t CastsShadows() const { return m_castsShadows; }
    int32_t ShadowMapType() const { return m_shadowMapType; }

private:
    int32_t m_castsShadows = 0;
    int32_t m_shadowMapType = 0;
    int32_t m_shadowMapSize = 2048;
    int32_t m_softenShadows = 0;
    int32_t m_penumbraSoftnessMode = 0;
    float m_shadowSoftness = 0.0f;
    int32_t m_applyBakedShadows = 0;
    float m_zBias = 0.0f;
};

// The cone, intensity and falloff of the lights that have a cone (spot and
// area lights): "Light Cone Angle", "Light Inner Cone Angle", "Brightness"
// and "Scattering Intensity", in that order in "Attributes", each driving
// the light's envelope, then the falloff with the light kind's attenuation
// distance.
class LightConeProperties
{
public:
    LightConeProperties(float attenuation, const char* attenuationText)
        : m_falloff(2.0f, attenuation, "2", attenuationText)
    {
    }

    void Declare(FXBase::Effect& wrapper);
    void Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const;

private:
    float m_coneAngle = 80.0f;
    float m_innerConeAngle = 20.0f;
    float m_brightness = 2.0f;
    float m_scatteringIntensity = 0.0f;
    LightFalloffProperties m_falloff;
};

// The document's lights. Each owns one render-side light, declares the
// settings a user sees, answers the editor's questions about them and
// pushes them into the light: animated numbers through bound envelopes,
// switches and choices when they change.

// "Light": every light type and every setting.
class FwdLight : public FwdEngineWrapper<FwdBaseNode, Fwd::LightNode>
{
public:
    FwdLight();
    ~FwdLight() override;

    void SetLoadVersion(int32_t version) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Light"; }

private:
    int32_t m_lightType = 2;
    int32_t m_lightingModel = 1;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    LightConeProperties m_cone{30.0f, "30"};
    float m_penumbraFalloffPower = 1.0f;
    int32_t m_disableConeAttenuation = 0;
    LightShadowProperties m_shadows;
    int32_t m_invertShadows = 0;
    FXBase::Resource* m_projectionImage = nullptr;
    float m_projectionMapAmount = 1.0f;
    FXBase::Resource* m_iesProfile = nullptr;
    int32_t m_showLightCone = 1;
};

// "Ambient Light": an omni-ambient light with its colour and falloff.
class FwdAmbientLight : public FwdEngineWrapper<FwdBaseNode, Fwd::LightNode>
{
public:
    FwdAmbientLight();
    ~FwdAmbientLight() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Ambient Light"; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    float m_scatteringIntensity = 0.0f;
    LightFalloffProperties m_falloff{70.0f, 100.0f, "70", "100"};
    int32_t m_showLightCone = 1;
};

// "Area Light": a rectangle of light, optionally visible and single-sided,
// with point-based shadows besides the map kinds.
class FwdAreaLight : public FwdEngineWrapper<FwdBaseNode, Fwd::LightNode>
{
public:
    FwdAreaLight();
    ~FwdAreaLight() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Area Light"; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    LightConeProperties m_cone{10.0f, "10"};
    int32_t m_doubleSided = 1;
    int32_t m_visibleSurface = 0;
    LightShadowProperties m_shadows;
    int32_t m_samplingGridSize = 2;
    int32_t m_shadowGridSize = 0;
    int32_t m_showLightCone = 1;
};

// "Directional Light": parallel light with an orthographic shadow.
class FwdDirectionalLight : public FwdEngineWrapper<FwdBaseNode, Fwd::LightNode>
{
public:
    FwdDirectionalLight();
    ~FwdDirectionalLight() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Directional Light"; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    int32_t m_castsShadows = 0;
    int32_t m_shadowMapSize = 2048;
    float m_shadowSoftness = 0.0f;
    int32_t m_applyBakedShadows = 0;
    float m_zBias = 0.0f;
    int32_t m_showLightCone = 1;
};

} // namespace Halvenmark::FwdFX
