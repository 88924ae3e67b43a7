#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;
class ParticleGPURenderNode;
class RenderContext;

// Thin base of the particle shading nodes: they change the shaded colours
// before (stage 0) and after (stage 1) the system's shading pass. The
// shading family's own base replaces it.
class ParticleGPUShadingNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 653;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual void ShadeParticles(RenderContext&, ParticleBufferSet&, int32_t /*stage*/) {}
    virtual void PrepareShading(RenderContext&, ParticleGPURenderNode*) {}

    ParticleGPUEmitterNode* m_boundEmitter = nullptr;
};

// Thin base of the particle event nodes: the emitters below one emit only
// when it spawns into them. The shading family's own base replaces it.
class ParticleGPUEventNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1427;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual void ApplyEvent(RenderContext&, ParticleBufferSet&) {}

    ParticleGPUEmitterNode* m_boundEmitter = nullptr;
};

// Thin base of the particle displacement nodes, which write the
// displacement buffer in the deformer step. The shading family's own base
// replaces it.
class ParticleGPUDisplacementNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1523;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual void DisplaceParticles(RenderContext&, ParticleBufferSet&) {}

    ParticleGPUEmitterNode* m_boundEmitter = nullptr;
};

} // namespace Halvenmark::Fwd
