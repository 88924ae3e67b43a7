#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Volumetric Lighting": the document side of the node that makes lights
// visible in the air of a 3D scene.
class FwdTiledVolumetricLightingNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    static constexpr const char* kTypeName = "Volumetric Lighting";
    // The engine class has no prime of its own.
    static constexpr uint32_t kEngineCode = 1;

    FwdTiledVolumetricLightingNode();
    ~FwdTiledVolumetricLightingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::TiledVolumetricLightingNode& GetNode() { return m_node; }

private:
    float m_sampleDensity = 0.5f;
    float m_maxDepthRange = 100.0f;
    float m_uniformScattering = 1.0f;
    float m_shadowNoise = 0.2f;
    float m_smokiness = 0.5f;
    float m_smokeScale = 1.0f;
    int32_t m_numDepthSlices = 200;
    FXBase::Resource* m_shader = nullptr;
    Fwd::TiledVolumetricLightingNode m_node;
};

} // namespace Halvenmark::FwdFX
