#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Makes a field's velocities an incompressible fluid: it removes their
// divergence, moves them along themselves (faded by "Velocity Dampening"),
// confines their vorticity and diffuses the colour field, each pass with the
// time step scaled by "Simulation Speed". It runs where it stands among the
// root's affectors, before the root advects its colour field.
class FieldFluidAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kProfileLabel = "FieldFluidAffector";
    static constexpr int32_t kDefaultSolverIterations = 20;

    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;

    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_vorticityConfinement{"Vorticity Confinement", 0.0f};
    Scenegraph::Envelope m_diffusionAmount{"Diffusion Amount", 0.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    // Pressure iterations of the level-set projection.
    int32_t m_solverIterations = kDefaultSolverIterations;
    Fluid2DSolver m_solver2D;
    Fluid3DSolver m_solver3D;
};

} // namespace Halvenmark::Fwd
