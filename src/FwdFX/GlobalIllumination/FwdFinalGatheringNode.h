#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/FinalGatheringNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Final Gathering": the document side of the node that traces global
// illumination for the objects inside a box. Both shaders are optional: the
// built-in effect serves without "Shader", and without "Grid Shader" the
// scene grid builds nothing.
class FwdFinalGatheringNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Final Gathering";

    FwdFinalGatheringNode();
    ~FwdFinalGatheringNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::FinalGatheringNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_gridShader = nullptr;
    int32_t m_numBounces = 0;
    int32_t m_gridSize = 16;
    int32_t m_lightmapSize = 256;
    float m_sssScatterScale = 0.7f;
    float m_directIlluminationScale = 1.0f;
    float m_indirectIlluminationScale = 1.0f;
    float m_directRayRandomBias = 0.0f;
    Fwd::FinalGatheringNode m_node;
};

} // namespace Halvenmark::FwdFX
