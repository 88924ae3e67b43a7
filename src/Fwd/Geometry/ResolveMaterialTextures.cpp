#include "Fwd/Geometry/ResolveMaterialTextures.h"

#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Resource/MaterialParameters.h"

namespace Halvenmark::Fwd {

namespace {

// An image node's first connected texture, else its own image.
template <typename ImageNode>
D3D11::Texture* ImageTexture(ImageNode& node)
{
    D3D11::Texture* texture = node.m_imageInput.GetFirstTexture();
    return texture ? texture : node.m_defaultTexture;
}

bool Provide(D3D11::Texture* texture, D3D11::Texture*& out)
{
    if (!texture)
        return false;
    out = texture;
    return true;
}

} // namespace

bool TextureFromNode(Core::BaseNode* node, D3D11::Texture*& out)
{
    if (!node)
        return false;
    if (node->IsAKindOf(RenderToTextureNode::m_nodeTypeId))
    {
        // Other kinds share the render-to-texture code and have no target
        // to sample.
        auto* target = dynamic_cast<RenderToTextureNode*>(node);
        return target && Provide(target->GetOutputTexture(), out);
    }
    if (auto* field = AsKind<FieldNode>(node))
        return Provide(field->GetOutputTexture(), out);
    if (auto* plane = AsKind<ImagePlaneNode>(node))
        return Provide(ImageTexture(*plane), out);
    if (auto* image = AsKind<Image2DNode>(node))
        return Provide(ImageTexture(*image), out);
    if (auto* video = AsKind<VideoProcessingBaseNode>(node))
    {
        video->m_outputNeeded = 1;
        if (!video->GetOutputTexture())
            return false;
        video->GenerateOutputMips();
        return Provide(video->GetOutputTexture(), out);
    }
    if (auto* ramp = AsKind<ColourRampNode>(node))
        return Provide(ramp->m_rampTexture.Get(), out);
    return false;
}

bool MaterialSlotTextureFromNode(Core::BaseNode* node, D3D11::Texture*& out)
{
    // A generator renders only when someone reads it, and a material slot
    // samples the video output as it is, without a mip chain.
    if (auto* generator = AsKind<BaseGeneratorNode>(node))
    {
        generator->m_requested = true;
        return Provide(generator->GetOutputTexture(), out);
    }
    if (auto* video = AsKind<VideoProcessingBaseNode>(node))
    {
        video->m_outputNeeded = 1;
        return Provide(video->GetOutputTexture(), out);
    }
    return TextureFromNode(node, out);
}

void ResolveMaterialTextures(const void*, HalvenmarkResource::MaterialParameters& block)
{
    for (int32_t slot = 0; slot < HalvenmarkResource::MaterialParameters::kTextureSlotCount; ++slot)
    {
        const Scenegraph::NodeInput& input = block.m_textureInputs[slot];
        // Every link is visited (so each source is told it is needed); the
        // last one that provides a texture wins.
        D3D11::Texture* texture = nullptr;
        for (int32_t i = 0; i < input.GetNumNodes(); ++i)
            MaterialSlotTextureFromNode(input.GetNode(i), texture);
        // Null brings back the block's own texture.
        block.SetTexture(slot, texture);
    }
}

} // namespace Halvenmark::Fwd
