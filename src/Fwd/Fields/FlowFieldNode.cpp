/*
 * Rebuilds a velocity grid from empty whenever its pre-render job runs, and can draw the flat grid
 * as lines. SubmitRenderJobs queues the job, and the job calls UpdateField, which sizes and leases
 * the grid, clears it and hands it to the direct children to write into. Each branch of the step
 * gives the other's lease back, so a step never leaves both a 2D target and a volume held. Sizes
 * are clamped in the step and not at submit, so the line drawing has to cope with raw values.
 */
#include "Fwd/Fields/FlowFieldNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFlowField;
extern const size_t kFlowFieldSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr const char* kFlowFieldQuadKey = "FlowFieldNode/quadGeometry";

// The matrix and what the context derives from it have to change together; setting the member
// alone would leave the derived matrices at their previous values.
void SetWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

} // namespace

void FlowFieldNodePreRender::Execute(RenderContext& ctx, RenderManager*)
{
    // The node's destructor clears this pointer, so a job that outlives its node does nothing.
    if (m_node)
        m_node->UpdateField(ctx);
}

FlowFieldNode::FlowFieldNode()
    : m_defaultShader(
          RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFlowField, EmbeddedEffectBlob::kFlowFieldSize))
    , m_lineGeometry(CreateStreamlessGeometry(GeometryTopology::kLineList))
    , m_preRenderJob(new FlowFieldNodePreRender(this), Core::AdoptRef)
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry = services->Shared<BaseGeometry>(
            kFlowFieldQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

FlowFieldNode::~FlowFieldNode()
{
    m_preRenderJob->m_node = nullptr;
    m_velocityTarget2D.Reset();
    m_velocityVolume.Reset();
    // The active shader is a plain pointer: when it names the default effect it is cleared before
    // that reference goes, or it would dangle.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader || m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
    m_quadGeometry.Reset();
}

void FlowFieldNode::ResetState()
{
    Scenegraph::Node::ResetState();
    m_velocityTarget2D.Reset();
    m_velocityVolume.Reset();
}

int32_t FlowFieldNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

void FlowFieldNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.Draw(ctx, Is3D() ? BoundingBoxRenderer::kBoxLines : BoundingBoxRenderer::kGridLines,
                               m_worldMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void FlowFieldNode::UpdateField(RenderContext& ctx)
{
    // The children's passes may change these three, so they are kept for the end. The world matrix
    // is not kept: a caller that needs its own must set it again.
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    const float savedStep = ctx.m_timeStep;
    {
        const ComputeProfileLabel label(kUpdateLabel);
        D3D11::RenderTargetCache* cache = RenderCache(ctx);
        if (Is3D())
        {
            m_velocityTarget2D.Reset();
            // The clamped sizes are stored back, so a later submit counts its lines from them:
            // here 600 becomes 512 and 0 becomes 1.
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize3D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize3D);
            m_gridDepth = std::clamp(m_gridDepth, 1, kMaxSize3D);
            const auto w = uint32_t(m_gridWidth), h = uint32_t(m_gridHeight), d = uint32_t(m_gridDepth);
            if (m_velocityVolume &&
                (m_velocityVolume->m_desc.width != w || m_velocityVolume->m_desc.height != h ||
                 m_velocityVolume->m_desc.depth != d))
                m_velocityVolume.Reset();
            if (!m_velocityVolume && cache)
            {
                m_velocityVolume = cache->LeaseVolumeTexture(w, h, d, Format::R16G16B16A16_Float,
                                                             Format::R16G16B16A16_Float, 1, false);
                // A volume that cannot be drawn into is given up, as the clear below uses its
                // render target without a check.
                if (m_velocityVolume && !m_velocityVolume->m_renderTarget)
                    m_velocityVolume.Reset();
            }
        }
        else
        {
            m_velocityVolume.Reset();
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize2D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize2D);
            const auto w = uint32_t(m_gridWidth), h = uint32_t(m_gridHeight);
            if (m_velocityTarget2D && (m_velocityTarget2D->m_desc.width != w || m_velocityTarget2D->m_desc.height != h))
                m_velocityTarget2D.Reset();
            if (!m_velocityTarget2D && cache)
                m_velocityTarget2D = cache->LeaseRenderTarget(w, h, Format::R16G16_Float, 1);
        }

        // Whatever an affector multiplies by the time step then comes out in full, however long
        // the frame is; the grid starts from zero, so no amount builds up over time.
        ctx.m_timeStep = 1.0f;
        SetWorld(ctx, m_worldMatrix);
        // Nothing persists: the affectors write into an empty grid.
        if (m_velocityVolume)
            m_velocityVolume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (m_velocityTarget2D)
            m_velocityTarget2D->Clear(0.0f, 0.0f, 0.0f, 0.0f);

        for (int32_t i = 0; i < GetNumChildren(); ++i)
        {
            Scenegraph::BaseNode* child = GetChild(i);
            if (!child || !IsFieldNodeLive(*child, ctx))
                continue;
            if (auto* affector = AsKind<FieldAffectorNode>(child))
            {
                // The grid holds velocities and no output copy, so such an affector has nothing to
                // write here.
                if (affector->AffectsOutputOnly())
                    continue;
                if (Is3D())
                {
                    D3D11::VolumeTextureLease noColour;
                    affector->Affect3D(ctx, noColour, m_velocityVolume, false);
                }
                else
                {
                    D3D11::RenderTargetLease noColour;
                    affector->Affect2D(ctx, noColour, m_velocityTarget2D, false);
                }
            }
            else if (auto* particles = AsKind<ParticleGPUAffectorNode>(child))
            {
                // Particle affectors add nothing to a 3D flow field.
                if (!Is3D())
                    particles->GenerateField2DVelocities(ctx, m_velocityTarget2D);
            }
        }
    }
    ctx.m_timeStep = savedStep;
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    // Comes after both matrices are back, since it derives the combined one from them.
    ctx.UpdateViewProjection();
}

void FlowFieldNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // A job already in use is not queued a second time. This stands ahead of the exits below, so
    // the field steps even when nothing draws it.
    if (m_preRenderJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_preRenderJob.Get());
    if (!m_activeShader || !m_visualiseField)
        return;
    SetWorld(ctx, m_worldMatrix);
    // Whole division: 128 x 128 cells give 32 x 32 = 1024 lines and 2048 vertices, while at a
    // width of 130 the last two cells get no column.
    const int32_t columns = m_gridWidth / kLineSpacing, rows = m_gridHeight / kLineSpacing;
    // A size not yet clamped may be negative. Without the two limits, -8 x -8 cells would give -2
    // * -2 = 4 lines instead of none.
    const int32_t lines = std::max(columns, 0) * std::max(rows, 0);
    m_lineGeometry->m_vertexCount = uint32_t(2 * lines);
    m_lineGeometry->m_primitiveCount = uint32_t(lines);
    if (lines == 0)
        return;
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_lineGeometry.Get(), m_activeShader);
    if (!element)
        return;
    element->m_node = this;
    element->m_techniqueName = "RenderField2D";
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->AddTextureParameter("MATERIALCOLOURTEXTURE", GetVelocityTexture2D());
    element->AddFloat4Parameter("MATERIALCOLOUR", Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    // With no vertex data, the effect needs the grid's size to find the cell a vertex index
    // belongs to.
    element->AddIntParameter("FIELDWIDTH", m_gridWidth);
    element->AddIntParameter("FIELDHEIGHT", m_gridHeight);
}

} // namespace Halvenmark::Fwd
