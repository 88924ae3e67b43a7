#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class RenderContext;

// Stand-in of the particle family's GPU render node: what the render
// elements ask of it. The family's own renderers derive from it and answer
// for themselves.
class ParticleGPURenderNode : public Scenegraph::Node
{
public:
    // Whether the node draws in the pass id.
    virtual bool RendersInPass(int32_t passId) const
    {
        for (int32_t i = 0; i < m_passCount; ++i)
        {
            if (m_passes[i] == passId)
                return true;
        }
        return false;
    }
    // Draws the particles for the pass.
    virtual void Render(RenderContext&, int32_t) {}
    // False when the node has no box.
    virtual bool GetBoundingBox(Core::BoundingBox&) const { return false; }
    // The sort layer of the node's particle system.
    virtual float GetSortLayer() const { return m_sortLayer; }

    static constexpr int32_t kMaxPasses = 8;
    int32_t m_passes[kMaxPasses] = {};
    int32_t m_passCount = 0;
    float m_sortLayer = 0.0f;
};

} // namespace Halvenmark::Fwd
