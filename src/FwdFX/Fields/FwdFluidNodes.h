#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/Fluid2DNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Fluid 2D": a self-contained 2D fluid that a floor's pressure stirs,
// drawn in its colour with its own or a user render effect.
class FwdFluid2DNode : public FwdEngineWrapper<FwdBaseNode, Fwd::Fluid2DNode>
{
public:
    static constexpr const char* kTypeName = "Fluid 2D";

    FwdFluid2DNode();
    ~FwdFluid2DNode() override;

    bool Initialise() override;
    // Always fills the wrapper's own engine node.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Every property is brought to time 0 before the engine node is filled.
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_solverShader = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_simulationSpeed = 1.0f;
    float m_velocityScale = 1.0f;
    float m_randomVelocityScale = 1.0f;
};

// "Fluid Affector": steps the velocities of the field root it is attached
// to as a fluid, in 2D or 3D.
class FwdFluidAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::FieldFluidAffectorNode>
{
public:
    static constexpr const char* kTypeName = "Field Fluid Affector";
    static constexpr int32_t kMaxSolverIterations = 500;

    FwdFluidAffectorNode();
    ~FwdFluidAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_simulationSpeed = 1.0f;
    float m_vorticityConfinementScale = 0.0f;
    float m_diffusionAmount = 0.0f;
    float m_velocityDampening = 0.0f;
    int32_t m_solverIterations = Fwd::FieldFluidAffectorNode::kDefaultSolverIterations;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
