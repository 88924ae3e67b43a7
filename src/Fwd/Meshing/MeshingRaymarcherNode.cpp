/*
 * Draws the surface of a distance graph by marching rays in full-screen passes. SubmitRenderJobs
 * rebuilds the generated shader, queues the preparation and release jobs, and adds an opaque and a
 * transparent render element. The preparation evaluates the graph over a grid and renders a
 * reduced-size pre-ray target. The elements later call DrawCallback, which leads to
 * RayMarchMeshing, where the pass id picks the technique and the pre-ray target is read. That
 * target and the compiled shader are the state shared between the job and the draws.
 */
#include "Fwd/Meshing/MeshingRaymarcherNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingRaymarcherShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace MeshingRaymarcherShader {

const char* SourceText()
{
    return EmbeddedEffectText::kMeshingRaymarcherShaderSource;
}

D3D11::SharedRef<BaseShader> TakeShared()
{
    return TakeSharedTemplateEffect("MeshingRaymarcherShader/template", kEffectName, SourceText());
}

} // namespace MeshingRaymarcherShader

// Named: the engine sources compile in batches.
namespace MeshingRaymarcherDetail {

// The passes in which a hidden ray marcher draws nothing.
bool IsHiddenPass(int32_t passId)
{
    // The list includes -5 and 1, the two passes RayMarchMeshing has techniques for. In a pass not
    // listed, a hidden node still reaches that function, which binds parameters but draws nothing.
    return passId == -5 || passId == 0 || passId == 1 || passId == -6 || passId == 3;
}

} // namespace MeshingRaymarcherDetail

void MeshingRaymarcherPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    // The destructor clears m_node, so a job that outlives its node does nothing.
    if (m_node)
        m_node->EvaluatePreRay(ctx);
}

void MeshingRaymarcherPostRender::Execute(RenderContext&, RenderManager*)
{
    if (m_node)
        m_node->ReleaseChildrenGPUData();
}

MeshingRaymarcherNode::MeshingRaymarcherNode()
    : m_preRender(new MeshingRaymarcherPreRender(this), Core::AdoptRef)
    , m_postRender(new MeshingRaymarcherPostRender(this), Core::AdoptRef)
    , m_sharedTemplate(MeshingRaymarcherShader::TakeShared())
{
    // The kind of the linked node does not matter, since only its world matrix is read, in
    // ComputeGridTransform.
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
}

MeshingRaymarcherNode::~MeshingRaymarcherNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // This comparison needs m_defaultShader still set, so it stands before the resets. A shader
    // other than the fallback is left in place.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_preRayTarget.Reset();
    m_previousDistance.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

int32_t MeshingRaymarcherNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingRaymarcherNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_previousFrameFeedback, &m_visible, &m_alpha, &m_minimumDistanceThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The material appends last and is asked only while there is room, so it never receives an
    // empty range.
    if (count < capacity)
        count += m_material.GetEnvelopes(out + count, capacity - count);
    return count;
}

void MeshingRaymarcherNode::ResetState()
{
    // Neither target is needed to resume: EvaluatePreRay leases a new pre-ray target, and the
    // march binds null for a missing previous volume.
    m_previousDistance.Reset();
    m_preRayTarget.Reset();
}

Core::Matrix MeshingRaymarcherNode::ComputeGridTransform(const Core::Matrix& base, uint32_t width, uint32_t height,
                                                         uint32_t depth, uint32_t scaleDivisor)
{
    // Sizes are raised to at least 1 so that the divisions below stay finite for an empty grid.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u)), d = float(std::max(depth, 1u));
    Core::Matrix enlarge;
    Core::MatrixScaling(enlarge, 1.0f + 2.0f / w, 1.0f + 2.0f / h, 1.0f + 2.0f / d);
    // Together with the scale this adds a margin of one cell on both sides: for a width of 4, 0
    // maps to -0.25 and 1 maps to 1 * 1.5 - 0.25 = 1.25.
    enlarge.m[3][0] = -1.0f / w;
    enlarge.m[3][1] = -1.0f / h;
    enlarge.m[3][2] = -1.0f / d;
    const float divide = 1.0f / float(std::max(scaleDivisor, 1u));
    Core::Matrix shrink;
    Core::MatrixScaling(shrink, divide, divide, divide);
    Core::Matrix centre;
    // Maps 0..1 to -1..1, the local box that AddElement also uses. With the margin from above and
    // a divisor of 1, a width of 4 ends up spanning -1.5 to 1.5.
    Core::MatrixScaling(centre, 2.0f, 2.0f, 2.0f);
    centre.m[3][0] = -1.0f;
    centre.m[3][1] = -1.0f;
    centre.m[3][2] = -1.0f;
    // Translations sit in row 3, so points are row vectors and the leftmost matrix applies first.
    // Shrinking therefore happens before centring, toward the low corner: leaving the margin
    // aside, a divisor of 2 takes 0..1 to 0..0.5 and then to -1..0.
    return enlarge * shrink * centre * base;
}

Core::Matrix MeshingRaymarcherNode::ComputeGridTransform() const
{
    auto* self = const_cast<MeshingRaymarcherNode*>(this);
    // Only the first link counts. If it is null or not a Scenegraph::BaseNode, the cast gives null
    // and the node's own matrix places the grid.
    const Scenegraph::BaseNode* box = self->m_boundingBoxInput.GetNumNodes() > 0
                                          ? dynamic_cast<Scenegraph::BaseNode*>(self->m_boundingBoxInput.GetNode(0))
                                          : nullptr;
    return ComputeGridTransform(box ? box->m_worldMatrix : m_worldMatrix, m_gridWidth, m_gridHeight, m_gridDepth,
                                m_gridScaleDivisor);
}

// ---- Frame submission -------------------------------------------------------

void MeshingRaymarcherNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager || !RebuildGraphShader(ctx, false, true))
        return;
    BaseShader* compiled = m_generatedShader.GetCompiledShader();
    // The jobs are queued once, but the surface and elements below are added at each traversal
    // that gets this far.
    if (m_preRender->m_usageRefCount == 0)
        QueueJobs(*manager);
    // The surface is written into the context, so it must be filled before AddElement hands that
    // context to the manager.
    FillSurface(ctx);
    AddElement(ctx, *manager, compiled);
    // Advanced only after both elements are added, so they share one object index and the next
    // object gets a different one.
    ++ctx.m_objectIndex;
}

void MeshingRaymarcherNode::QueueJobs(RenderManager& manager)
{
    // The list of middle jobs is empty because the drawing is done by the render elements.
    QueueRootJobsByPass(manager, kGBufferPass, kMainPass, m_preRender.Get(), {}, nullptr, m_postRender.Get());
}

void MeshingRaymarcherNode::FillSurface(RenderContext& ctx) const
{
    // The material fills the whole surface first and the colour then overrides its own. Alpha is a
    // product: a surface alpha of 0.8 with an envelope value of 0.5 gives 0.4.
    m_material.FillSurfaceProperties(ctx.m_surface, ctx, true);
    ctx.m_surface.m_colour = Core::Vector4(m_surfaceColour[0], m_surfaceColour[1], m_surfaceColour[2],
                                           m_surfaceColour[3] * m_alpha.m_currentValue);
}

void MeshingRaymarcherNode::AddElement(RenderContext& ctx, RenderManager& manager, BaseShader* compiled)
{
    // The G-buffer march is an opaque element; the shell of the main pass
    // needs one of its own, since only transparent elements reach that pass.
    const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Core::BoundingBox world;
    Core::TransformBoundingBox(world, unit, m_worldMatrix);
    const float local[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const float bounds[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
    for (const bool shell : {false, true})
    {
        EffectRenderElement* element = manager.AddEffectRenderElement(ctx, nullptr, compiled);
        // If the second element cannot be added, the opaque one from the first round remains and
        // only the shell is lost.
        if (!element)
            return;
        element->m_node = this;
        // The callback is static, so m_callbackData carries the node to it as an untyped pointer,
        // and DrawCallback casts it back to exactly this type.
        element->m_callback = &MeshingRaymarcherNode::DrawCallback;
        element->m_callbackData = this;
        std::copy(local, local + 6, element->m_localBounds);
        std::copy(bounds, bounds + 6, element->m_worldBounds);
        // The march covers the whole screen: the box is no bound of what it
        // draws.
        element->m_frustumTest = 0;
        element->m_transparent = shell ? 1 : 0;
        if (shell && compiled)
            (void)element->AddPassTechnique(kMainPass, compiled->GetTechniqueByName("RayMarchAlpha"));
    }
}

// ---- The pre-pass -----------------------------------------------------------

BaseShader* MeshingRaymarcherNode::ResolveCompiledShader()
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    return m_shader ? m_generatedShader.GetCompiledShader() : nullptr;
}

void MeshingRaymarcherNode::BindMarchParameters(BaseShader& shader) const
{
    // Only the inverses use the raised sizes; the shader receives the real dimensions. A width of
    // 0 gives GRIDWIDTH 0 and an inverse of 1.
    const float w = float(std::max(m_gridWidth, 1u)), h = float(std::max(m_gridHeight, 1u)),
                d = float(std::max(m_gridDepth, 1u));
    SetInt(shader, "OCTREELEVELOFFSETFROMLEAF", 0);
    SetInt(shader, "GRIDWIDTH", int32_t(m_gridWidth));
    SetInt(shader, "GRIDHEIGHT", int32_t(m_gridHeight));
    SetInt(shader, "GRIDDEPTH", int32_t(m_gridDepth));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(m_gridWidth), float(m_gridHeight), float(m_gridDepth)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
    SetFloat(shader, "PREVIOUSFRAMEFEEDBACK", m_previousFrameFeedback.m_currentValue);
    // Set even when the volume is null, so that one bound earlier does not stay in the slot.
    SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", m_previousDistance.Get());
    SetFloat(shader, "MINIMUMDISTANCETHRESHOLD", m_minimumDistanceThreshold.m_currentValue);
}

void MeshingRaymarcherNode::EvaluatePreRay(RenderContext& ctx)
{
    // 1. Last frame's target goes back before this frame takes one.
    m_preRayTarget.Reset();
    // With feedback below the threshold the previous volume is not kept, and BindMarchParameters
    // then binds null in its place.
    if (m_previousFrameFeedback.m_currentValue < kFeedbackThreshold)
        m_previousDistance.Reset();
    // 2.
    BaseShader* compiled = ResolveCompiledShader();
    if (!compiled)
        return;
    // 3.
    ctx.m_worldMatrix = m_worldMatrix;
    // Both matrices must be in place before UpdateWorldMatrices, which works from the context's
    // values.
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    // 4-7.
    GridDescription grid;
    grid.m_gridToWorld = ComputeGridTransform();
    grid.m_width = int32_t(m_gridWidth);
    grid.m_height = int32_t(m_gridHeight);
    grid.m_depth = int32_t(m_gridDepth);
    grid.m_centredGrid = 1;
    {
        // The evaluation has to outlive both bindings, since BindGraph is called on it; the
        // pre-ray draw comes after it has ended.
        GraphEvaluation evaluation(*this, ctx, GetGraphRoot(), grid);
        BindMarchParameters(*compiled);
        (void)evaluation.BindGraph(false);
    }
    // 8-10.
    RenderPreRayTarget(ctx, *compiled);
}

void MeshingRaymarcherNode::RenderPreRayTarget(RenderContext& ctx, BaseShader& shader)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    services->Device().GetViewport(x, y, width, height);
    // The integer division drops the remainder, so a viewport smaller than one block gives 0 and
    // no target is made.
    width /= kPreRayBlock;
    height /= kPreRayBlock;
    if (width == 0 || height == 0)
        return;
    D3D11::RenderTargetLease target = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R32_Float, 1);
    if (!target)
        return;
    // The target is kept at the end even if the push, the technique or the draw fails, and the
    // clear makes it read as 0 in those cases.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    // Pop is called only after a successful Push, which keeps the shared stack balanced.
    if (stack.Push(targets, 1, nullptr, false))
    {
        Platform::Gpu::Viewport viewport;
        viewport.width = float(width);
        viewport.height = float(height);
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        stack.SetViewport(viewport);
        stack.Apply();
        if (m_quadGeometry && SelectTechnique(shader, "EvaluatePreRay"))
        {
            ComputeProfileLabel label("EvaluatePreRay");
            (void)m_quadGeometry->Draw(ctx, &shader);
        }
        if (stack.Pop())
            stack.Apply();
    }
    // Held until the next preparation or a reset, so the G-buffer and main passes can both read
    // it.
    m_preRayTarget = std::move(target);
}

// ---- Drawing ----------------------------------------------------------------

bool MeshingRaymarcherNode::DrawCallback(void* data, EffectRenderElement*, RenderContext& ctx,
                                         RenderManager*, int32_t passId, BaseShader*)
{
    auto* node = static_cast<MeshingRaymarcherNode*>(data);
    if (!node)
        return false;
    // Visibility is tested at draw time, so a hidden node still has its jobs run and its elements
    // added.
    if (node->m_visible.m_currentValue < kVisibleThreshold && MeshingRaymarcherDetail::IsHiddenPass(passId))
        return false;
    node->RayMarchMeshing(ctx, passId);
    // The result is false whether or not anything was drawn, so it tells the caller nothing about
    // the march.
    return false;
}

void MeshingRaymarcherNode::RayMarchMeshing(RenderContext& ctx, int32_t passId)
{
    BaseShader* compiled = m_generatedShader.GetCompiledShader();
    if (!compiled)
        return;
    BindMarchParameters(*compiled);
    // Without a pre-ray target the slot is explicitly set to null instead of keeping an earlier
    // texture.
    SetTexture(*compiled, "PRERAYTARGET", m_preRayTarget ? m_preRayTarget->m_texture.Get() : nullptr);
    // The context is shared with the other elements of the pass, so their matrix is saved here and
    // restored at the end. No path between the two returns early.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_worldMatrix);
    m_generatedShader.BindParams(ctx, nullptr, false);
    // A pass other than these two gets no technique: the parameters are bound, but the draw is
    // skipped.
    const char* technique = passId == kGBufferPass ? "RayMarchGBuffer" : passId == kMainPass ? "RayMarchAlpha" : nullptr;
    if (technique && m_quadGeometry && SelectTechnique(*compiled, technique))
    {
        ComputeProfileLabel label("RayMarchMeshing");
        (void)m_quadGeometry->Draw(ctx, compiled);
    }
    SetContextWorld(ctx, saved);
}

} // namespace Halvenmark::Fwd
