#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;
class RenderContext;

// Thin base of the particle affectors, as far as the particle system and
// the renderers call them: the pass selection and the ten operations of a
// step. The affector family's own base replaces it; until then an affector
// acts on nothing.
class ParticleGPUAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 421;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual bool RunsInPass(int32_t pass) const { return pass == 1; }
    virtual bool IsActiveFor(RenderContext&) { return HasActiveFlag(); }
    virtual bool NeedsProceduralPass() const { return false; }
    virtual float GetApplyOrder() const { return 0.0f; }
    virtual void PrepareApply(RenderContext&, ParticleBufferSet&) {}
    virtual void FinishApply(RenderContext&, ParticleBufferSet&) {}
    virtual void ApplyForces(RenderContext&, ParticleBufferSet&) {}
    virtual void ApplyCollisions(RenderContext&, ParticleBufferSet&) {}
    virtual void FinishProceduralPass(RenderContext&, ParticleBufferSet&) {}
    virtual void ApplyAtEmission(RenderContext&, ParticleBufferSet&) {}
    virtual void GenerateTrailVelocities(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) {}
    virtual void GenerateField3DVelocities(RenderContext&, D3D11::VolumeTexture*) {}

    // Set by the system's gathering; not owned.
    ParticleGPUEmitterNode* m_boundEmitter = nullptr;
};

} // namespace Halvenmark::Fwd
