/*
 * Puts a node's own texture or shader into a resource slot handed to it. Each override first turns
 * away null and slots of another type, which its static cast relies on; the base version does
 * nothing.
 */
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"

#include <initializer_list>

#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

void BaseResourceModifierNode::ApplyToResource(ExposedResource*, RenderContext&)
{
}

TextureResourceModifierNode::TextureResourceModifierNode()
{
    m_exposedTexture.m_name = "Texture";
}

int32_t TextureResourceModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    // The loop variable converts each pointer to the base type, so AppendBounded deduces
    // Core::Envelope without an explicit argument.
    for (Core::Envelope* envelope : {&m_blend, &m_brightness, &m_contrast})
        AppendBounded(out, capacity, count, envelope);
    return count;
}

int32_t TextureResourceModifierNode::GetExposedResources(ExposedResource** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<ExposedResource>(out, capacity, count, &m_exposedTexture);
    return count;
}

void TextureResourceModifierNode::ApplyToResource(ExposedResource* resource, RenderContext& ctx)
{
    if (!resource || resource->GetResourceType() != ExposedResource::Texture)
        return;
    // Its own texture first goes back to its default.
    ResetExposedResources(ctx);
    // Must sit between the reset and the read below, which passes on whatever texture is current
    // by then.
    ApplyExposedResources(ctx);
    // Without a texture, the slot keeps the one it has.
    if (m_exposedTexture.m_currentTexture)
        static_cast<ExposedTexture*>(resource)->m_currentTexture = m_exposedTexture.m_currentTexture;
}

void ShaderResourceModifierNode::ApplyToResource(ExposedResource* resource, RenderContext&)
{
    if (!resource || resource->GetResourceType() != ExposedResource::ShaderResource)
        return;
    static_cast<ExposedShader*>(resource)->SetValue(m_shader);
}

} // namespace Halvenmark::Scenegraph
