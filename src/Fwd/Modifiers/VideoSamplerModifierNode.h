#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Fwd {

// Samples an image at one texture coordinate on the GPU and outputs the
// mean of the colour read back. The read-back goes through a ring of eight
// buffers; in "Performance" mode it reads four samples behind, so the CPU
// rarely waits for the GPU.
class VideoSamplerModifierNode : public Scenegraph::BaseModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1873;
    static constexpr const char* kShaderName = "VideoSamplerModifierShader";
    static constexpr int32_t kRingSize = 8;
    static constexpr int32_t kPerformanceLag = 4;

    enum LatencyMode : int32_t
    {
        kPerformance = 0,
        kLowLatency = 1,
    };

    VideoSamplerModifierNode();
    ~VideoSamplerModifierNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseModifierNode::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ApplyToEnvelope(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* owner, Core::Envelope* envelope,
                         float ownerLocalTime, int32_t alternateTime) override;

    // One sample into the ring, and the value read from the slot the mode
    // chooses.
    void Sample(Scenegraph::RenderContext& ctx);
    // The ring slot read at a sample count.
    static int32_t ReadSlot(int32_t sampleCount, int32_t latencyMode);

    ImageNodeInput m_videoInput{"Video Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_output{"", 0.0f};
    Scenegraph::Envelope m_scale{"Scale", 0.0f};
    Scenegraph::Envelope m_sampleLocationU{"Sample Location U", 0.0f};
    Scenegraph::Envelope m_sampleLocationV{"Sample Location V", 0.0f};
    Scenegraph::Envelope m_smoothing{"Smoothing", 0.0f};
    float m_sampledValue = 0.0f;
    int32_t m_videoSamplerLatencyMode = kPerformance;
    int32_t m_locationInPixels = 0;
    int32_t m_sampleCount = 0;

private:
    bool CreateBuffers();

    SharedRef<BaseShader> m_shader;
    Core::Ref<D3D11::StructuredBuffer> m_results[kRingSize];
    Core::Ref<D3D11::StructuredBuffer> m_readbacks[kRingSize];
};

} // namespace Halvenmark::Fwd
