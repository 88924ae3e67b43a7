/*
 * Blends one or two source textures into a borrowed render target and offers the result to child
 * nodes as their lightmap. BlendTextures returns the previous target, borrows a new one, draws a
 * full-screen triangle and then updates the projection matrix. RenderChildren later reads the
 * blended texture, so the target stays borrowed until the next blend or the destructor.
 */
#include "Fwd/Modifiers/TextureBlenderNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ShaderSemanticParam.h"
#include "Fwd/SharedSlot.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kTextureBlenderShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// Nodes of this type share one shader and one geometry through these pointers; each node takes
// them on its first blend with a device and drops them in its destructor.
BaseShader* g_sharedShader = nullptr;
BaseGeometry* g_sharedGeometry = nullptr;

} // namespace

TextureBlenderNode::TextureBlenderNode() = default;

TextureBlenderNode::~TextureBlenderNode()
{
    GiveBackTarget();
    DropSharedComputeEffect(m_shader, g_sharedShader);
    DropShared(m_geometry, g_sharedGeometry);
}

void TextureBlenderNode::TakeSharedObjects()
{
    // Without a device the members stay null and the next blend tries again. Each member is tested
    // separately, so one that failed is retried without taking the other twice.
    if (!D3D11::GpuDevice())
        return;
    if (!m_shader)
        m_shader = TakeSharedComputeEffect(g_sharedShader, kShaderName, EmbeddedEffectText::kTextureBlenderShaderSource,
                                           nullptr);
    if (!m_geometry)
        m_geometry = TakeShared(g_sharedGeometry, [] { return CreateFullScreenTriangleGeometry(); });
}

void TextureBlenderNode::GiveBackTarget()
{
    if (m_renderTarget && D3D11::g_renderDevice && D3D11::g_renderDevice->m_renderTargetCache)
        D3D11::g_renderDevice->m_renderTargetCache->UnlockRenderTarget(m_renderTarget);
    // Both pointers are cleared even when the device or its cache has gone. The blended texture
    // belongs to the target, so it must not outlast the loan.
    m_renderTarget = nullptr;
    m_blendedTexture = nullptr;
}

void TextureBlenderNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                        Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    D3D11::Texture* const outer = ctx.m_lightmapTexture;
    if (HasActiveFlag())
    {
        // After a failed blend this is null, so the children get no lightmap rather than the outer
        // one.
        if (m_textureBlenderApplyType == kDiffuseLightmap)
            ctx.m_lightmapTexture = m_blendedTexture;
        else if (m_textureBlenderApplyType == kDiffuseProjectedLightmap)
            ctx.m_lightmapTexture = nullptr;
    }
    HalvenmarkResource::TextureBlenderNode::RenderChildren(parent, ctx, rm);
    // Restoring the outer lightmap keeps this node's choice from reaching nodes drawn after its
    // children.
    ctx.m_lightmapTexture = outer;
}

void TextureBlenderNode::BlendTextures(Scenegraph::RenderContext& sceneCtx, const Sources& sources)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Returning the old target first means the node holds at most one, and every early exit below
    // leaves no stale blended texture.
    GiveBackTarget();
    TakeSharedObjects();
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!sources.textureA || !m_shader || !m_geometry || !device || !device->m_renderTargetCache)
        return;
    // The result takes the size of texture A, whatever the size of B.
    const uint32_t width = sources.textureA->m_desc.width;
    const uint32_t height = sources.textureA->m_desc.height;
    m_renderTarget = device->m_renderTargetCache->GetRenderTarget(width, height,
                                                                 Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!m_renderTarget)
        return;
    D3D11::RenderTarget* const targets[1] = {m_renderTarget};
    if (!device->m_renderTargetStack.Push(targets, 1, nullptr, false))
    {
        (void)device->m_renderTargetStack.Pop();
        GiveBackTarget();
        return;
    }
    BaseShader& shader = *m_shader;
    // The shader is shared, so the technique and the parameters are set again for each draw.
    // Without a texture B the copy technique is used.
    shader.SetTechnique(shader.GetTechniqueByName(sources.textureB ? "TextureBlender" : "TextureCopy"));
    SetBySemantic(shader, "BLENDTEXTURE0", sources.textureA);
    SetBySemantic(shader, "BLENDTEXTURE1", sources.textureB);
    SetBySemantic(shader, "BLENDAMOUNT", sources.blend);
    SetBySemantic(shader, "BRIGHTNESS0", sources.brightnessA);
    SetBySemantic(shader, "BRIGHTNESS1", sources.brightnessB);
    SetBySemantic(shader, "BRIGHTNESS", m_brightness.m_currentValue);
    const bool drawn = m_geometry->Draw(ctx, &shader);
    (void)device->m_renderTargetStack.Pop();
    // A failed draw hides the image from the children, but the target remains borrowed until the
    // next GiveBackTarget.
    m_blendedTexture = drawn ? m_renderTarget->m_texture.Get() : nullptr;
    UpdateProjection(*sources.textureA);
}

// Each early return leaves the previous projection matrix in place. The height test also guards
// the division for the aspect ratio.
void TextureBlenderNode::UpdateProjection(const D3D11::Texture& textureA)
{
    if (m_projectionCameraInput.GetNumNodes() < 1 || textureA.m_desc.height == 0)
        return;
    Core::BaseNode* first = m_projectionCameraInput.GetNode(0);
    auto* camera = first && first->IsAKindOf(Scenegraph::kCameraPrime)
                       ? dynamic_cast<Scenegraph::BaseCameraNode*>(first)
                       : nullptr;
    if (!camera)
        return;
    // This changes the camera itself, and must come before its projection is read below: a 1920 by
    // 1080 texture gives an aspect of about 1.78.
    camera->BuildProjection(float(textureA.m_desc.width) / float(textureA.m_desc.height));
    // Clip space to texture space: y points down, both from 0 to 1.
    Core::Matrix bias;
    bias.SetScaling(0.5f, -0.5f, 1.0f);
    // The offsets sit in the translation row, so they are multiplied by w and survive the
    // perspective divide: x from -1 to 1 becomes 0 to 1, and y from 1 to -1 becomes 0 to 1.
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    m_projectionMatrix = camera->m_view * camera->m_projection * bias;
}

} // namespace Halvenmark::Fwd
