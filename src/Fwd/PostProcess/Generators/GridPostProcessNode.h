#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Matrix;
}

namespace Halvenmark::Fwd {

// A three-dimensional grid of lines on the surfaces of a 3D layer. It runs
// right after the G-buffer pass, before lighting: every sample's world
// position is placed in the space of "Grid Transform" (world units without
// it), and the G-buffer colour darkens near the whole-numbered planes of
// that space, so the lines are lit and shadowed like the surface. The node
// queues its own job instead of entering the layer's chain.
class GridPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "GridShader";
    static constexpr const char* kTechnique = "Grid";
    static constexpr int32_t kMaxLinks = 1000;
    // After the G-buffer pass, before anything else of its post-jobs.
    static constexpr int32_t kJobOrder = 1000;

    GridPostProcessNode();
    ~GridPostProcessNode() override;

    // Queues the node's job at order 1000 after the G-buffer pass while the
    // node is active and the frame has that pass; nothing otherwise.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Rewrites the layer's G-buffer colour target.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Line Width", "Contrast".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Affected Objects", "Grid Transform", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // "GRIDTRANSFORM": the inverse of the first "Grid Transform" link's
    // world matrix, the identity without one.
    Core::Matrix GridTransform() const;

    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", kMaxLinks};
    Scenegraph::NodeInput m_gridTransform{"Grid Transform", kMaxLinks};
    Scenegraph::Envelope m_lineWidth{"Line Width", 0.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
