#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class HDAONode;

// Runs the occlusion after the deferred light accumulation and before the
// composition, as a post-job of the G-buffer pass.
class HDAORenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;

    explicit HDAORenderJob(HDAONode* node) : m_node(node) {}

    // Runs the node; nothing once the node is gone.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return kOrder; }

    HDAONode* m_node = nullptr;
};

// High-definition ambient occlusion: darkens the lighting samples of the
// first deferred layer where pairs of depth taps on opposite sides of a
// sample, placed by a fixed ring that scales with the viewport, both lie in
// front of it within a band of distances. It works in its own job right
// after the G-buffer pass, not in the layer's post chain.
class HDAONode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "HDAOShader";
    static constexpr const char* kTechnique = "ApplyHDAO";
    // The built-in effect's form of the pass for layers of one sample a
    // pixel, which reads no per-sample views.
    static constexpr const char* kSingleSampleTechnique = "ApplyHDAO_1";
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    // The pass runs one group of 8 x 8 threads a screen tile.
    static constexpr uint32_t kTileSize = 8;

    HDAONode();
    ~HDAONode() override;
    HDAONode(const HDAONode&) = delete;
    HDAONode& operator=(const HDAONode&) = delete;

    // Queues the job among the G-buffer pass's post-jobs while the node is
    // active and the frame has that pass.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", then "Intensity", "Reject Radius", "Accept
    // Radius", "Normal Scale", "Accept Angle".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    bool IsImageProcessor() const override { return false; }

    // The groups of the dispatch along one side of the layer's colour target.
    static uint32_t GroupCount(uint32_t pixels) { return (pixels + kTileSize - 1) / kTileSize; }

    HDAORenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    // The pass for the layer: the single-sample form when the layer has one
    // sample and the effect has that form, else the general one (which a
    // substitute effect is asked for alone).
    static D3D11::ShaderTechnique* ChooseTechnique(BaseShader& shader, const RenderLayer& layer);

    Scenegraph::NodeInput m_objects{"Objects", kMaxLinks};
    Scenegraph::Envelope m_normalScale{"Normal Scale", 0.0f};
    Scenegraph::Envelope m_rejectRadius{"Reject Radius", 0.0f};
    Scenegraph::Envelope m_acceptRadius{"Accept Radius", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_acceptAngle{"Accept Angle", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<HDAORenderJob> m_renderJob;
    // The process-wide built-in effect, taken at the first use that has a
    // device and let go with the node.
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
