#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/LightmapBaker.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lightmap Baker": the document side of the node that refines a global
// illumination estimate of a layer's view over the frames, with its two
// effects, the carry-over and direct-lighting amounts, the slot mode, the
// downsampling and the lighting mode.
class FwdLightmapBakerNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Lightmap Baker";

    FwdLightmapBakerNode();
    ~FwdLightmapBakerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::LightmapBaker& GetNode() { return m_node; }

private:
    Fwd::LightmapBaker& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
    float m_temporalReprojectionWeighting = 0.9f;
    float m_directLightingBlendAmount = 0.0f;
    int32_t m_mode = 0;
    int32_t m_downsampleAmount = 0;
    int32_t m_lightingMode = 0;
    int32_t m_numAmbientOcclusionRaysPerPixel = 8;
    Fwd::LightmapBaker m_node;
};

} // namespace Halvenmark::FwdFX
