/*
 * Picks a lightmap texture for the frame and puts it into the render context while the node's
 * children draw. SubmitRenderJobs makes the choice and RenderChildren reads it, so the jobs must
 * be submitted before the children render. The choice is held as a plain pointer, to the linked
 * node's output or to the texture this node owns, and is made afresh on each submit.
 */
#include "Fwd/Cameras/ApplyBakedLightmapNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/BakedLightmapAnimation.h"

namespace Halvenmark::Fwd {

ApplyBakedLightmapNode::ApplyBakedLightmapNode() = default;

ApplyBakedLightmapNode::~ApplyBakedLightmapNode()
{
    m_animationTexture.Reset();
}

int32_t ApplyBakedLightmapNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own input comes first and the base's follow in the room that is left.
    // m_auxiliaryInput is not listed.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightmapTextureInput);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t ApplyBakedLightmapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_brightness);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_contrast);
    return count;
}

D3D11::Texture* ApplyBakedLightmapNode::LinkedTexture() const
{
    if (m_lightmapTextureInput.GetNumNodes() < 1)
        return nullptr;
    auto* target = AsKind<RenderToTextureNode>(m_lightmapTextureInput.GetNode(0));
    return target ? target->GetOutputTexture() : nullptr;
}

Core::Matrix ApplyBakedLightmapNode::ProjectionOf(const Core::Matrix& frameTransform)
{
    // Points multiply from the left as rows, so the frame's transform applies first. The
    // clip-space corner (-1, 1) then lands on (0, 0) and (1, -1) on (1, 1).
    const Core::Matrix toTexture(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                                 0.0f, 1.0f);
    return frameTransform * toTexture;
}

D3D11::Texture* ApplyBakedLightmapNode::DecodeAnimationFrame(float time)
{
    HalvenmarkResource::BakedLightmapAnimation& animation = *m_lightmapAnimation;
    D3D11::Texture* texture = m_animationTexture.Get();
    // An animation of another size cannot reuse the texture, so it is dropped here and made again
    // below.
    if (texture && (texture->m_desc.width != animation.m_width || texture->m_desc.height != animation.m_height))
    {
        m_animationTexture.Reset();
        texture = nullptr;
    }
    // A frame without texels has nothing to show, and a texture cannot be
    // made empty.
    if (animation.m_width == 0 || animation.m_height == 0 || !D3D11::GpuDevice())
        return nullptr;
    if (!texture)
    {
        Core::Ref<D3D11::Texture> made(new D3D11::Texture(), Core::AdoptRef);
        if (!made->Create(animation.m_width, animation.m_height, 1, Platform::Gpu::Format::R8_Unorm, true, nullptr,
                          0))
            return nullptr;
        m_animationTexture = made;
        texture = made.Get();
    }
    D3D11::TextureMapping mapping;
    // The row pitch goes along because mapped rows may be longer than the texture is wide. If the
    // lock fails, the texture is still returned, with the transform of the last decoded frame.
    if (texture->Lock(0, mapping))
    {
        Core::Matrix frameTransform;
        animation.DecodeFrame(time, static_cast<uint8_t*>(mapping.data), &frameTransform, mapping.rowPitch);
        texture->Unlock(0);
        m_lightmapTransform = ProjectionOf(frameTransform);
    }
    return texture;
}

void ApplyBakedLightmapNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    // Cleared first, so that a frame without any source does not show the previous frame's
    // lightmap.
    m_lightmapTexture = nullptr;
    // A linked render-to-texture node wins over the animation even when it has no output: the
    // lightmap is then null and nothing is decoded. A first link of another kind falls through to
    // the animation.
    if (m_lightmapTextureInput.GetNumNodes() > 0 &&
        m_lightmapTextureInput.GetNode(0) &&
        m_lightmapTextureInput.GetNode(0)->IsAKindOf(RenderToTextureNode::m_nodeTypeId))
    {
        m_lightmapTexture = LinkedTexture();
        return;
    }
    if (m_lightmapAnimation)
        m_lightmapTexture = DecodeAnimationFrame(ctx.m_time);
}

void ApplyBakedLightmapNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                            Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // The outer lightmap is put back after the children, so that nodes drawn later do not inherit
    // this one and nested nodes work.
    D3D11::Texture* const outer = ctx.m_lightmapTexture;
    // An inactive node, or an apply type other than these two, lets the children keep the outer
    // lightmap. The projected type hides it from them instead.
    if (HasActiveFlag())
    {
        if (m_applyType == kDiffuseLightmap)
            ctx.m_lightmapTexture = m_lightmapTexture;
        else if (m_applyType == kDiffuseProjectedLightmap)
            ctx.m_lightmapTexture = nullptr;
    }
    Scenegraph::BaseNode::RenderChildren(parent, ctx, rm);
    ctx.m_lightmapTexture = outer;
}

} // namespace Halvenmark::Fwd
