/*
 * Declares a document node that holds its engine-side renderer by value, next to the settings that
 * belong to it. The document reaches those settings through the overrides: updates, events,
 * property queries and property edits all enter here. GetEngineNode hands out the embedded node,
 * while UpdateEngineNode receives a node as an argument, which Target turns into a renderer
 * reference. The baked shader helper is tied to both this wrapper and the embedded node for its
 * whole life.
 */
#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Procedural Volume Generator": the document side of the volumetric
// renderer, with its medium, shadow and ambient settings, its generator
// and render shaders and the compiled generated shader kept in the
// project.
class FwdMeshingVolumetricTracerNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    // The member defaults of 512 for the map size and 256 for the slices lie inside these bounds,
    // so keep them there if a bound moves.
    static constexpr int32_t kMinShadowMapSize = 64;
    static constexpr int32_t kMaxShadowMapSize = 1024;
    static constexpr int32_t kMinShadowMapSlices = 32;
    static constexpr int32_t kMaxShadowMapSlices = 512;

    FwdMeshingVolumetricTracerNode();
    ~FwdMeshingVolumetricTracerNode() override;

    // Points at a member, so it is never null and stays valid just as long as this wrapper.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Procedural Volume Tracer"; }

    Fwd::MeshingVolumetricRendererNode& GetNode() { return m_node; }
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

private:
    Fwd::MeshingVolumetricRendererNode& Target(Scenegraph::BaseNode* given);

    float m_visible = 1.0f;
    float m_alpha = 1.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_depthAlphaScale = 3.0f;
    float m_maxDepth = 10.0f;
    int32_t m_numSlices = 64;
    float m_errorTolerance = 0.0f;
    float m_coarseAlphaThreshold = 4.0f;
    float m_fineAlphaThreshold = 2.0f;
    float m_shadowArea = 1.0f;
    float m_shadowMaxDistance = 10.0f;
    float m_directIlluminationIntensity = 1.0f;
    float m_shadowAbsorb = 4.0f;
    float m_shadowScatter = 0.3f;
    float m_shadowTintColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    int32_t m_shadowMapSize = 512;
    int32_t m_shadowMapSlices = 256;
    float m_ambientTintColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float m_ambientAbsorb = 0.2f;
    float m_ambientIntensity = 0.2f;
    int32_t m_staticShadows = 0;
    int32_t m_applyShadowsToSolid = 0;
    int32_t m_applyShadowsFromSolid = 0;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::Resource* m_renderShader = nullptr;
    // Members are built in declaration order and destroyed in reverse, so this node exists before
    // the helper below takes its reference and outlives that helper.
    Fwd::MeshingVolumetricRendererNode m_node;
    // Declared after the node it stores the shader of.
    BakedProceduralShader m_bakedShader{*this, m_node, BakedProceduralShader::EarlyStop::kWaitForNextShader};
};

} // namespace Halvenmark::FwdFX
