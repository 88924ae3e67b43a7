/*
 * Draws an image into a 2D velocity field with a full quad, using the blend state picked by the
 * node's mode. During job submission the linked video nodes are told that their output is needed;
 * later the affect call picks the effect, resolves the image, sets the parameters and draws over
 * the existing velocities. The image comes from a live link, else from the document's texture,
 * else from a clear placeholder. The effect pointer may be borrowed from the document, while the
 * built-in effect and the placeholder are held by reference.
 */
#include "Fwd/Fields/FieldImageAffectorNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldImageEmitterNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldImageAffectorShader;
extern const size_t kFieldImageAffectorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kImageAffectorBlendTable = 0;
constexpr int32_t kImageAffectorLastBlendMode = 11;

// The texture a linked node gives the affector, by its kind; a flow node
// gives its flow or nothing, never its colour image as velocities.
D3D11::Texture* ImageAffectorSourceTexture(Core::BaseNode* node)
{
    // The first matching kind decides. A flow node returns here even when its flow texture is
    // null, so it never reaches the video test below.
    if (auto* flow = AsKind<VideoOpticalFlowNode>(node))
        return flow->m_flowTexture;
    if (auto* video = AsKind<VideoProcessingBaseNode>(node))
        return video->GetOutputTexture();
    if (auto* target = AsKind<RenderToTextureNode>(node))
        return target->GetOutputTexture();
    if (auto* field = AsKind<FieldNode>(node))
        return field->GetOutputTexture();
    if (auto* plane = AsKind<ImagePlaneNode>(node))
        return plane->GetImageTexture();
    return nullptr;
}
} // namespace

FieldImageAffectorNode::FieldImageAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldImageAffectorShader,
                                                           EmbeddedEffectBlob::kFieldImageAffectorShaderSize))
    , m_noImageTexture(FieldNoImageTexture())
{
}

FieldImageAffectorNode::~FieldImageAffectorNode()
{
    // The active pointer holds no reference, so it is cleared if it names the built-in effect
    // about to be released; a document's effect is left alone. The unbind comes before the
    // release, while the effect is still held.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
    m_noImageTexture.Reset();
}

int32_t FieldImageAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
    // The base class writes behind this node's own input: with a capacity of 8 and one entry
    // written, it gets 7 slots starting at out + 1.
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldImageAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    return count;
}

void FieldImageAffectorNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    for (int32_t i = 0; i < m_imageInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_imageInput.GetNode(i);
        if (!node || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        // Each live video link is flagged, although the resolve step later uses a single texture,
        // because which link wins is not decided here.
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            video->m_outputNeeded = 1;
    }
}

D3D11::Texture* FieldImageAffectorNode::ResolveImage(const RenderContext& ctx) const
{
    D3D11::Texture* image = nullptr;
    // The loop has no early exit, so a later link replaces an earlier one, but only if it yields a
    // texture. With links A (texture), B (live, no texture) and C (outside its window), the result
    // is A's texture.
    for (int32_t i = 0; i < m_imageInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_imageInput.GetNode(i);
        if (!node || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        if (D3D11::Texture* texture = ImageAffectorSourceTexture(node))
            image = texture;
    }
    return image;
}

void FieldImageAffectorNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    D3D11::Texture* image = ResolveImage(ctx);
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetFloat(*shader, "CURRENTTIME", ctx.m_time);
    // An image is bound even when no link gives one: the document's texture first, then the clear
    // texel.
    if (!image)
        image = m_fallbackTexture ? m_fallbackTexture : m_noImageTexture.Get();
    SetTexture(*shader, "IMAGETEXTURE", image);
    SetInt(*shader, "USEASBUMPMAP", m_useAsBumpMap);
    SetInt(*shader, "IMAGEBLENDMODE", m_blendMode);
    shader->SetMatrixParam("IMAGETRANSFORM", FieldImageTransform(*this));
    // The clamp keeps the table index within 0 to 11: a mode of 14 takes entry 11 and -1 takes
    // entry 0. Without a render manager the effect keeps the blend state it had.
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kImageAffectorBlendTable, std::clamp(m_blendMode, 0, kImageAffectorLastBlendMode)));
}

void FieldImageAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease&,
                                      D3D11::RenderTargetLease& velocity, bool)
{
    if (!velocity)
        return;
    // The built-in effect is taken only when the document has set none, and it then stays active
    // for later frames.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // Selecting the technique comes last in the test, so the effect is not touched when the quad
    // is missing.
    if (!m_activeShader || !m_quadGeometry || !SelectTechnique(*m_activeShader, "Affect2D"))
        return;
    SetShaderParameters(ctx);
    // The velocity field is blended in place: no new target is taken.
    (void)DrawFieldQuad(ctx, m_quadGeometry.Get(), m_activeShader, velocity, velocity->m_desc.width,
                        velocity->m_desc.height);
    // The effect is shared and the image belongs to another node or the document, so the binding
    // is dropped whether or not the draw worked.
    SetTexture(*m_activeShader, "IMAGETEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
