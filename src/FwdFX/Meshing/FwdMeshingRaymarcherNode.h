#pragma once

#include <cstdint>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Meshing/MeshingRaymarcherNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Meshing Raymarcher": the document side of the meshing root that ray
// marches its children's distance graph into the G-buffer every frame, with
// its template shader, grid, feedback, visibility and material. It keeps no
// baked shader: the graph compiles when the project loads.
class FwdMeshingRaymarcherNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kMaterialGroup = "Material";

    FwdMeshingRaymarcherNode();
    ~FwdMeshingRaymarcherNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Every property comes to its value at time 0 first; an out-of-range
    // event then resets the engine node (its pre-pass target).
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Meshing Raymarcher"; }

    Fwd::MeshingRaymarcherNode& GetNode() { return m_node; }

private:
    Fwd::MeshingRaymarcherNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_marchingCubesShader = nullptr;
    FXBase::Resource* m_lightingShader = nullptr;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    float m_previousFrameFeedback = 0.0f;
    float m_visible = 1.0f;
    int32_t m_coloursEnabled = 0;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::MeshingRaymarcherNode m_node;
};

} // namespace Halvenmark::FwdFX
