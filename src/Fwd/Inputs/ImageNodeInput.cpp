/*
 * Resolves the nodes linked to an image input into textures. GetTexture and GetLinkTexture take
 * the links active at the scene time and hand each to SourceTexture, which applies the rule of the
 * node's kind and may supply a UV transform. GetFirstTexture works without a context, so it checks
 * only the enabled flag and follows image planes and 2D images through their inputs itself. The
 * secondary, source and video lookups read other textures, such as flow and velocity, from the
 * same links. UpdateConnectedNodes and GenerateSourceMips act on the linked producers and return
 * nothing.
 */
#include "Fwd/Inputs/ImageNodeInput.h"

#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// Accepts null, so callers can pass a link's node unchecked; the order of the tests keeps the null
// from being dereferenced.
bool IsActiveAt(const Core::BaseNode* node, const Scenegraph::RenderContext& ctx)
{
    return node && node->m_enabled && Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime);
}

// Image planes and 2D images ask their own inputs, which may lead back to
// them; a chain deeper than this gives no texture. Main thread only.
constexpr int32_t kMaxImageChainDepth = 32;
// Counts one nested image lookup for as long as it lives, so each return path gives its step back.
// The count is shared by all inputs, because a loop can run through several of them. Callers test
// TooDeep before making a step: with 32 alive the next lookup gives null, which ends a loop such
// as plane to image to plane.
struct ImageChainStep
{
    ImageChainStep() { ++Depth(); }
    ~ImageChainStep() { --Depth(); }
    ImageChainStep(const ImageChainStep&) = delete;
    ImageChainStep& operator=(const ImageChainStep&) = delete;
    static bool TooDeep() { return Depth() >= kMaxImageChainDepth; }

private:
    // How many steps deep the chain being followed now is.
    static int32_t& Depth()
    {
        static int32_t depth = 0;
        return depth;
    }
};

// The texture of one active source by the rules of its kind; the UV
// transform and flag change only for kinds that place their image.
D3D11::Texture* SourceTexture(Core::BaseNode* node, Scenegraph::RenderContext& ctx, Core::Matrix& uv, bool& placed)
{
    if (auto* video = AsKind<VideoProcessingBaseNode>(node))
        return video->GetOutputTexture();
    if (auto* target = AsKind<RenderToTextureNode>(node))
        return target->GetOutputTexture();
    if (auto* field = AsKind<FieldNode>(node))
    {
        // Tested before the transform is touched, so a field without output leaves uv and the flag
        // as the caller set them.
        if (!field->GetOutputTexture())
            return nullptr;
        uv = field->m_worldMatrix;
        placed = true;
        return field->GetOutputTexture();
    }
    if (auto* plane = AsKind<ImagePlaneNode>(node))
    {
        if (ImageChainStep::TooDeep())
            return nullptr;
        const ImageChainStep step;
        D3D11::Texture* texture = plane->GetImageTexture(ctx);
        uv = plane->m_worldMatrix;
        placed = true;
        return texture;
    }
    if (auto* image = AsKind<Image2DNode>(node))
    {
        if (ImageChainStep::TooDeep())
            return nullptr;
        const ImageChainStep step;
        D3D11::Texture* texture = image->GetImageTexture(ctx);
        const float p00 = ctx.m_projection.m[0][0];
        const float p11 = ctx.m_projection.m[1][1];
        Core::Matrix scale;
        // Undoes the projection's x and y scale: entries of 2 and 4 give factors of 0.5 and 0.25.
        // A zero entry gives a factor of 1 instead of a division by zero.
        scale.SetScaling(p00 != 0.0f ? 1.0f / p00 : 1.0f, p11 != 0.0f ? 1.0f / p11 : 1.0f, 1.0f);
        uv = ctx.m_inverseView * image->m_worldMatrix * scale;
        placed = true;
        return texture;
    }
    if (auto* generator = AsKind<BaseGeneratorNode>(node))
        return generator->GetOutputTexture();
    if (auto* ramp = AsKind<ColourRampNode>(node))
    {
        // The ramp is brought up to date before its texture is read, so asking for the texture can
        // change the ramp node. FindFirstTexture keeps the same order.
        ramp->UpdateRampTextures();
        return ramp->m_rampTexture.Get();
    }
    if (auto* imageRamp = AsKind<ColourTextureRampNode>(node))
        return imageRamp->m_colourImage;
    return nullptr;
}

void WriteOutputs(Core::Matrix* uvTransform, bool* hasTransform, const Core::Matrix& uv, bool placed)
{
    if (uvTransform)
        *uvTransform = uv;
    if (hasTransform)
        *hasTransform = placed;
}

} // namespace

ImageNodeInput::ImageNodeInput(const char* name, int32_t connectionLimit) : Scenegraph::NodeInput(name, connectionLimit)
{
    // These are the eight kinds that SourceTexture and FindFirstTexture have branches for. A kind
    // added here needs a branch in both, or its links give no texture.
    for (uint32_t prime : {ColourRampNode::m_nodeTypeId, ColourTextureRampNode::m_nodeTypeId,
                           ImagePlaneNode::m_nodeTypeId, VideoProcessingBaseNode::m_nodeTypeId,
                           RenderToTextureNode::m_nodeTypeId, FieldNode::m_nodeTypeId,
                           BaseGeneratorNode::m_nodeTypeId, Image2DNode::m_nodeTypeId})
        AddAllowedNodeType(prime);
}

// Flags the directly linked video and generator nodes as wanted; it does not look behind image
// planes or 2D images. Only the enabled flag counts, so a node outside its time window is flagged
// too.
void ImageNodeInput::UpdateConnectedNodes()
{
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        Core::BaseNode* node = GetNode(i);
        if (!node || !node->m_enabled)
            continue;
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            video->m_outputNeeded = 1;
        else if (auto* generator = AsKind<BaseGeneratorNode>(node))
            generator->m_requested = true;
    }
}

void ImageNodeInput::GenerateSourceMips()
{
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        Core::BaseNode* node = GetNode(i);
        if (!node || !node->m_enabled)
            continue;
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            video->GenerateOutputMips();
    }
}

D3D11::Texture* ImageNodeInput::GetFirstTexture() const
{
    return FindFirstTexture(0);
}

D3D11::Texture* ImageNodeInput::FindFirstTexture(int32_t depth) const
{
    // The depth is passed along as an argument, apart from ImageChainStep's count. In a loop the
    // deepest call returns null, and the plane or image that made it falls back to its default
    // texture.
    if (depth >= kMaxFirstTextureDepth)
        return nullptr;
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        Core::BaseNode* node = GetNode(i);
        if (!node || !node->m_enabled)
            continue;
        // Videos, fields and generators without a texture let the search go on to the next link.
        // The other kinds end it with whatever they have, even null.
        if (auto* video = AsKind<VideoProcessingBaseNode>(node))
        {
            if (D3D11::Texture* texture = video->GetOutputTexture())
                return texture;
        }
        else if (auto* target = AsKind<RenderToTextureNode>(node))
        {
            return target->GetOutputTexture();
        }
        else if (auto* field = AsKind<FieldNode>(node))
        {
            if (field->GetOutputTexture())
                return field->GetOutputTexture();
        }
        else if (auto* plane = AsKind<ImagePlaneNode>(node))
        {
            D3D11::Texture* texture = plane->m_imageInput.FindFirstTexture(depth + 1);
            return texture ? texture : plane->m_defaultTexture;
        }
        else if (auto* image = AsKind<Image2DNode>(node))
        {
            D3D11::Texture* texture = image->m_imageInput.FindFirstTexture(depth + 1);
            return texture ? texture : image->m_defaultTexture;
        }
        else if (auto* generator = AsKind<BaseGeneratorNode>(node))
        {
            if (D3D11::Texture* texture = generator->GetOutputTexture())
                return texture;
        }
        else if (auto* ramp = AsKind<ColourRampNode>(node))
        {
            ramp->UpdateRampTextures();
            return ramp->m_rampTexture.Get();
        }
        else if (auto* imageRamp = AsKind<ColourTextureRampNode>(node))
        {
            return imageRamp->m_colourImage;
        }
    }
    return nullptr;
}

D3D11::Texture* ImageNodeInput::GetTexture(Scenegraph::RenderContext& ctx, Core::Matrix* uvTransform,
                                          bool* hasTransform) const
{
    D3D11::Texture* result = nullptr;
    Core::Matrix uv;
    bool placed = false;
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        uv.SetIdentity();
        placed = false;
        Core::BaseNode* node = GetNode(i);
        if (!IsActiveAt(node, ctx))
            continue;
        // A later link replaces an earlier one, but only with a real texture: if the first link
        // gives one and the second gives null, the first one's is returned.
        if (D3D11::Texture* texture = SourceTexture(node, ctx, uv, placed))
            result = texture;
    }
    WriteOutputs(uvTransform, hasTransform, uv, placed);
    return result;
}

D3D11::Texture* ImageNodeInput::GetLinkTexture(int32_t index, Scenegraph::RenderContext& ctx,
                                              Core::Matrix* uvTransform, bool* hasTransform) const
{
    Core::BaseNode* node = GetNode(index);
    // An inactive link returns before the outputs are written, so the caller's transform and flag
    // keep the values they had.
    if (!IsActiveAt(node, ctx))
        return nullptr;
    Core::Matrix uv;
    bool placed = false;
    D3D11::Texture* texture = SourceTexture(node, ctx, uv, placed);
    WriteOutputs(uvTransform, hasTransform, uv, placed);
    return texture;
}

D3D11::Texture* ImageNodeInput::GetSecondaryTexture(Scenegraph::RenderContext& ctx) const
{
    D3D11::Texture* result = nullptr;
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        result = nullptr;
        Core::BaseNode* node = GetNode(i);
        if (!IsActiveAt(node, ctx))
            continue;
        if (auto* flow = AsKind<VideoOpticalFlowNode>(node))
            result = flow->m_flowTexture;
        else if (auto* mask = AsKind<VideoRefineMaskSegmentationNode>(node))
            result = mask->m_secondaryTexture;
        else if (auto* target = AsKind<RenderToTextureNode>(node))
            result = target->GetSecondaryTexture();
        else if (auto* field = AsKind<FieldNode>(node))
            result = field->GetVelocityTexture2D();
    }
    return result;
}

D3D11::Texture* ImageNodeInput::GetSourceTexture(Scenegraph::RenderContext& ctx,
                                                 const Core::BaseNode* requester) const
{
    D3D11::Texture* result = nullptr;
    for (int32_t i = 0; i < GetNumNodes(); ++i)
    {
        Core::BaseNode* node = GetNode(i);
        // The requester is passed over when it is among its own sources. The skip comes before the
        // reset below, so it does not discard what an earlier link gave.
        if (node == requester || !IsActiveAt(node, ctx))
            continue;
        // The last active source decides, also when it offers nothing.
        result = nullptr;
        if (auto* field = AsKind<FieldNode>(node))
            result = field->GetVelocityTexture2D();
        else if (auto* flow = AsKind<FlowFieldNode>(node))
            result = flow->GetVelocityTexture2D();
        else if (auto* opticalFlow = AsKind<VideoOpticalFlowNode>(node))
            result = opticalFlow->m_flowTexture;
        else if (auto* target = AsKind<RenderToTextureNode>(node))
            result = target->GetSecondaryTexture();
    }
    return result;
}

D3D11::Texture* ImageNodeInput::GetVideoSourceTexture(int32_t index, Scenegraph::RenderContext& ctx) const
{
    Core::BaseNode* node = GetNode(index);
    if (!IsActiveAt(node, ctx))
        return nullptr;
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    // A node that is not a video, or a video that reports no output, gives null, so the second
    // texture is read only while HasOutput holds.
    return video && video->HasOutput() ? video->m_secondOutputTexture : nullptr;
}

} // namespace Halvenmark::Fwd
