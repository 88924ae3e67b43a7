#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// The engine part of an overlay layer: a plain node with the lights that
// light it.
class OverlayLayerNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 433;

    OverlayLayerNode() = default;
    ~OverlayLayerNode() override;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    NodeInput m_affectingLights{"Affecting Lights", Core::kManyLinkInput};
    int32_t m_clearDepthBuffer = 0;
};

} // namespace Halvenmark::Scenegraph
