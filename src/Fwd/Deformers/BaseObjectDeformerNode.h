#pragma once

#include <cstdint>

#include "Scenegraph/Envelope.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the deformer family's base node: the settings its document
// wrapper writes and the envelopes it binds. The family's own work completes
// it with the deformation passes.
class BaseObjectDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 499;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
        for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_falloffRange, &m_falloffInnerRange,
                                               &m_falloffCurvePower})
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
        return count;
    }

    // 0 before the object is subdivided, 1 after.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;
    // 0 none, else the weightmap's place in the object layer's list from 1.
    int32_t m_weightmap = 0;
    int32_t m_vertexSourceMode = 0;
    int32_t m_transformSpace = 1;
    int32_t m_updateTimeMode = 1;
    int32_t m_falloffEnabled = 0;
    int32_t m_invertFalloff = 0;
    int32_t m_falloffShape = 0;

    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 10.0f};
    Scenegraph::Envelope m_falloffInnerRange{"Falloff Inner Range", 0.0f};
    Scenegraph::Envelope m_falloffCurvePower{"Falloff Curve Power", 1.0f};
};

} // namespace Halvenmark::Fwd
