#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/MeshLightNodes.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The settings both lights generated from geometry share, in declaration
// order; "Casts Shadows" only on the point lights, "Double Sided" only on
// the area lights.
class FwdMeshLightWrapper : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAFFAA;
    static constexpr int32_t kPhysicallyBased = 1;

    ~FwdMeshLightWrapper() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return m_typeName; }

protected:
    FwdMeshLightWrapper(const char* typeName, bool area);
    // The wrapper's own engine node, and the given one when it is a light of
    // the wrapper's kind.
    virtual Fwd::MeshLightNode& Target(Scenegraph::BaseNode* given) = 0;

private:
    const char* m_typeName;
    bool m_area;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    float m_scatteringIntensity = 0.0f;
    int32_t m_castsShadows = 0;
    int32_t m_falloffMode = 0;
    float m_innerAttenuation = 2.0f;
    float m_attenuation = 10.0f;
    float m_falloffPower = 1.0f;
    int32_t m_doubleSided = 1;
    FXBase::Resource* m_iesProfile = nullptr;
    int32_t m_showLightCone = 1;
    FXBase::Resource* m_shader = nullptr;
};

// "Area Lights From Polygons".
class FwdMeshAreaLight : public FwdMeshLightWrapper
{
public:
    static constexpr const char* kTypeName = "Area Lights From Polygons";

    FwdMeshAreaLight();
    ~FwdMeshAreaLight() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::MeshAreaLightNode& GetNode() { return m_node; }

protected:
    Fwd::MeshLightNode& Target(Scenegraph::BaseNode* given) override;

private:
    Fwd::MeshAreaLightNode m_node;
};

// "Point Lights From Vertices".
class FwdMeshPointLight : public FwdMeshLightWrapper
{
public:
    static constexpr const char* kTypeName = "Point Lights From Vertices";

    FwdMeshPointLight();
    ~FwdMeshPointLight() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::MeshPointLightNode& GetNode() { return m_node; }

protected:
    Fwd::MeshLightNode& Target(Scenegraph::BaseNode* given) override;

private:
    Fwd::MeshPointLightNode m_node;
};

} // namespace Halvenmark::FwdFX
