#pragma once

#include <cstdint>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Heightmap Generator": the document side of the root that samples its
// children's distance graph on a plane into a scrolling terrain, with its
// map resolution, scale, tessellation, contour and hemisphere settings, its
// material, and the compiled generated shader kept in the project.
class FwdMeshingHeightmapGeneratorNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kMaterialGroup = "Material";

    FwdMeshingHeightmapGeneratorNode();
    ~FwdMeshingHeightmapGeneratorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Heightmap Generator"; }

    Fwd::MeshingHeightmapGeneratorNode& GetNode() { return m_node; }
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

private:
    Fwd::MeshingHeightmapGeneratorNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    float m_heightmapScale = 10.0f;
    float m_tessellationDistanceScale = 0.25f;
    float m_maxTessellation = 16.0f;
    float m_shaderLodDistance = 2.5f;
    float m_visible = 1.0f;
    float m_renderContoursBlend = 0.0f;
    float m_contourSpacing = 1.0f;
    float m_constantColourBlend = 0.0f;
    float m_hemisphereColour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_hemisphereColour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_alwaysRegenerate = 1;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::MeshingHeightmapGeneratorNode m_node;
    // Declared after the node it stores the shader of.
    BakedProceduralShader m_bakedShader{*this, m_node, BakedProceduralShader::EarlyStop::kWaitForNextShader};
};

} // namespace Halvenmark::FwdFX
