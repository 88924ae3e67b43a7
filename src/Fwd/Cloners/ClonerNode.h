#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Scenegraph/Objects/BaseClonerNode.h"

namespace Halvenmark::Fwd {

// The cloner: the nodes below it are drawn once per clone, with the clone
// records it keeps on the GPU (a transform, its inverse transpose and a
// colour per clone, and the clone count). This one places its clones on a
// line, clone k at k times the step, each with a colour of the list taken
// in turn (white while the list is empty); the placements of the other
// cloner kinds, and of the modes and grid an import sets, come with their
// family, as does the effectors' pass over the clones.
class ClonerNode : public Scenegraph::BaseClonerNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1447;

    ClonerNode();
    ~ClonerNode() override;
    ClonerNode(const ClonerNode&) = delete;
    ClonerNode& operator=(const ClonerNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;

    // Writes the clone records when the placement changed since they were
    // last written; false without a device or buffers.
    bool UpdateClones();

    int32_t m_cloneCount = 0;
    Core::Vector3 m_step{1.0f, 0.0f, 0.0f};
    std::vector<Core::Vector4> m_colours;

    CloneInstanceBuffers m_clones;

private:
    struct Placement
    {
        int32_t m_count = 0;
        Core::Vector3 m_step;
        std::vector<Core::Vector4> m_colours;
    };
    Placement m_written;
};

} // namespace Halvenmark::Fwd

namespace Halvenmark::Scenegraph {
// The importers' name for the render core's cloner.
using ClonerNode = Fwd::ClonerNode;
} // namespace Halvenmark::Scenegraph
