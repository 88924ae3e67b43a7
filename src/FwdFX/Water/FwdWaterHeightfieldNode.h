#pragma once

#include <cstdint>

#include "Fwd/Water/WaterHeightfieldNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Water 2D Heightfield": a simulated water surface with its surface and
// solver shaders, its colour or colour image, and the wave speed, cell
// length, damping and normal settings of its solver.
class FwdWaterHeightfieldNode : public FwdEngineWrapper<FwdBaseNode, Fwd::WaterHeightfieldNode>
{
public:
    static constexpr const char* kTypeName = "Water 2D Heightfield";

    FwdWaterHeightfieldNode();
    ~FwdWaterHeightfieldNode() override;

    bool Initialise() override;
    // Always fills the wrapper's own engine node.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    // Every property is brought to time 0 before the engine node is filled.
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_solverShader = nullptr;
    FXBase::Resource* m_colourImage = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_simulationSpeed = 1.0f;
    float m_baseSpeed = 1.0f;
    float m_baseLength = 1.0f;
    float m_velocityDampening = 0.0f;
    float m_normalZScale = 1.0f;
    float m_normalDisplacement = 0.01f;
};

} // namespace Halvenmark::FwdFX
