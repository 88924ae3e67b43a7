#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd::Test {

// A child that counts how a particle renderer's traversal treats it; with
// `light` it reports the light type prime.
class CountingChild : public Scenegraph::Node
{
public:
    explicit CountingChild(bool light) : m_light(light) {}
    uint32_t GetNodeTypeId() const override
    {
        return Scenegraph::Node::GetNodeTypeId() * (m_light ? Scenegraph::kLightPrime : 1u);
    }
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*) override
    {
        ++renders;
    }
    void EvaluateSubtree(Scenegraph::BaseNode*, Scenegraph::TransformState&) override { ++evaluations; }
    bool m_light;
    int renders = 0;
    int evaluations = 0;
};

} // namespace Halvenmark::Fwd::Test
