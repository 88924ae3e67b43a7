#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Meshing/MeshingLightPropagationNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Light Propagation": the document side of the root that carries light
// through its children's distance graph into the deferred lighting, with
// its colours, brightness, shadow settings, light grid and the two shaders
// it may take from the project.
class FwdMeshingLightPropagationNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kBakeAction = "Bake Sequence";
    static constexpr uint32_t kMinGridSide = 64;
    static constexpr uint32_t kMaxGridSide = 1024;
    static constexpr uint32_t kMinSlices = 32;
    static constexpr uint32_t kMaxSlices = 512;

    FwdMeshingLightPropagationNode();
    ~FwdMeshingLightPropagationNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The action is listed for the family's menus; it bakes nothing here.
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Procedural Light Propagation"; }

    Fwd::MeshingLightPropagationNode& GetNode() { return m_node; }

    // "Shadow Map Size" as R and "Shadow Map Slices" as S.
    static uint32_t GridSide(int32_t value);
    static uint32_t Slices(int32_t value);

private:
    Fwd::MeshingLightPropagationNode& Target(Scenegraph::BaseNode* given);

    float m_visible = 1.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    float m_depthAlphaScale = 3.0f;
    float m_subsurfaceBlend = 0.7f;
    float m_shadowAbsorb = 4.0f;
    float m_shadowScatter = 0.3f;
    float m_shadowTintColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    int32_t m_shadowMapSize = 256;
    int32_t m_shadowMapSlices = 256;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::Resource* m_renderShader = nullptr;
    Fwd::MeshingLightPropagationNode m_node;
};

} // namespace Halvenmark::FwdFX
