#pragma once

#include <cstdint>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::Scenegraph {

// What every cloner holds that a scene import sets: the placement settings,
// the grid and count envelopes and the effectors that move the clones. The
// cloners of the render core derive from it; the placements that read the
// settings come with the cloner family, so until then they are kept and
// copied, not applied.
class BaseClonerNode : public Node
{
public:
    // "Mode".
    static constexpr int32_t kModeIterative = 0;
    static constexpr int32_t kMode3DGrid = 1;
    static constexpr int32_t kModeRadial = 2;
    // "Node Spawn Mode": the cloned nodes are taken in turn.
    static constexpr int32_t kSpawnIterate = 1;
    // "Grid Type".
    static constexpr int32_t kGridCubic = 0;
    static constexpr int32_t kGridSpherical = 1;
    static constexpr int32_t kGridCylindrical = 2;

    BaseClonerNode() { m_effectors.AddAllowedNodeType(BaseMoEffectorNode::m_nodeTypeId); }

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        AppendBounded<Core::NodeInput>(out, capacity, count, &m_effectors);
        return count + Node::GetInputs(out + count, capacity - count);
    }

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Node::GetEnvelopes(out, capacity);
        for (Envelope& envelope : m_gridCount)
            AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
        for (Envelope& envelope : m_gridSize)
            AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
        AppendBounded<Core::Envelope>(out, capacity, count, &m_numClones);
        return count;
    }

    // The envelopes go by name with the node's; the settings follow. The
    // effector links are the copier's to remap.
    void CopyTo(BaseNode* target) override
    {
        Node::CopyTo(target);
        if (auto* cloner = dynamic_cast<BaseClonerNode*>(target))
        {
            cloner->m_mode = m_mode;
            cloner->m_nodeSpawnMode = m_nodeSpawnMode;
            cloner->m_gridType = m_gridType;
        }
    }

    int32_t m_mode = kModeIterative;
    int32_t m_nodeSpawnMode = kSpawnIterate;
    int32_t m_gridType = kGridCubic;
    Envelope m_gridCount[3] = {{"Grid Count X", 1.0f}, {"Grid Count Y", 1.0f}, {"Grid Count Z", 1.0f}};
    Envelope m_gridSize[3] = {{"Grid Size X", 1.0f}, {"Grid Size Y", 1.0f}, {"Grid Size Z", 1.0f}};
    Envelope m_numClones{"Num Clones", 0.0f};
    // Nodes of the effector kinds only.
    NodeInput m_effectors{"Effectors", Core::kManyLinkInput};
};

} // namespace Halvenmark::Scenegraph
