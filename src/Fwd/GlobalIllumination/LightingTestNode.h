#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::Fwd {

class LightingTestNode;

// Runs the node's lighting test after the G-buffer pass.
class LightTestRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit LightTestRenderJob(LightingTestNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    LightingTestNode* m_node;
};

// Tries a project's own light evaluation on the deferred renderer's
// G-buffer: each frame the project effect fills a lookup volume, then adds
// the contribution of every linked light that made a record this frame to
// the first render layer's lighting buffer. Without an effect it does
// nothing.
class LightingTestNode : public Scenegraph::BaseNode
{
public:
    static constexpr const char* kLookupTechnique = "GenerateLookup";
    static constexpr const char* kApplyTechnique = "ApplyLight";
    static constexpr uint32_t kLookupWidth = 128;
    static constexpr uint32_t kLookupHeight = 128;
    static constexpr uint32_t kLookupDepth = 32;
    // Threads of a group of the lookup pass along x and y (z has one each).
    static constexpr uint32_t kLookupGroupEdge = 8;
    // Pixels of a group of the light pass along x and y.
    static constexpr uint32_t kApplyGroupEdge = 8;

    // Groups of the light pass over a layer of w x h pixels.
    struct Groups
    {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t z = 1;
    };
    static Groups GetApplyGroups(uint32_t width, uint32_t height);

    LightingTestNode();
    ~LightingTestNode() override;
    LightingTestNode(const LightingTestNode&) = delete;
    LightingTestNode& operator=(const LightingTestNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The lookup, then one "ApplyLight" pass a linked light with a record
    // this frame; answers the passes of "ApplyLight" dispatched.
    int32_t RunLightingTest(RenderContext& ctx, RenderManager* renderManager);
    // Fills the lookup volume lent by the cache; an empty lease without one.
    D3D11::VolumeTextureLease GenerateLookup(RenderContext& ctx);

    Core::Ref<LightTestRenderJob> m_renderJob;
    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    Scenegraph::NodeInput m_lightNodes{"Light Nodes", Core::kManyLinkInput};

private:
    // The first record of the frame's light list that the node made.
    static const Scenegraph::LightDescription* FindRecord(const RenderContext& ctx, const Core::BaseNode* node);
};

} // namespace Halvenmark::Fwd
