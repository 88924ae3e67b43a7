#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Photon Visualiser": the document side of the node that shoots photons
// from its lights through a triangle octree and leaves their flight paths
// as growing, fading lines for the Line Renderer.
class FwdPhotonVisualiserNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Photon Visualiser";
    static constexpr int32_t kMaxPhotons = 65536;
    static constexpr int32_t kMaxCount = 512;

    FwdPhotonVisualiserNode();
    ~FwdPhotonVisualiserNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::PhotonVisualiserNode& GetNode() { return m_node; }

private:
    Fwd::PhotonVisualiserNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    float m_emissionActive = 1.0f;
    float m_emissionRate = 100.0f;
    float m_roughnessScale = 1.0f;
    float m_growRate = 1.0f;
    float m_fadeStartTime = 10.0f;
    float m_fadeDuration = 1.0f;
    float m_preRollTime = 0.0f;
    int32_t m_maxNumPhotons = 1000;
    int32_t m_maxNumBounces = 4;
    int32_t m_numPathsPerRay = 10;
    int32_t m_continuousRaycasting = 0;
    Fwd::PhotonVisualiserNode m_node;
};

} // namespace Halvenmark::FwdFX
