#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// One point of a point array: a position and six words its sources fill.
struct ArrayPoint
{
    Core::Vector3 m_position;
    int32_t m_words[6] = {};
};

// Draws its children once at each point of its point list, at most "Max
// Element Count" times. The render side fills the list in UpdatePoints.
class PointArrayNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2129;

    PointArrayNode() = default;
    ~PointArrayNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    virtual void UpdatePoints(RenderContext& ctx);

    NodeInput m_pointSources{"Point Sources", Core::kManyLinkInput};
    Envelope m_maxElementCount{"Max Element Count", 0.0f};
    Core::Array<ArrayPoint> m_points;
};

} // namespace Halvenmark::Scenegraph
