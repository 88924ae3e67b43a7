#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class GenerateMipMaps;
}

namespace Halvenmark::Fwd {

class VideoProcessingBaseNode;

// Draws a video node's output into the viewport after render pass 1.
class VideoProcessingPreviewInViewportJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 200000;

    explicit VideoProcessingPreviewInViewportJob(VideoProcessingBaseNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not counted; cleared when the node goes.
    VideoProcessingBaseNode* m_node = nullptr;
};

// The base of every node that turns images into images once a frame: video
// sources at the top of a chain, filters, keys, masks and analysis nodes as
// their children, each child processing its parent's output. A source's
// processing job runs the chain through the video Update. A node can keep a
// persistent copy of its output (with a mip chain on demand) for readers of
// its image, be cut back by an "Effect Mask", take its alpha from an
// "Alpha Image", show itself in the viewport and tell the scene which video
// nodes it reads, so that chains run after what they read.
//
// Images are render targets borrowed locked from the render-target cache.
// Whoever receives one in an out slot owns the lock and gives it back.
class VideoProcessingBaseNode : public Scenegraph::BaseNode, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = kVideoProcessingNodeTypeId;
    // The pass after whose drawing previews run.
    static constexpr int32_t kPreviewPass = 1;
    // The inputs ordering asks of each child at most.
    static constexpr int32_t kMaxOrderingInputs = 1024;
    // Mip chains stop at the first level with both sides at most this.
    static constexpr uint32_t kSmallestMipSide = 4;
    static constexpr uint32_t kExportVideoPrime = 2081;
    static constexpr uint32_t kPostProcessPrime = 431;
    static constexpr uint32_t kGeneratorPrime = 1823;
    static constexpr uint32_t kDeformerPrime = 499;
    // Bit of the node's flags word the scene rebuild sets on requested
    // nodes and the nodes above them.
    static constexpr int32_t kOutputRequestedFlag = 2;

    VideoProcessingBaseNode();
    ~VideoProcessingBaseNode() override;
    VideoProcessingBaseNode(const VideoProcessingBaseNode&) = delete;
    VideoProcessingBaseNode& operator=(const VideoProcessingBaseNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // ---- Chain processing ----------------------------------------------------
    // Draws the output texture into the current viewport (its alpha with
    // preview alpha); nothing without output.
    virtual void DrawPreview(RenderContext& ctx);
    // The video Update of this node and its subtree: processes the input
    // (or passes it through when disabled, inactive or producing nothing),
    // applies post-effect and generator children, the mask and the alpha
    // image, keeps the requested copy and runs the video children. The out
    // slots receive the image of the first branch's last node, each locked
    // for the caller unless it is one of the inputs.
    virtual void Update(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                        D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary);
    // The same for callers that hold their image as a texture (render
    // layers, reflections, fields, generators): the chain reads it but
    // never hands it back, so an out slot stays null when the chain only
    // passed it through. flags is reserved (0).
    virtual void Update(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                        D3D11::Texture* input, int32_t flags);
    using Scenegraph::BaseNode::Update;
    // Forwards to Process with the colour images; sources of two images
    // override it.
    virtual void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                               D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                               D3D11::RenderTarget* inSecondary);
    // The node's own GPU work: a new cache target in outColour, or null to
    // pass the input through. Nothing here: a plain node passes through.
    virtual void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour);
    // A running export below, directly or through video children.
    virtual bool HasLiveInput();
    // Whether anything this node's output depends on changed; each node
    // answers once between two ClearNeedsUpdateMarks.
    virtual bool NeedsUpdate();
    // The mip-mapped output, else the output target's texture, else a
    // texture a source set directly; the override texture before all.
    virtual D3D11::Texture* GetOutputTexture() const;

    // ---- Scene-graph operations ------------------------------------------------
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    bool IsOutputRequested() override;

    // Marks the output as needed and gives it, its mips refreshed when the
    // slot asks; null while the node has none.
    D3D11::Texture* GetSourceTexture(RenderContext& ctx, bool generateMips) override;

    // ---- Used by sources and consumers -----------------------------------------
    // False when disabled; else true when requested, or when an enabled
    // child is an export or a video node that needs its output.
    bool IsOutputNeeded() const;
    void SetOutputUpdated(bool updated);
    void SetChainSource(VideoProcessingBaseNode* source);
    // After a chain was queued: clears forced update and the changed flag,
    // remembers the enabled state, clears the rebuilt flags of post-effect
    // children and the changed flags of generators feeding the mask or the
    // alpha image; recursive through video children.
    void ResetUpdateState();
    void ClearNeedsUpdateMarks();
    // Builds the mip chain of the output once per output; false without an
    // output target or when the generator declines it (then the output
    // target is served as it is).
    bool GenerateOutputMips();
    // Moves each video child after the siblings it reads.
    void OrderChildrenByInputs();
    void UpdateChildChain(Scenegraph::BaseNode* child, RenderContext& ctx, D3D11::RenderTarget*& colour,
                          D3D11::RenderTarget*& secondary, D3D11::RenderTarget*& outColour,
                          D3D11::RenderTarget*& outSecondary);
    // Whether the node has an image of its own this frame (the override
    // texture aside).
    bool HasOutput() const { return m_outputTexture != nullptr; }

    // Clears the changed flags of the node and of the video-processing
    // nodes below it, and the settings-changed flag of a generator child
    // whose image it consumes (the generators' own clearing walk).
    void ClearChangedFlags();
    // Runs the active generator children over a copy of the frame: each
    // draws into a cache target holding the frame with its blend mode. The
    // result of the last, locked in the cache, is the caller's to give
    // back; null when no generator drew or there is no cache.
    D3D11::RenderTarget* GenerateChildrenOnFrame(RenderContext& ctx, D3D11::Texture* frame);

    // ---- Members ---------------------------------------------------------------
    ImageNodeInput m_effectMaskInput{"Effect Mask", 1};
    ImageNodeInput m_alphaImageInput{"Alpha Image", 1};
    Scenegraph::Envelope m_imageWidth{"Image Width", 0.0f};
    Scenegraph::Envelope m_imageHeight{"Image Height", 0.0f};
    VisionProcessingUtils m_visionUtils;
    // This frame's persistent copies, locked in the cache; null without.
    D3D11::RenderTargetLease m_outputTarget;
    D3D11::RenderTargetLease m_secondaryOutputTarget;
    // The output with its mip chain, from the cache's texture pool.
    D3D11::TextureLease m_mipMappedOutput;
    // The source at the top of the chain this node ran in last.
    VideoProcessingBaseNode* m_chainSource = nullptr;
    Core::Ref<VideoProcessingPreviewInViewportJob> m_previewJob;

    // What readers take: the output copy's texture, or a texture a source
    // that keeps its own image sets; the override wins over both.
    D3D11::Texture* m_overrideTexture = nullptr;
    D3D11::Texture* m_outputTexture = nullptr;
    D3D11::Texture* m_secondOutputTexture = nullptr;
    // Output requested: set by readers (image inputs, exports, previews);
    // nothing clears it, so a node requested once keeps its copy.
    uint8_t m_outputNeeded = 0;
    // The node processed this frame.
    uint8_t m_outputUpdated = 0;
    // The node processes again in the next frame; cleared after the chain
    // was queued.
    bool m_forcedUpdate = false;
    bool m_previousEnabled = true;
    // Written by the document wrapper.
    bool m_preview = false;
    bool m_previewAlpha = false;
    bool m_thumbnailRequested = false;
    bool m_thumbnailShown = false;
    bool m_needsUpdateVisited = false;
    // Set when the settings changed; cleared with ClearChangedFlags.
    bool m_changed = false;
    // Size of the last output; read by the document wrapper.
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    // Mip chains asked for, made or not.
    int32_t m_mipGenerations = 0;

private:
    bool IsLiveAt(const RenderContext& ctx) const;
    void QueuePreviewAndInputs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm);
    // Step 1 of the video Update and of ResetState.
    void ReleaseOutputs();
    // Steps 2b to 2h: the node's own image and what its children and inputs
    // do to it.
    void ProcessOwnImage(RenderContext& ctx, D3D11::RenderTarget*& colour, D3D11::RenderTarget*& secondary,
                         D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary);
    void ApplyChildEffects(RenderContext& ctx, D3D11::RenderTarget*& colour);
    void ApplyMask(RenderContext& ctx, D3D11::RenderTarget* colour, D3D11::Texture* mask);
    void ApplyAlphaImage(RenderContext& ctx, D3D11::RenderTarget* colour, D3D11::Texture* alpha);
    void KeepRequestedCopies(RenderContext& ctx, D3D11::RenderTarget* colour, D3D11::RenderTarget* secondary);
    bool HasEffectChild() const;

    SharedRef<D3D11::GenerateMipMaps> m_mipGenerator;
    // Stands for a caller's texture as the chain's input image.
    Core::Ref<D3D11::RenderTarget> m_inputView;
};

} // namespace Halvenmark::Fwd
