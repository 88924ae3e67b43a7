/*
 * Blurs the layer image with a bilateral filter in one full-screen pass and puts the result in its
 * place. Evaluate and FindGuide raise m_outputNeeded on linked video-processing nodes, and Render
 * uses the first such node's texture as the guide. The guide decides which texture goes into which
 * slot and which technique draws. The pass writes to a target leased from the context's cache,
 * which then replaces the caller's image, so the input is never read and written at once.
 */
#include "Fwd/PostProcess/Blur/SegmentedSmoothPostProcessingNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kEdgeAwareBlurShader;
extern const size_t kEdgeAwareBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace SegmentedSmoothDetail {

constexpr const char* kBuiltInShaderKey = "SegmentedSmoothPostProcessingNode/builtInShader";
constexpr float kActiveThreshold = 0.1f;

// SetTextureParam wants the address of a pointer, so the by-value parameter provides one and
// callers can pass a conditional expression or null.
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

} // namespace SegmentedSmoothDetail

SegmentedSmoothPostProcessingNode::SegmentedSmoothPostProcessingNode()
    : m_builtinShader(SegmentedSmoothDetail::kBuiltInShaderKey, EmbeddedEffectBlob::kEdgeAwareBlurShader,
                      EmbeddedEffectBlob::kEdgeAwareBlurShaderSize)
{
    (void)m_builtinShader.Get();
}

SegmentedSmoothPostProcessingNode::~SegmentedSmoothPostProcessingNode()
{
    // Must come before Reset, while the built-in effect is still held and can be compared. A
    // replacement effect in m_shader is left alone.
    if (m_shader == m_builtinShader.Held())
        m_shader = nullptr;
    m_builtinShader.Reset();
}

Core::BaseNode* SegmentedSmoothPostProcessingNode::CreateClone()
{
    return new SegmentedSmoothPostProcessingNode();
}

int32_t SegmentedSmoothPostProcessingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_sharpness);
    return count;
}

int32_t SegmentedSmoothPostProcessingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourImage);
    // The base class writes behind the node's own input, so its buffer starts later and is
    // shorter: with a capacity of 8 and one input stored it gets out + 1 and 7.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void SegmentedSmoothPostProcessingNode::Evaluate(Scenegraph::BaseNode* parent, Scenegraph::TransformState& ctx)
{
    for (int32_t i = 0; i < m_colourImage.GetNumNodes(); ++i)
    {
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_colourImage.GetNode(i)))
            video->m_outputNeeded = 1;
    }
    BasePostProcessNode::Evaluate(parent, ctx);
}

D3D11::Texture* SegmentedSmoothPostProcessingNode::FindGuide()
{
    // Only the first linked node can be the guide. A node of another kind gives null, and so does
    // a video node without an output texture; Render then takes the unguided path.
    if (m_colourImage.GetNumNodes() == 0)
        return nullptr;
    auto* video = AsKind<VideoProcessingBaseNode>(m_colourImage.GetNode(0));
    if (!video)
        return nullptr;
    video->m_outputNeeded = 1;
    return video->GetOutputTexture();
}

void SegmentedSmoothPostProcessingNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteOnLayerImage(*this, &ctx, renderManager);
}

void SegmentedSmoothPostProcessingNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = m_builtinShader.Get();
    // Leaves the image as it is. A value of exactly 0.1 counts as active because the test is
    // strictly less.
    if (!m_shader || !HasActiveFlag() || !inOut || !inOut->m_texture ||
        m_active.m_currentValue < SegmentedSmoothDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!cache)
        return;
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    const float sharpness = m_sharpness.m_currentValue;
    // Squaring drops the sign and widens the range: the default 10 gives 100, and so does -10.
    shader.SetFloatParam("EDGETHRESHOLD", sharpness * sharpness);

    D3D11::Texture* const input = inOut->m_texture.Get();
    D3D11::Texture* const guide = FindGuide();
    // The layer image changes slots. With a guide, the guide takes COLOURINPUTTEXTURE and the
    // layer moves to DIFFERENCETEXTURE0; without one, the layer fills the first slot and the
    // second is cleared of any earlier texture.
    SegmentedSmoothDetail::SetTexture(shader, "COLOURINPUTTEXTURE", guide ? guide : input);
    SegmentedSmoothDetail::SetTexture(shader, "DIFFERENCETEXTURE0", guide ? input : nullptr);

    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // Same size and format as the input, since the result takes over its place in the chain. If no
    // target can be leased, inOut stays unchanged.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (result)
    {
        D3D11::ShaderTechnique* const technique =
            shader.GetTechniqueByName(guide ? kGuidedTechnique : kUnguidedTechnique);
        // A replacement effect without the technique: transparent black, not
        // a reused target's earlier image.
        if (!technique || !GlowPasses::DrawInto(shader, ctx, m_fullScreenTriangle.Get(), technique, result))
            result->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ReplaceChainImage(*cache, inOut, result);
    }
    // Reached with or without a leased target, so the effect does not keep pointing at textures
    // that a later pass may render into.
    SegmentedSmoothDetail::SetTexture(shader, "COLOURINPUTTEXTURE", nullptr);
    SegmentedSmoothDetail::SetTexture(shader, "DIFFERENCETEXTURE0", nullptr);
}

} // namespace Halvenmark::Fwd
