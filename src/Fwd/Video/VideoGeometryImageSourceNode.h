#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Video/VideoImagePairSourceNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class VideoGeometryImageSourceNode;

using VideoGeometryImageSourceProcessingJob = VideoSourceChainJob<VideoGeometryImageSourceNode>;

// A source that passes a geometry image (rows of encoded x, y and z floats
// that depth-image meshes read) on as its chain's secondary image, an
// R8G8B8A8 copy of the image linked to "Geometry Image Source"; the colour
// image is opaque white of the same size. Without a geometry image the chain
// has nothing.
class VideoGeometryImageSourceNode : public VideoImagePairSourceNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2281;
    // The colour image, A8R8G8B8.
    static constexpr uint32_t kColourARGB = 0xffffffffu;

    VideoGeometryImageSourceNode();
    ~VideoGeometryImageSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;

    Core::Ref<VideoGeometryImageSourceProcessingJob> m_job;
    // For the document side and the mesh nodes that read the image; the
    // source itself does not clip.
    Scenegraph::Envelope m_clipMin{"Clip Min", -5000.0f};
    Scenegraph::Envelope m_clipMax{"Clip Max", 50000.0f};

protected:
    RenderJob& ProcessingJob() override { return *m_job; }
    const char* ChainProfileName() const override { return "GeometryImageSourceVideoProcessingChain"; }
};

} // namespace Halvenmark::Fwd
