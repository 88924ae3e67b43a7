#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Core {
struct NDIReceiver;
}

namespace Halvenmark::Fwd {

class VideoNDISourceNode;

using VideoNDIInProcessingJob = VideoSourceChainJob<VideoNDISourceNode>;

// Brings the frames of a network-video (NDI) receiver into a chain. Asking
// for the receiver of a source that discovery has not found makes the
// handler search again, and the receiver appears on a later frame; until
// then, and while it has no frame on the GPU, the chain is marked not
// updated.
class VideoNDISourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2017;

    VideoNDISourceNode();
    ~VideoNDISourceNode() override;
    VideoNDISourceNode(const VideoNDISourceNode&) = delete;
    VideoNDISourceNode& operator=(const VideoNDISourceNode&) = delete;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    void ResetState() override;
    // The received frame copied into a target of its size in the format
    // OutputFormat chooses; nothing without a receiver's frame.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's work: the chain, its colour result kept until the next run.
    void RunChain(RenderContext& ctx);
    // The receiver of this node's source while it holds a frame on the
    // GPU; null otherwise.
    Core::NDIReceiver* FindLiveReceiver() const;
    // Floating-point formats of one, two and four channels stay (16-bit
    // normalised ones become float); everything else becomes R8G8B8A8.
    static Platform::Gpu::Format OutputFormat(Platform::Gpu::Format received);

    Core::Ref<VideoNDIInProcessingJob> m_processingJob;
    D3D11::RenderTargetLease m_keptOutput;
    // Written by the wrapper ("NDI Source Name", "NDI Source IP").
    std::string m_sourceName;
    std::string m_sourceIP;

private:
    void Submit(Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
