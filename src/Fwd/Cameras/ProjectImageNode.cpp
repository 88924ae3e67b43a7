/*
 * Projects an image onto the finished scene by drawing one quad into the first layer's colour
 * target. SubmitRenderJobs attaches a job to the projection pass, and the job calls Draw, which
 * picks the image, puts the node's placement, colour and UV values into the context and gives the
 * effect the layer's depth and world positions. Submitting has to come first, because
 * CurrentShader loads the effect and quad there and Draw only reads them. Two BaseShader helpers
 * for setting parameters by semantic are defined here too.
 */
#include "Fwd/Cameras/ProjectImageNode.h"

#include <algorithm>

#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ShaderSemanticParam.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kProjectImageShaderSource[];
}

namespace Halvenmark::Fwd {

// ---- Shader helpers other families use too ---------------------------------------

void BaseShader::SetTextureParam(std::string_view semantic, D3D11::Texture* const* texture)
{
    // A null address and an address holding null both clear the parameter. An effect without the
    // semantic is left as it is.
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(texture ? *texture : static_cast<D3D11::Texture*>(nullptr));
}

void BaseShader::SetMatrixBySemantic(std::string_view semantic, const Core::Matrix& matrix)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(matrix);
}

namespace {

constexpr int32_t kElementBlendTable = 1;

} // namespace

void ProjectImageRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->Draw(ctx, renderManager);
}

ProjectImageNode::ProjectImageNode()
{
    m_renderJob = Core::Ref<ProjectImageRenderJob>(new ProjectImageRenderJob(this), Core::AdoptRef);
}

ProjectImageNode::~ProjectImageNode()
{
    // A job still queued this frame must not reach a node that is gone.
    m_renderJob->m_node = nullptr;
    m_renderJob.Reset();
    m_sharedShader.Reset();
    m_quad.Reset();
}

int32_t ProjectImageNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_videoNode);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ProjectImageNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    // The list order is the order in which callers receive these envelopes, after those of the
    // base class.
    for (Scenegraph::Envelope* envelope : {&m_alpha, &m_uvOffsetX, &m_uvOffsetY, &m_uvScaleX, &m_uvScaleY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* ProjectImageNode::CurrentShader()
{
    // Without a device nothing is loaded, and a later call tries again.
    if (D3D11::GpuDevice())
    {
        RenderServices* services = RenderServices::Current();
        if (!m_sharedShader)
            m_sharedShader = services->SharedEffect("ProjectImageNode/sharedProjectionShader", kShaderName,
                                                    EmbeddedEffectText::kProjectImageShaderSource, nullptr);
        if (!m_quad)
            m_quad = services->Shared<BaseGeometry>("ProjectImageNode/sharedProjectionQuad",
                                                    [] { return CreateQuadGeometry(true, true, true); });
    }
    // A shader set from outside is kept; the shared effect only fills an empty member.
    if (!m_activeShader)
        m_activeShader = m_sharedShader.Get();
    return m_activeShader;
}

D3D11::Texture* ProjectImageNode::CurrentImage(RenderContext& ctx) const
{
    // The node's own image is used when nothing is connected and also when the connected node
    // yields no texture.
    D3D11::Texture* connected = m_videoNode.GetTexture(ctx, nullptr, nullptr);
    return connected ? connected : m_imageTexture;
}

int32_t ProjectImageNode::BlendStateNumber() const
{
    // The states run from 0 to 11; a number from the document outside
    // them would pick no state.
    return std::clamp(m_blendFunction, 0, kLastBlendState);
}

const char* ProjectImageNode::TechniqueFor(const RenderLayer& layer)
{
    // Draw gives up if the effect lacks the chosen name. SetLayerParameters tests the same target,
    // so the technique and the bound texture agree.
    return layer.m_worldPositionTarget ? "ProjectImageWorld" : "ProjectImage";
}

void ProjectImageNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager || !CurrentShader())
        return;
    // A node reached twice in one frame still projects once.
    RenderPass* pass = renderManager->FindRenderPass(kProjectionPass);
    // When the manager has no such pass, nothing is queued and the image is not projected this
    // frame.
    if (pass && m_renderJob->m_usageRefCount == 0)
        pass->AddPostJob(m_renderJob.Get());
}

void ProjectImageNode::FillSurface(RenderContext& ctx, D3D11::Texture* image) const
{
    HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    // The envelope scales only the alpha: a colour alpha of 0.5 with an envelope value of 0.5
    // gives 0.25.
    surface.m_colour = Core::Vector4(m_colour[0], m_colour[1], m_colour[2], m_colour[3] * m_alpha.m_currentValue);
    surface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture = image;
    // The image is given directly, so the slot's input is cleared, and the diffuse slot is emptied
    // so that no texture from an earlier surface is carried into this draw.
    surface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_sourceInput = nullptr;
    surface.m_textures[HalvenmarkResource::SurfaceProperties::kDiffuseSlot].m_texture = nullptr;
    surface.m_uvScale = Core::Vector2(m_uvScaleX.m_currentValue, m_uvScaleY.m_currentValue);
    surface.m_uvOffset = Core::Vector2(m_uvOffsetX.m_currentValue, m_uvOffsetY.m_currentValue);
}

void ProjectImageNode::SetLayerParameters(BaseShader& shader, RenderContext& ctx, RenderManager& renderManager,
                                          RenderLayer& layer) const
{
    SetBySemantic(shader, "FLIPIMAGE", m_flipImage);
    SetBySemantic(shader, "WRAPMODEU", m_wrapModeU);
    SetBySemantic(shader, "WRAPMODEV", m_wrapModeV);
    SetBySemantic(shader, "UVCROPENABLED", m_uvCropEnabled);
    D3D11::Texture* depth = layer.GetDepthTexture(ctx);
    const bool multisampled = depth && depth->m_desc.sampleDesc.count > 1;
    Platform::Gpu::ShaderResourceView* view = nullptr;
    // A multisampled depth texture that has no multisample view falls back to its plain one.
    if (depth)
        view = multisampled && depth->m_multisampleView ? depth->m_multisampleView.Get() : depth->m_textureView.Get();
    // At most one of the two depth parameters gets a view and the other is cleared, as the effect
    // is shared and may hold a view from an earlier draw. Four samples give view, null, 1; one
    // sample gives null, view, 0; no depth gives null, null, 0.
    SetBySemantic(shader, "DEPTHBUFFERMS", multisampled ? view : nullptr);
    SetBySemantic(shader, "PROJECTIMAGEDEPTHBUFFER", multisampled ? nullptr : view);
    SetBySemantic(shader, "PROJECTIMAGEDEPTHISMS", int32_t(multisampled ? 1 : 0));
    D3D11::Texture* positions = layer.m_worldPositionTarget ? layer.m_worldPositionTarget->m_texture.Get() : nullptr;
    shader.SetTextureParam("WORLDSPACEPOSITIONBUFFER", &positions);
    // This parameter is looked up by its name, not by a semantic.
    if (D3D11::ShaderParam* blend = shader.GetParamByName("CurrentBlendState"))
        blend->Set(renderManager.GetBlendState(kElementBlendTable, BlendStateNumber()));
}

void ProjectImageNode::Draw(RenderContext& ctx, RenderManager* renderManager)
{
    // Reads the members instead of calling CurrentShader, so nothing is loaded in the middle of
    // rendering.
    BaseShader* shader = m_activeShader ? m_activeShader : m_sharedShader.Get();
    D3D11::Texture* image = shader ? CurrentImage(ctx) : nullptr;
    RenderServices* services = ctx.Services();
    if (!image || !m_quad || !renderManager || !services)
        return;
    PlaceNodeInContext(ctx, *this);
    FillSurface(ctx, image);
    // Only the first layer receives the projection; without one the method ends before anything is
    // bound.
    if (renderManager->m_renderLayers.GetCount() == 0 || !renderManager->m_renderLayers[0])
        return;
    RenderLayer& layer = *renderManager->m_renderLayers[0];
    SetLayerParameters(*shader, ctx, *renderManager, layer);
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName(TechniqueFor(layer));
    D3D11::RenderTarget* colour = layer.GetColourTarget();
    if (!technique || !colour)
        return;
    D3D11::RenderDevice& device = services->Device();
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* const targets[1] = {colour};
    // No depth buffer is bound, because the effect reads the layer's depth as a texture in this
    // same draw and Direct3D does not allow a resource to be written and sampled at once.
    if (!stack.Push(targets, 1, nullptr, false))
        return;
    // The effect reads the viewport's size from the device's record, which
    // pushing a target leaves as it was.
    const Platform::Gpu::Viewport outer = device.m_viewport;
    // Covers the whole colour target, whatever viewport was set before.
    device.SetViewport(0, 0, colour->m_desc.width, colour->m_desc.height);
    shader->SetTechnique(technique);
    m_quad->Draw(ctx, shader);
    device.m_viewport = outer;
    (void)stack.Pop();
}

} // namespace Halvenmark::Fwd
