#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingVolumeNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Volume Root": the document side of the root that draws its children's
// distance graph as a lit, semi-transparent volume, with its colours,
// lighting, grid and drawing switches, and the compiled generated shader
// kept in the project.
class FwdMeshingVolumeNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kLightingGroup = "Lighting";
    static constexpr const char* kFieldGenerationGroup = "Field Generation";

    FwdMeshingVolumeNode();
    ~FwdMeshingVolumeNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Procedural Volume"; }

    Fwd::MeshingVolumeNode& GetNode() { return m_node; }
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

private:
    Fwd::MeshingVolumeNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_hemisphereColour0[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float m_hemisphereColour1[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    float m_shadowAbsorb = 1.0f;
    float m_ambientOcclusionDistance = 0.6f;
    float m_ambientOcclusionAmount = 0.7f;
    float m_lightingBrightness = 1.0f;
    float m_visible = 1.0f;
    float m_distanceAlphaScale = 0.1f;
    int32_t m_sortKeyBias = 0;
    int32_t m_renderToScreen = 1;
    int32_t m_renderShadows = 1;
    int32_t m_renderAmbientOcclusion = 1;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    float m_previousFrameFeedback = 0.0f;
    Fwd::MeshingVolumeNode m_node;
    // Declared after the node it stores the shader of.
    BakedProceduralShader m_bakedShader{*this, m_node, BakedProceduralShader::EarlyStop::kRetryNextUpdate};
};

} // namespace Halvenmark::FwdFX
