#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Volume Generator": the document side of the root that draws its
// children's distance graph as a self-shadowed density volume, with its
// grid, colours, shadow settings and the two shaders it may take from the
// project.
class FwdMeshingVolumetricGeneratorNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kBakeAction = "Bake Sequence";

    FwdMeshingVolumetricGeneratorNode();
    ~FwdMeshingVolumetricGeneratorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The action is listed for the family's menus; it bakes nothing here.
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Procedural Volume Generator"; }

    Fwd::MeshingVolumetricGeneratorNode& GetNode() { return m_node; }

    // A stored grid size as base cells: a sixteenth (unsigned), within the
    // cells the engine's packed positions allow.
    static uint32_t GridCells(int32_t value);

private:
    Fwd::MeshingVolumetricGeneratorNode& Target(Scenegraph::BaseNode* given);

    int32_t m_gridWidth = 256;
    int32_t m_gridHeight = 256;
    int32_t m_gridDepth = 256;
    float m_visible = 1.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_depthAlphaScale = 3.0f;
    float m_shadowAbsorb = 4.0f;
    float m_shadowScatter = 0.3f;
    float m_shadowAreaScale = 1.0f;
    float m_shadowTintColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::Resource* m_renderShader = nullptr;
    Fwd::MeshingVolumetricGeneratorNode m_node;
};

} // namespace Halvenmark::FwdFX
