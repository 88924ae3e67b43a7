#include "Fwd/GlobalIllumination/LineRenderNode.h"

#include <algorithm>
#include <cstdint>

#include "Core/System/NodeInput.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/LineGeometryNode.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLineRendererShader;
extern const size_t kLineRendererShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace LineRenderDetail {

// Keys under which the effect and the quad are shared through RenderServices, so several line
// renderers use the same objects. A parameter written by one node is therefore still there when
// the next one draws, which is why every parameter is set again before use.
constexpr const char* kEffectKey = "LineRenderNode/effect";
constexpr const char* kQuadKey = "LineRenderNode/quad";
constexpr uint32_t kLineListTopology = 2;

bool IsLive(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && node.IsActiveNow(ctx);
}

} // namespace LineRenderDetail

// The node clears m_node in its destructor, so a job that outlives its node does nothing here.
void LineReflectionRaytraceRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RaytraceLineReflections(ctx, renderManager);
}

// Builds the parts that work without a device first: the streamless geometry, which has no vertex
// buffers because the vertex shader fetches lines from structured buffers, and the job, which
// holds a plain pointer back to this node.
LineRenderNode::LineRenderNode()
    : m_lineGeometry(CreateStreamlessGeometry(LineRenderDetail::kLineListTopology)),
      m_renderJob(Core::MakeRefAdopted(new LineReflectionRaytraceRenderJob(this)))
{
    m_lineSourceInput.AddAllowedNodeType(PhotonVisualiserNode::m_nodeTypeId);
    // Lines nodes are geometry made of nothing but line lists.
    m_objectsInput.AddAllowedNodeType(LineGeometryNode::m_nodeTypeId);
    // Without a device or services the quad and the noise textures stay empty. The missing quad
    // makes SubmitRenderJobs stop before it queues anything, so such a node can be loaded and
    // inspected but never submits a draw.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_noiseTextures.emplace();
    m_quadGeometry = services->Shared<BaseGeometry>(LineRenderDetail::kQuadKey,
                                                        [] { return CreateQuadGeometry(false, false, false); });
}

LineRenderNode::~LineRenderNode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    m_renderElement = nullptr;
    // m_shader may point at the effect that m_defaultShader holds, so it is cleared before that
    // reference is given up.
    m_shader = nullptr;
    m_defaultShader.Reset();
    m_quadGeometry.Reset();
    m_noiseTextures.reset();
}

// The node's own inputs come first and the base class's follow. The base gets the rest of the
// array and the remaining capacity, so its entries land behind those already written.
int32_t LineRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_objectsInput), static_cast<Core::NodeInput*>(&m_lineSourceInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

// Here the order is the reverse of GetInputs: the base class's envelopes lead, and this node's are
// appended from the count the base returned.
int32_t LineRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_alpha, &m_brightness, &m_visible, &m_sortBias, &m_depthBias,
                                           &m_thickness, &m_falloffPower, &m_smokeScale, &m_smokeAlpha,
                                           &m_reflectionBrightness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The flags are ranked: thickness first, then smoke, then per-sample. Thin lines ignore the other
// two, and smoke wins over per-sample, so thick, smoky, multisampled object lines get
// "RenderThickLinesIndexedSmoke". The names must match the techniques in the effect, since the
// draw loops skip a source whose technique is not found.
const char* LineRenderNode::TechniqueFor(bool thick, bool smoke, bool perSample, bool indexed)
{
    if (!thick)
        return indexed ? "RenderLinesIndexed" : "RenderLines";
    if (smoke)
        return indexed ? "RenderThickLinesIndexedSmoke" : "RenderThickLinesSmoke";
    if (perSample)
        return indexed ? "RenderThickLinesIndexedMSAA" : "RenderThickLinesMSAA";
    return indexed ? "RenderThickLinesIndexed" : "RenderThickLines";
}

// Out-of-range values go to the nearest end: -3 becomes 0 and 40 becomes 11.
int32_t LineRenderNode::BlendStateIndex(int32_t blendMode)
{
    // A project may hold any number; the table has twelve entries.
    return std::clamp(blendMode, 0, kLastBlendState);
}

// The kind is checked before the cast, so a connection of another type yields null instead of a
// wrongly typed pointer. An inactive visualiser also yields null, so callers need only one test.
PhotonVisualiserNode* LineRenderNode::LineSource(int32_t index, const RenderContext& ctx) const
{
    Scenegraph::BaseNode* node = static_cast<Scenegraph::BaseNode*>(m_lineSourceInput.GetNode(index));
    if (!node || !node->IsAKindOf(PhotonVisualiserNode::m_nodeTypeId) || !LineRenderDetail::IsLive(*node, ctx))
        return nullptr;
    return static_cast<PhotonVisualiserNode*>(node);
}

int32_t LineRenderNode::ActiveLineSources(const RenderContext& ctx) const
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_lineSourceInput.GetNumNodes(); ++i)
        count += LineSource(i, ctx) ? 1 : 0;
    return count;
}

// A failed load leaves m_defaultShader empty, and the next submit tries again; once loaded, the
// call costs one test.
void LineRenderNode::EnsureDefaultShader()
{
    if (m_defaultShader)
        return;
    m_defaultShader = RenderServices::CurrentBuiltInEffect(LineRenderDetail::kEffectKey,
                                                           EmbeddedEffectBlob::kLineRendererShader,
                                                           EmbeddedEffectBlob::kLineRendererShaderSize);
}

void LineRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    // Last frame's element is dropped before any early return, so a hidden or inactive node never
    // keeps a pointer to an element from an earlier frame.
    m_renderElement = nullptr;
    if (!manager || !LineRenderDetail::IsLive(*this, ctx))
        return;
    // An effect already set in m_shader is kept; the built-in one only fills the gap.
    if (!m_shader)
    {
        EnsureDefaultShader();
        m_shader = m_defaultShader.Get();
    }
    PlaceNodeInContext(ctx, *this);
    // Sources count only when active, objects by connection alone, because their geometry is
    // resolved at draw time. Three inactive visualisers and no objects give 0 and nothing is
    // queued; one connected object is enough to queue the element.
    const int32_t sources = ActiveLineSources(ctx);
    if (!m_shader || !m_quadGeometry || !IsVisible(m_visible.m_currentValue) ||
        sources + m_objectsInput.GetNumNodes() <= 0)
        return;
    // The element takes its surface from the context, so textures left there by earlier work are
    // cleared and the colour is set before the element is added.
    HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    surface.m_textures[0].m_texture = nullptr;
    surface.m_textures[1].m_texture = nullptr;
    const float b = m_brightness.m_currentValue, a = m_alpha.m_currentValue;
    // Brightness scales red, green and blue, while alpha scales only the fourth component: colour
    // (1, 0.5, 0, 1) with brightness 2 and alpha 0.25 gives (2, 1, 0, 0.25).
    surface.m_colour = Core::Vector4(m_colour.x * b, m_colour.y * b, m_colour.z * b, m_colour.w * a);
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_quadGeometry.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = m_sortBias.m_currentValue;
    element->m_callback = &LineRenderNode::DrawLinesCallback;
    element->m_callbackData = this;
    // The quad's extent says nothing about where the lines are, so a frustum test on it could drop
    // lines that are in view.
    element->m_frustumTest = 0;
    element->m_transparent = 1;
    m_renderElement = element;
    if (m_reflections)
        if (RenderPass* pass = manager->FindRenderPass(kReflectionPassId))
            pass->AddPostJob(m_renderJob.Get());
}

// The data pointer is the node itself, set as m_callbackData at submit.
bool LineRenderNode::DrawLinesCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                                       BaseShader*)
{
    if (data)
        static_cast<LineRenderNode*>(data)->DrawLines(ctx);
    // Everything is drawn here; the element's own draw of the quad is
    // skipped.
    return false;
}

void LineRenderNode::SetLineParameters()
{
    if (!m_shader)
        return;
    m_shader->SetFloatParam("LINETHICKNESS", m_thickness.m_currentValue);
    // Only the depth bias is scaled on the way in: a setting of 5 reaches the shader as 0.005. The
    // other values go in unchanged.
    m_shader->SetFloatParam("RENDERDEPTHBIAS", m_depthBias.m_currentValue * kDepthBiasScale);
    m_shader->SetFloatParam("FALLOFFPOWER", m_falloffPower.m_currentValue);
    m_shader->SetFloatParam("SMOKESCALE", m_smokeScale.m_currentValue);
    m_shader->SetFloatParam("SMOKEALPHA", m_smokeAlpha.m_currentValue);
    m_shader->SetFloatParam("REFLECTIONBRIGHTNESS", m_reflectionBrightness.m_currentValue);
}

void LineRenderNode::DrawPerView(RenderContext& ctx, uint32_t lines)
{
    // The one geometry object serves every source, so its counts are rewritten for each call. A
    // line has two vertices: 150 lines make 300 vertices.
    m_lineGeometry->m_topology = LineRenderDetail::kLineListTopology;
    m_lineGeometry->m_primitiveCount = lines;
    m_lineGeometry->m_vertexCount = lines * 2;
    const CameraViewSet& views = ctx.m_viewSet;
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    // With no view set, the lines are drawn once with the matrices and viewport already in place,
    // and a horizontal offset of 0.
    if (views.m_viewCount <= 0 || !device)
    {
        m_shader->SetFloatParam("MVOFFSET", 0.0f);
        m_lineGeometry->Draw(ctx, m_shader);
        ++m_lastDrawCount;
        return;
    }
    const Core::Matrix savedView = ctx.m_view;
    // The view arrays hold kMaxViews entries, so a larger count is cut to that.
    const int32_t count = std::min(views.m_viewCount, CameraViewSet::kMaxViews);
    for (int32_t i = 0; i < count; ++i)
    {
        const ViewRect& rect = views.m_viewports[i];
        // Every view starts from the saved matrix. Multiplying ctx.m_view in place would make the
        // second view carry the first one's transform as well.
        ctx.m_view = savedView * views.m_views[i];
        ctx.m_projection = views.m_projections[i];
        ctx.UpdateViewProjection();
        ctx.m_currentView = i;
        const Platform::Gpu::Viewport viewport{rect.m_x,     rect.m_y,        rect.m_width,
                                               rect.m_height, rect.m_minDepth, rect.m_maxDepth};
        device->RSSetViewports(1, &viewport);
        ctx.UpdateWorldMatrices();
        // The view's left edge in the target: two views of 960 pixels side by side would pass 0
        // and then 960.
        m_shader->SetFloatParam("MVOFFSET", rect.m_x);
        m_lineGeometry->Draw(ctx, m_shader);
        ++m_lastDrawCount;
    }
    // The view goes back at once because the next source's call reads it as its base. The
    // projection and the combined matrices are left to the end of DrawLines.
    ctx.m_view = savedView;
}

bool LineRenderNode::BeginSoftDepth(RenderContext& ctx, int32_t viewCount, bool& perSample)
{
    perSample = false;
    // The effect keeps its values between draws, so the fade is switched off first; each early
    // return below then leaves it off.
    m_shader->SetUIntParam("USESOFTZ", 0u);
    RenderManager* manager = ctx.m_renderManager;
    RenderServices* services = ctx.Services();
    // Thick lines of a single view fade against the scene's depth; with
    // several views the hardware depth test stands in.
    if (!m_thickLines || viewCount > 0 || !manager || manager->m_renderLayers.GetCount() == 0 || !services)
        return false;
    RenderLayer* layer = manager->m_renderLayers[0];
    D3D11::DepthStencil* depth = layer ? layer->GetDepthTarget(ctx) : nullptr;
    D3D11::Texture* texture = depth ? depth->m_texture.Get() : nullptr;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* colour = stack.GetDepth() > 0 ? stack.GetRenderTarget(0) : nullptr;
    // Without a colour target of its own to draw into, the depth could not
    // be read while drawing: no fade. The fade reads the depth as a
    // multisampled texture, which a single-sampled depth is not: read
    // through its plain view every sample would come back 0 and fade the
    // whole line away, so such a layer keeps the hardware depth test.
    if (!texture || !colour || !texture->m_multisampleView)
        return false;
    m_shader->SetParam("DEPTHBUFFERMS", texture->m_multisampleView.Get());
    m_shader->SetUIntParam("USESOFTZ", 1u);
    // Decides between the plain and the MSAA techniques: a depth texture with 4 samples selects
    // the per-sample one, unless smoke is on.
    perSample = texture->m_desc.sampleDesc.count > 1;
    // The colour target alone: the depth is read, so nothing may test or
    // write it.
    D3D11::RenderTarget* targets[] = {colour};
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    // Covers the whole colour target, since the stack has just been given a new entry.
    stack.SetViewport(Platform::Gpu::Viewport{0.0f, 0.0f, float(colour->m_desc.width), float(colour->m_desc.height),
                                              0.0f, 1.0f});
    stack.Apply();
    return true;
}

void LineRenderNode::DrawLines(RenderContext& ctx)
{
    m_lastDrawCount = 0;
    if (!m_shader || !m_lineGeometry)
        return;
    // Object lines replace the world matrix and multiple views replace the view and projection, so
    // all three are saved before the first change.
    const Core::Matrix savedWorld = ctx.m_worldMatrix, savedView = ctx.m_view, savedProjection = ctx.m_projection;
    SetLineParameters();
    RenderManager* manager = ctx.m_renderManager;
    if (manager)
    {
        m_shader->SetUIntParam("LINEARSPACELIGHTING", manager->m_linearSpaceLighting ? 1u : 0u);
        m_shader->SetParamByName("CurrentBlendState", manager->GetBlendState(1, BlendStateIndex(m_blendMode)));
    }
    // The colour the element would carry, so that a draw outside the
    // element shades the same.
    const float b = m_brightness.m_currentValue, a = m_alpha.m_currentValue;
    m_shader->SetParam("MATERIALCOLOUR",
                       Core::Vector4(m_colour.x * b, m_colour.y * b, m_colour.z * b, m_colour.w * a));

    const CameraViewSet& views = ctx.m_viewSet;
    float width = 0.0f, height = 0.0f;
    if (views.m_viewCount > 0)
    {
        width = views.m_viewports[0].m_width;
        height = views.m_viewports[0].m_height;
    }
    else if (Platform::Gpu::DeviceContext* device = D3D11::GpuContext())
    {
        // Starts at zero, so with no viewport bound both sizes stay 0 and INVMVSIZE becomes 0
        // rather than a division by zero.
        Platform::Gpu::Viewport viewport{};
        uint32_t viewportCount = 1;
        device->RSGetViewports(&viewportCount, &viewport);
        width = viewport.width;
        height = viewport.height;
    }
    // The size of one pixel as a fraction of the view: 1920 by 1080 gives about 0.00052 and
    // 0.00093. With several views, the first one's size serves them all.
    m_shader->SetParam("INVMVSIZE", Core::Vector2(width > 0.0f ? 1.0f / width : 0.0f,
                                                  height > 0.0f ? 1.0f / height : 0.0f));
    bool perSample = false;
    // This has to come before the techniques are chosen, because it fills perSample. The result is
    // kept so that the pop below happens only for a push made here; otherwise it would remove the
    // caller's target.
    const bool pushed = BeginSoftDepth(ctx, views.m_viewCount, perSample);
    if (m_noiseTextures)
        m_noiseTextures->Bind(*m_shader);

    const bool thick = m_thickLines != 0, smoke = m_smokeEnabled != 0;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        ObjectGeometryDesc description;
        // An object that yields no geometry, or lacks positions or indices, is skipped without
        // stopping the rest.
        if (!m_objectsInput.ResolveGeometry(description, ctx, true, i))
            continue;
        D3D11::StructuredBuffer* positions = description.m_buffers[ObjectGeometryDesc::kPositionSlot];
        D3D11::StructuredBuffer* lineIndices = description.m_buffers[ObjectGeometryDesc::kIndexSlot];
        if (!positions || !lineIndices)
            continue;
        D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName(TechniqueFor(thick, smoke, perSample, true));
        if (!technique)
            continue;
        m_shader->SetStructuredBufferParam("POSITIONBUFFER", positions);
        m_shader->SetStructuredBufferParam("LINEINDEXBUFFER", lineIndices);
        ctx.m_worldMatrix = description.m_worldMatrix;
        ctx.UpdateWorldMatrices();
        m_shader->SetTechnique(technique);
        // One element of the index buffer stands for one line, so its element count is the number
        // of lines.
        DrawPerView(ctx, lineIndices->m_elementCount);
    }

    // Photon lines are world space: they are drawn under the node's own
    // matrix whatever the object lines left in the context.
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    for (int32_t i = 0; i < m_lineSourceInput.GetNumNodes(); ++i)
    {
        PhotonVisualiserNode* source = LineSource(i, ctx);
        if (!source || !source->m_photonLineBuffer.Get())
            continue;
        D3D11::ShaderTechnique* technique =
            m_shader->GetTechniqueByName(TechniqueFor(thick, smoke, perSample, false));
        if (!technique)
            continue;
        m_shader->SetTechnique(technique);
        m_shader->SetStructuredBufferParam("LINEBUFFER", source->m_photonLineBuffer.Get());
        // Draws one line for each photon and bounce slot the visualiser provides: 1,000 photons
        // with 4 bounces make 4,000 lines, or 8,000 vertices per view.
        DrawPerView(ctx, source->m_maxNumPhotons * source->m_maxNumBounces);
    }

    // Pop alone changes only the stack; Apply then binds the earlier targets to the device again.
    if (pushed)
        if (RenderServices* services = ctx.Services(); services && services->TargetStack().Pop())
            services->TargetStack().Apply();
    ctx.m_worldMatrix = savedWorld;
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    // The combined matrices are derived from the three just restored, so they are rebuilt last;
    // otherwise later elements would use the final source's transforms.
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
}

bool LineRenderNode::BindReflectionParameters(RenderManager& manager, RenderLayer& layer)
{
    const D3D11::RenderTarget* colour = layer.m_colourTarget.Get();
    // All tests come before the first write, so a layer that cannot take reflections leaves the
    // effect untouched.
    if (!m_shader || !layer.m_lightingMsaaBuffer || !colour)
        return false;
    // This node's own reflection brightness, whichever line renderer last
    // wrote the shared effect.
    SetLineParameters();
    BaseShader& shader = *m_shader;
    shader.SetParam("MATERIALPARAMETERSBUFFER", manager.m_materialBuffer.Get());
    shader.SetUIntParam("AFFECTINGOBJECTMASK", 0xFFFFFFFFu);
    shader.SetFloatParam("BRIGHTNESS", m_brightness.m_currentValue);
    shader.SetUIntParam("RENDERTARGETWIDTH", colour->m_desc.width);
    shader.SetUIntParam("RENDERTARGETHEIGHT", colour->m_desc.height);
    shader.SetUIntParam("DOWNSAMPLESCALE", 1u);
    shader.SetUIntParam("MAXREFLECTEDLINES", kMaxReflectedLines);
    return true;
}

void LineRenderNode::PreprocessLines(RenderContext& ctx, D3D11::StructuredBuffer& lines,
                                     D3D11::StructuredBuffer& kept, D3D11::RawBuffer& count)
{
    BaseShader& shader = *m_shader;
    // The append counter survives from an earlier use of a pooled buffer; without the reset, new
    // lines would be added after old ones and the copied count would be too high.
    kept.ResetCounter();
    shader.SetStructuredBufferParam("LINEBUFFER", &lines);
    shader.SetWritable("RWLINEBUFFER", &kept);
    // Without the pass the list stays empty and nothing is reflected.
    (void)shader.DispatchTechnique(ctx, "PreprocessLines", lines.m_elementCount);
    // Direct3D 11 does not allow a buffer to be bound for writing and reading at once, and the
    // trace reads this list next as LINEBUFFER. The cast picks the structured-buffer overload for
    // the null.
    shader.SetWritable("RWLINEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    kept.CopyCountTo(&count);
}

bool LineRenderNode::TraceLineReflections(RenderContext& ctx, RenderLayer& layer, D3D11::StructuredBuffer& lines,
                                          D3D11::RawBuffer& count)
{
    BaseShader& shader = *m_shader;
    shader.SetStructuredBufferParam("LINEBUFFER", &lines);
    shader.SetParam("LINECOUNTBUFFER", &count);
    const bool traced = m_reflectionTiles.Run(ctx, layer, shader, {"TraceReflectionRays"});
    // Both inputs are unbound whether or not anything was traced, so the effect does not hold on
    // to buffers that are only leased for this source.
    shader.SetStructuredBufferParam("LINEBUFFER", nullptr);
    shader.SetParam("LINECOUNTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
    return traced;
}

void LineRenderNode::ReflectLineSource(RenderContext& ctx, RenderLayer& layer, D3D11::StructuredBuffer& lines)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || lines.m_elementCount == 0)
        return;
    // Sized for the worst case in which every line is kept, with the source's own element size so
    // that lines can be copied over unchanged.
    D3D11::StructuredBufferLease kept =
        cache->LeaseStructuredBuffer(lines.m_elementCount, lines.m_elementSize, true, false);
    D3D11::RawBufferLease count = cache->LeaseRawBuffer(kLineCountBytes);
    if (!kept || !count)
        return;
    // The filter must run first: it fills both the list and the count that the trace reads.
    PreprocessLines(ctx, lines, *kept, *count);
    if (TraceLineReflections(ctx, layer, *kept, *count))
        ++m_lastReflectedSources;
}

void LineRenderNode::RaytraceLineReflections(RenderContext& ctx, RenderManager* renderManager)
{
    // Reset before the checks, so a run that stops early reports 0 and not the previous frame's
    // number.
    m_lastReflectedSources = 0;
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    if (!layer || !m_shader->GetTechniqueByName("TraceReflectionRays") ||
        !BindReflectionParameters(*renderManager, *layer))
        return;
    // The colour the element carries reaches MATERIALCOLOUR at the
    // dispatches; the context's own comes back afterwards.
    const Core::Vector4 savedColour = ctx.m_surface.m_colour;
    // Same product as at submit, worked out again because this job runs outside the element and
    // the context may hold another node's colour by then.
    const float b = m_brightness.m_currentValue, a = m_alpha.m_currentValue;
    ctx.m_surface.m_colour = Core::Vector4(m_colour.x * b, m_colour.y * b, m_colour.z * b, m_colour.w * a);
    {
        DeferredOutputSteps::GpuLabel label("TraceReflectionRays");
        // Each source is filtered and traced by itself, so the limit of 100 reflected lines is
        // passed afresh for each one, and a source without a buffer does not hold up the others.
        for (int32_t i = 0; i < m_lineSourceInput.GetNumNodes(); ++i)
        {
            PhotonVisualiserNode* source = LineSource(i, ctx);
            if (source && source->m_photonLineBuffer.Get())
                ReflectLineSource(ctx, *layer, *source->m_photonLineBuffer.Get());
        }
    }
    ctx.m_surface.m_colour = savedColour;
}

} // namespace Halvenmark::Fwd
