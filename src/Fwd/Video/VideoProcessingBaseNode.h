#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the video-processing family's base node: what image inputs
// read of it and the flag through which they ask for output. The family's
// own work completes it.
class VideoProcessingBaseNode : public Scenegraph::Node, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = kVideoProcessingNodeTypeId;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Marks the output as needed and gives it, its mips refreshed when the
    // slot asks; null while the node has none.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool generateMips) override
    {
        m_outputNeeded = 1;
        if (!GetOutputTexture())
            return nullptr;
        if (generateMips)
            GenerateOutputMips();
        return GetOutputTexture();
    }

    // The override texture when set, else the output target's (null without
    // output).
    D3D11::Texture* GetOutputTexture() const { return m_overrideTexture ? m_overrideTexture : m_outputTexture; }
    bool HasOutput() const { return m_outputTexture != nullptr; }
    // Builds the mip levels of the output; counted here.
    virtual void GenerateOutputMips() { ++m_mipGenerations; }
    using Scenegraph::Node::Update;
    // Processes the node for the frame from the input texture; targets it
    // puts into the two result slots belong to the caller, which gives them
    // back to the cache. Nothing here.
    virtual void Update(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*result*/, D3D11::RenderTarget*& /*second*/,
                        D3D11::Texture* /*input*/, int32_t /*flags*/)
    {
    }

    // Whether a consumer asked for the output this frame.
    bool IsOutputNeeded() const { return m_outputNeeded != 0; }
    // Whether the node changed since its flags were last cleared.
    virtual bool NeedsUpdate() const { return m_changed || m_forcedUpdate; }
    // Clears the changed flags of the node and of the video-processing
    // nodes below it, and the settings-changed flag of a generator child
    // whose image it consumes.
    void ClearChangedFlags();
    // Runs the active generator children over a copy of the frame: each
    // draws into a cache target holding the frame with its blend mode. The
    // result of the last, locked in the cache, is the caller's to give
    // back; null when no generator drew or there is no cache.
    D3D11::RenderTarget* GenerateChildrenOnFrame(RenderContext& ctx, D3D11::Texture* frame);

    D3D11::Texture* m_overrideTexture = nullptr;
    D3D11::Texture* m_outputTexture = nullptr;
    D3D11::Texture* m_secondOutputTexture = nullptr;
    // Set by readers that need output this frame.
    uint8_t m_outputNeeded = 0;
    int32_t m_mipGenerations = 0;

    // Written by the document wrapper.
    bool m_thumbnailRequested = false;
    // The node processes again in the next frame; cleared after processing.
    bool m_forcedUpdate = false;
    // Set when the settings changed; cleared with ClearChangedFlags.
    bool m_changed = false;
    bool m_preview = false;
    bool m_previewAlpha = false;
    bool m_thumbnailShown = false;
    // Read by the document wrapper.
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
};

} // namespace Halvenmark::Fwd
