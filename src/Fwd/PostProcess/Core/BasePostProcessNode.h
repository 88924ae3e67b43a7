#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BasePostProcessNode;

// How an effect's result b combines with the layer's pixel a at the blend
// amount t of the channel; the option values of "Blend Mode (RGB)" and
// "Blend Mode (Alpha)". The effect shaders apply the formulas and clamp the
// result below at 0.
enum PostProcessBlendMode : int32_t
{
    kBlendSolid = 0,        // t·b
    kBlendBlend = 1,        // a + t·(b − a)
    kBlendAdditive = 2,     // a + t·b
    kBlendSubtractive = 3,  // a − t·b
    kBlendMultiply = 4,     // a + t·(a·b − a)
    kBlendMax = 5,          // a + t·(max(a, b) − a)
    kBlendMin = 6,          // a + t·(min(a, b) − a)
    kBlendScreen = 7,       // a − t·b·(1 − a)
    kBlendLight = 8,        // a + t·a·b
    kBlendPreMulBlend = 9,  // a + t·(b − a)
};

// The option texts of the blend modes, in value order.
extern const char* const kPostProcessBlendModeNames[10];

// The job through which an effect runs at a pass's point of the frame
// instead of in the layer's chain: effects that queue it set its order
// (and, where they need it, its layer) first.
class PostProcessPostOperation : public RenderJob
{
public:
    static constexpr int32_t kDefaultPostOrder = 90000;

    explicit PostProcessPostOperation(BasePostProcessNode* node) : m_postProcess(node) {}

    // Runs the node with m_renderLayer current, when set.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return m_order; }

    RenderLayer* m_renderLayer = nullptr;
    BasePostProcessNode* m_postProcess = nullptr;
    int32_t m_order = kDefaultOrder;
};

// The base of every screen-space effect. During the render traversal an
// effect does not draw: it adds itself to the render manager's post-process
// list, and the render manager later runs the effects of each layer, in
// traversal order, on the layer's composition target. Nodes that own
// post-process children (texture generators, video processing, field roots
// and emitters, the planar reflection) call Render on their own images.
class BasePostProcessNode : public Scenegraph::BaseNode, public PostProcessEffect
{
public:
    static constexpr uint32_t m_nodeTypeId = 431;

    // Bits of m_channelMask.
    static constexpr uint32_t kChannelRed = 1u << 0;
    static constexpr uint32_t kChannelGreen = 1u << 1;
    static constexpr uint32_t kChannelBlue = 1u << 2;
    static constexpr uint32_t kChannelAlpha = 1u << 3;
    static constexpr uint32_t kAllChannels = kChannelRed | kChannelGreen | kChannelBlue | kChannelAlpha;

    BasePostProcessNode();
    ~BasePostProcessNode() override;
    BasePostProcessNode(const BasePostProcessNode&) = delete;
    BasePostProcessNode& operator=(const BasePostProcessNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }

    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    // Evaluates the node and, unless its parent applies it itself (video
    // processing, field roots and emitters, 2D texture generators, the
    // planar reflection), submits it.
    void RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                    Scenegraph::BaseRenderManager* rm) override;
    // Adds the node's post-process entry for the context's current layer
    // while it is active, "Active" is at least 0.1 and its nearest camera
    // ancestor (if any) is the one rendering: stage 1 when it is opaque-only
    // and the frame has the deferred geometry pass, else stage 0.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Active" and "Blend Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Applies the effect to a 3D volume; only image warps do.
    virtual void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user);
    // Runs the effect in the post chain. The base binds "BACKBUFFER" and
    // "DEPTHBUFFER" from the context when it has a shader.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Runs the effect's passes on the image held in the slot, a target
    // locked in the render target cache, and leaves the result there; an
    // effect that puts another target into the slot gives the previous one
    // back to the cache. Nothing in the base.
    virtual void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx);
    using Scenegraph::BaseNode::Render;
    virtual bool IsImageProcessor() const { return true; }
    virtual bool IsTemporalEffect() const { return false; }

    // "BLENDAMOUNT", "BLENDMODECOLOUR" and "BLENDMODEALPHA" on the shader;
    // nothing without one.
    void SetBlendParameters(BaseShader* shader) const;

    // The effect used by Render: the "Shader" resource's, else (for effects
    // that have one) the class's built-in effect. Borrowed.
    BaseShader* m_shader = nullptr;
    Core::Ref<PostProcessPostOperation> m_postOperation;
    // Run before transparent objects when the frame has the deferred
    // geometry pass.
    bool m_opaqueOnly = false;
    // The effect is skipped while "Active" is below 0.1.
    Scenegraph::Envelope m_active{"Active", 1.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    // Shared by every post-process node; made by the first, released by
    // the last.
    Core::Ref<BaseGeometry> m_quad;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    // Set when the settings, time range or hierarchy changed; read and
    // cleared by the texture generators that own post-process children.
    bool m_changed = false;
    int32_t m_blendModeColour = kBlendBlend;
    int32_t m_blendModeAlpha = kBlendSolid;
    uint32_t m_channelMask = kAllChannels;

protected:
    // The class's built-in effect, taken by effects that have one when no
    // "Shader" resource is chosen; null in the base.
    virtual BaseShader* GetBuiltInShader() { return nullptr; }
    // The Execute most effects use: Render on the current layer's (or the
    // first layer's) composition target, which then holds the result.
    // With `builtIn`, a missing m_shader takes the built-in effect first
    // and nothing runs without either.
    void ExecuteStandard(RenderContext& ctx, RenderManager* renderManager, bool builtIn);
    // The Render most effects use: blend parameters, "INPUTBUFFER" = the
    // input, one draw of `geometry` with the technique into a cached
    // target of the input's shape, which replaces the input in the slot.
    // False, the input untouched, without a shader or the technique.
    bool RenderSinglePass(D3D11::RenderTarget*& inOut, RenderContext& ctx, const char* technique,
                          BaseGeometry* geometry);
    // The children form of effects that have children: post-process
    // children are only evaluated (the effect applies them itself), the
    // others render as usual.
    void RenderChildrenKeepingPostProcess(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm);
};

// Renders the children of `parent` between pushing and popping it, all but
// the post-process nodes: those belong to the layer's passes, not to the
// traversal of the node they sit under.
void RenderChildrenButPostProcess(Scenegraph::BaseNode& parent, Scenegraph::RenderContext& ctx,
                                  Scenegraph::BaseRenderManager* rm);

// An effect's result becomes the chain's image: the image it replaces goes
// back to the cache and the chain takes over the result's lock.
void ReplaceChainImage(D3D11::RenderTargetCache& cache, D3D11::RenderTarget*& image,
                       D3D11::RenderTargetLease& result);
// The same for a volume pass's in/out volume.
void ReplaceChainVolume(D3D11::RenderTargetCache& cache, D3D11::VolumeTexture*& volume,
                        D3D11::VolumeTextureLease& result);

} // namespace Halvenmark::Fwd
