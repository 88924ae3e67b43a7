#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"

namespace Halvenmark::Fwd {

// A velocity-type affector whose four passes run alike: the effect's
// parameters bound, in the affector's own space for the particle and trail
// passes, then the pass. Each affector gives its space and its binding.
class VelocityPassAffectorNode : public ParticleGPUAffectorNode, public VelocityAffectorTechniques, public AffectorEffect
{
public:
    VelocityPassAffectorNode(const char* key, const char* name, const char* text) : AffectorEffect(key, name, text) {}

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                 D3D11::StructuredBuffer* trailBuffer) override;
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;
    void GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume) override;

protected:
    // The frame the particle and trail passes run in, relative to `system`
    // when one is given (the trail pass gives none).
    virtual Core::Matrix GetPassSpace(Scenegraph::BaseNode* system) = 0;
    // Binds the kernel parameters to `shader`; false when no pass may run.
    virtual bool BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader) = 0;
};

} // namespace Halvenmark::Fwd
