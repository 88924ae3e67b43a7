#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingProceduralShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Procedural Shading": the document side of the root that re-shades the
// G-buffer pixels of chosen objects toward its children's distance field,
// with its template shader, effect colour, fade distances, amounts and the
// two apply switches. The compiled graph shader is kept in the project; a
// store that stops early waits for the next compiled shader.
class FwdMeshingProceduralShadingNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";

    FwdMeshingProceduralShadingNode();
    ~FwdMeshingProceduralShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Every property comes to its value at time 0 first; then the base's
    // handling (an out-of-range event resets the engine node, which keeps
    // nothing between frames).
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Procedural Shading"; }

    Fwd::MeshingProceduralShadingNode& GetNode() { return m_node; }
    const BakedProceduralShader& GetBakedShader() const { return m_baked; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_innerFadeDistance = 0.0f;
    float m_outerFadeDistance = 1.0f;
    float m_colourAffectAmount = 1.0f;
    float m_normalAffectAmount = 1.0f;
    int32_t m_applyToColour = 0;
    int32_t m_applyToNormal = 1;
    Fwd::MeshingProceduralShadingNode m_node;
    BakedProceduralShader m_baked{*this, m_node, BakedProceduralShader::EarlyStop::kWaitForNextShader};
};

} // namespace Halvenmark::FwdFX
