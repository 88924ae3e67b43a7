#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class ImageFileLoaderNode;

// Runs the loader's chain once a frame while it holds an image; neither
// result is kept past the run.
class ImageFileProcessingJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = kVideoSourceJobOrder;

    explicit ImageFileProcessingJob(ImageFileLoaderNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not counted; cleared when the node goes.
    ImageFileLoaderNode* m_node = nullptr;
};

// A video source that starts its chain from an image file on disk, named
// by the document wrapper or by the current item of a connected RSS feed
// or RSS text selector. The file is loaded again only when the name
// changes, when no image is held (so a missing file is tried every frame)
// or when "Force Reload" rises past one half. The project archive never
// serves the file.
class ImageFileLoaderNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1597;
    static constexpr uint32_t kRSSFeedPrime = 1579;
    static constexpr uint32_t kRSSTextSelectorPrime = 1601;
    // The level "Force Reload" must rise past.
    static constexpr float kForceReloadLevel = 0.5f;

    ImageFileLoaderNode();
    ~ImageFileLoaderNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // A copy of the held image in a cache target: R16G16B16A16_FLOAT for
    // 16-bit four-channel images, R16G16_FLOAT for 16-bit two-channel ones,
    // R8G8B8A8_UNORM otherwise. Nothing without an image.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top; both results go
    // back to the cache at once.
    void RunChain(RenderContext& ctx);
    // The file this frame asks for: the current item's image of the
    // connected feed or selector, else the wrapper's file name.
    std::string GetRequestedPath() const;
    // The format a copy of an image of that format is made in.
    static Platform::Gpu::Format CopyFormatFor(Platform::Gpu::Format format);

    Scenegraph::NodeInput m_filenameSourceNode{"Filename Source Node", 1};
    // Written by the wrapper.
    std::string m_fileName;
    std::string m_currentFileName;
    std::string m_previousFileName;
    // The image in use, and the one before it, kept until the next load so
    // that work of this frame still reading it is not left without it.
    Core::Ref<D3D11::Texture> m_currentTexture;
    Core::Ref<D3D11::Texture> m_previousTexture;
    Scenegraph::Envelope m_forceReload{"Force Reload", 0.0f};
    float m_previousForceReload = 0.0f;
    Core::Ref<ImageFileProcessingJob> m_job;

private:
    // Steps 1 to 6 of a frame: pick the path, load when asked, queue the
    // chain while an image is held.
    void FrameStep(Scenegraph::BaseRenderManager* rm);
    // Loads the file from disk with the archive out of the way; null when
    // there is no such file or it does not read.
    static Core::Ref<D3D11::Texture> LoadFromDisk(const std::string& path);
};

} // namespace Halvenmark::Fwd
