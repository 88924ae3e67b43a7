/*
 * Selects up to two source textures from the linked texture modifiers and puts a blended texture
 * into texture slots. SubmitRenderJobs makes the selection at the context's base time and passes
 * it to the virtual BlendTextures. ApplyToResource selects nothing itself: it hands on whatever
 * m_blendedTexture holds at that moment.
 */
#include "Resource/TextureBlenderNode.h"

#include <initializer_list>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::HalvenmarkResource {

TextureBlenderNode::TextureBlenderNode()
{
    m_texturesInput.AddAllowedNodeType(Scenegraph::TextureResourceModifierNode::m_nodeTypeId);
    m_projectionMatrix.SetIdentity();
}

int32_t TextureBlenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{&m_texturesInput, &m_projectionCameraInput})
        Scenegraph::AppendBounded(out, capacity, count, input);
    // The base class writes behind the inputs listed above, so this node's own two come first and
    // the sum covers both.
    return count + BaseResourceModifierNode::GetInputs(out + count, capacity - count);
}

int32_t TextureBlenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* envelope : std::initializer_list<Core::Envelope*>{&m_brightness, &m_contrast})
        Scenegraph::AppendBounded(out, capacity, count, envelope);
    return count;
}

TextureBlenderNode::Sources TextureBlenderNode::ChooseSources(float baseTime) const
{
    D3D11::Texture* last = nullptr;
    D3D11::Texture* secondLast = nullptr;
    float lastBrightness = 1.0f, secondLastBrightness = 1.0f, lastBlend = 0.0f;
    int32_t counted = 0;
    for (int32_t i = 0; i < m_texturesInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_texturesInput.GetNode(i);
        if (!node || !node->IsAKindOf(Scenegraph::TextureResourceModifierNode::m_nodeTypeId))
            continue;
        auto* source = dynamic_cast<Scenegraph::TextureResourceModifierNode*>(node);
        // Written as !(x > kMinBlend) so that a NaN blend weight is left out too.
        if (!source || !source->m_exposedTexture.m_defaultTexture || !source->HasActiveFlag() ||
            !Scenegraph::IsInWindowAt(*source, baseTime) || !(source->m_blend.m_currentValue > kMinBlend))
            continue;
        // Shifts the pair along by one, so after the loop it holds the last two sources that
        // passed. With passing blends 0.3, 0.5 and 0.8, the second becomes A, the third becomes B
        // and the blend is 0.8; A's own 0.5 is not used.
        secondLast = last;
        secondLastBrightness = lastBrightness;
        last = source->m_exposedTexture.m_defaultTexture;
        lastBlend = source->m_blend.m_currentValue;
        lastBrightness = source->m_brightness.m_currentValue;
        ++counted;
    }
    Sources sources;
    if (counted < 2)
    {
        // With one source, B stays null and blend keeps its default 1.0; with none, A is null as
        // well and both brightnesses are 1.0.
        sources.textureA = last;
        sources.brightnessA = sources.brightnessB = lastBrightness;
        return sources;
    }
    sources.textureA = secondLast;
    sources.brightnessA = secondLastBrightness;
    sources.textureB = last;
    sources.brightnessB = lastBrightness;
    sources.blend = lastBlend;
    return sources;
}

void TextureBlenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    if (!HasActiveFlag())
        return;
    BlendTextures(ctx, ChooseSources(ctx.m_baseTime));
}

void TextureBlenderNode::BlendTextures(Scenegraph::RenderContext&, const Sources&)
{
}

void TextureBlenderNode::ApplyToResource(Scenegraph::ExposedResource* resource, Scenegraph::RenderContext& ctx)
{
    // The static_cast below relies on this type check.
    if (!resource || resource->GetResourceType() != Scenegraph::ExposedResource::Texture)
        return;
    ResetExposedResources(ctx);
    ApplyExposedResources(ctx);
    // Without a blended texture the slot keeps what the two calls above left in it.
    if (m_blendedTexture)
        static_cast<Scenegraph::ExposedTexture*>(resource)->m_currentTexture = m_blendedTexture;
}

} // namespace Halvenmark::HalvenmarkResource
