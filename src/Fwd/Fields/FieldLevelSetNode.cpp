/*
 * Steps a distance field and its velocity grid in 2D or 3D and hands the result to the renderer
 * children. The pre-render job calls UpdateLevelSet, which sizes the grids, runs the emitters,
 * then the affectors and the solver while time advances, and ends with the output and renderer
 * stages. In 2D a buffer of surface particles corrects the advected distances in the next step,
 * while in 3D growing passes repair them after the step. Passes that read the field they replace
 * draw into a newly leased grid, which takes the member's place only once drawn.
 */
#include "Fwd/Fields/FieldLevelSetNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Fields/ProceduralFieldEmission.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A const object at namespace scope has internal linkage by default, so extern is needed for these
// names to refer to definitions in another translation unit.
extern const uint8_t* const kFieldLevelSetShader;
extern const size_t kFieldLevelSetShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using LevelSetFormat = Platform::Gpu::Format;

// The output copies are leased in this same format, because CopyResource needs source and
// destination to match.
constexpr LevelSetFormat kLevelSetDistanceFormat = LevelSetFormat::R16_Float;
constexpr LevelSetFormat kLevelSetVelocityFormat2D = LevelSetFormat::R16G16_Float;
// Three velocity components take a four-channel format, as there is no three-channel half-float
// one.
constexpr LevelSetFormat kLevelSetVelocityFormat3D = LevelSetFormat::R16G16B16A16_Float;
constexpr const char* kLevelSetQuadKey = "FieldLevelSetNode/quadGeometry";
// The list heads of empty cells.
constexpr uint32_t kLevelSetEmptyList = 0xFFFFFFFFu;
// Threads of a generation group along each axis.
constexpr uint32_t kLevelSetCellGroup = 8;

// The derived matrices follow only through UpdateWorldMatrices, so the world matrix is changed
// here rather than by assigning the member alone. Stages call this before handing the context to a
// child, so that a child does not inherit the world an earlier one left.
void SetLevelSetWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

// The casts rely on sizes that are not negative; UpdateLevelSet clamps the grid to at least 1
// beforehand.
bool LevelSetSameSize(const D3D11::RenderTarget& target, int32_t width, int32_t height)
{
    return target.m_desc.width == uint32_t(width) && target.m_desc.height == uint32_t(height);
}

bool LevelSetSameSize(const D3D11::VolumeTexture& volume, int32_t width, int32_t height, int32_t depth)
{
    return volume.m_desc.width == uint32_t(width) && volume.m_desc.height == uint32_t(height) &&
           volume.m_desc.depth == uint32_t(depth);
}

// The value goes to all four channels, so the same call serves the one-channel distances and the
// two-channel velocities. A null target, as after a failed lease, is skipped.
void ClearLevelSetTarget(D3D11::RenderTarget* target, float value)
{
    if (target)
        target->Clear(value, value, value, value);
}

void ClearLevelSetVolume(D3D11::VolumeTexture* volume, float value)
{
    if (volume && volume->m_renderTarget)
        volume->m_renderTarget->Clear(value, value, value, value);
}

// Size of one cell in texture coordinates: 256 x 128 x 1 gives (0.00390625, 0.0078125, 1). A zero
// size counts as 1, which avoids a division by zero.
Core::Vector3 LevelSetInvSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

} // namespace

// The node's destructor nulls m_node, so a job that is still held somewhere after that does
// nothing.
void FieldLevelSetPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->UpdateLevelSet(ctx, renderManager);
}

// Runs after rendering, when the pre-render step has already left the particles it draws.
void FieldLevelSetPreviewJob::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->DrawSurfaceParticles(ctx);
}

// Both jobs keep a plain pointer back to this node, and AdoptRef takes over the reference that new
// created instead of adding one.
FieldLevelSetNode::FieldLevelSetNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldLevelSetShader,
                                                           EmbeddedEffectBlob::kFieldLevelSetShaderSize))
    , m_preRenderJob(new FieldLevelSetPreRender(this), Core::AdoptRef)
    , m_previewJob(new FieldLevelSetPreviewJob(this), Core::AdoptRef)
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Without a GPU device the quad stays null, and the 2D passes that draw with it then return
    // before doing anything.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry = services->Shared<BaseGeometry>(kLevelSetQuadKey,
                                                        [] { return CreateQuadGeometry(false, false, false); });
}

FieldLevelSetNode::~FieldLevelSetNode()
{
    // The jobs are reference counted and can outlive the node, so their back pointers are cut
    // before anything else is released.
    m_preRenderJob->m_node = nullptr;
    m_previewJob->m_node = nullptr;
    Release2D();
    Release3D();
    // m_activeShader is a plain pointer and may point at the default effect, so it is cleared
    // before the reference that keeps that effect alive goes.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Geometry is unbound while the references are still held, ahead of the resets below.
    if (m_defaultShader || m_quadGeometry || m_pointGeometry)
        BaseGeometry::UnbindAll();
    m_pointGeometry.Reset();
    m_defaultShader.Reset();
    m_quadGeometry.Reset();
}

// One particle for each 2 x 2 block of cells, rounded down: 256 x 128 gives 128 * 64 = 8192, and 5
// x 5 gives 4. A grid one cell wide or high gives 0, and GenerateParticles then makes no buffer.
uint32_t FieldLevelSetNode::ParticleCapacity(int32_t width, int32_t height)
{
    return uint32_t(std::max(width / 2, 0)) * uint32_t(std::max(height / 2, 0));
}

// An effect already set in m_activeShader wins over the default. The result can be null when the
// default is missing too, so callers test it.
BaseShader* FieldLevelSetNode::ActiveShader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    return m_activeShader;
}

// The particles go with the 2D distances, since they describe the surface of that field alone.
void FieldLevelSetNode::Release2D()
{
    m_levelSetTarget2D.Reset();
    m_outputTarget2D.Reset();
    m_velocityTarget2D.Reset();
    m_particleBuffer.Reset();
    m_particleCountBuffer.Reset();
}

void FieldLevelSetNode::Release3D()
{
    m_levelSetVolume.Reset();
    m_outputVolume.Reset();
    m_velocityVolume.Reset();
}

// Dropping the grids is enough to restart: the next Prepare2D or Prepare3D finds none, leases
// cleared ones and marks the field as reset.
void FieldLevelSetNode::ResetState()
{
    Scenegraph::Node::ResetState();
    Release2D();
    Release3D();
}

// This node's input comes first and the base class gets only the room left behind it, so both
// together stay within capacity.
int32_t FieldLevelSetNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

// Here the base class fills the array first, and count carries on from its result.
int32_t FieldLevelSetNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityDampening, &m_lockedUpdateFramerate, &m_floorHeight, &m_floorBlend})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldLevelSetNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.Draw(ctx, Is3D() ? BoundingBoxRenderer::kBoxLines : BoundingBoxRenderer::kGridLines,
                               m_worldMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void FieldLevelSetNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    ActiveShader();
    // The update runs later from a job with a context of its own, so the camera of this submission
    // is remembered for it.
    m_camera = sceneCtx.m_camera;
    // Once a frame, however many layers the node is drawn in.
    if (m_preRenderJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_preRenderJob.Get());
    // The preview follows the same rule of being queued once, and only while the field is to be
    // visualised.
    if (m_visualiseField && m_previewJob->m_usageRefCount == 0)
        renderManager->AddPostRenderJob(m_previewJob.Get());
}

// ---- Grids ---------------------------------------------------------------------

void FieldLevelSetNode::Prepare2D(D3D11::RenderTargetCache* cache)
{
    // Only one dimension's grids exist at a time. UpdateLevelSet later tells 2D from 3D by which
    // distance grid is set, so the volumes must go here.
    Release3D();
    // A grid of the wrong size is dropped, not resampled, so changing the size starts the field
    // afresh.
    if (m_levelSetTarget2D && !LevelSetSameSize(*m_levelSetTarget2D, m_gridWidth, m_gridHeight))
        m_levelSetTarget2D.Reset();
    if (m_velocityTarget2D && !LevelSetSameSize(*m_velocityTarget2D, m_gridWidth, m_gridHeight))
        m_velocityTarget2D.Reset();
    if (!m_levelSetTarget2D && cache)
    {
        m_levelSetTarget2D = cache->LeaseRenderTarget(m_gridWidth, m_gridHeight, kLevelSetDistanceFormat, 1);
        // The far distance in every cell means a field without a surface. Leased targets can come
        // with old contents, so the clear is needed.
        ClearLevelSetTarget(m_levelSetTarget2D, kFarDistance);
        // Particles of the old field would draw its surface into the new.
        m_particleBuffer.Reset();
        m_particleCountBuffer.Reset();
        // RunEmitters reads this flag and zeroes the emission counts. It is lowered only after a
        // solved step, so a reset made while time stands still is still seen by the emitters on
        // the first step that runs.
        m_fieldWasReset = 1;
    }
    if (!m_velocityTarget2D && cache)
    {
        m_velocityTarget2D = cache->LeaseRenderTarget(m_gridWidth, m_gridHeight, kLevelSetVelocityFormat2D, 1);
        // A new velocity grid starts at rest.
        ClearLevelSetTarget(m_velocityTarget2D, 0.0f);
    }
    // Here the grids are kept and cleared in place. The particles must go as well, because
    // GenerateParticles seeds new ones only when it finds no buffer.
    if (m_clearEveryFrame || m_resetPending)
    {
        ClearLevelSetTarget(m_levelSetTarget2D, kFarDistance);
        ClearLevelSetTarget(m_velocityTarget2D, 0.0f);
        m_outputTarget2D.Reset();
        m_particleBuffer.Reset();
        m_particleCountBuffer.Reset();
        m_fieldWasReset = 1;
    }
}

void FieldLevelSetNode::Prepare3D(D3D11::RenderTargetCache* cache, const Size& distance)
{
    // The counterpart of Prepare2D, with no particles to drop. The distance volume has a size of
    // its own, which can be twice the velocity grid along each axis.
    Release2D();
    if (m_levelSetVolume && !LevelSetSameSize(*m_levelSetVolume, distance.width, distance.height, distance.depth))
        m_levelSetVolume.Reset();
    if (m_velocityVolume && !LevelSetSameSize(*m_velocityVolume, m_gridWidth, m_gridHeight, m_gridDepth))
        m_velocityVolume.Reset();
    if (!m_levelSetVolume && cache)
    {
        m_levelSetVolume = LeaseSliceVolume(cache, distance.width, distance.height, distance.depth,
                                            kLevelSetDistanceFormat);
        ClearLevelSetVolume(m_levelSetVolume, kFarDistance);
        m_fieldWasReset = 1;
    }
    if (!m_velocityVolume && cache)
    {
        m_velocityVolume = LeaseSliceVolume(cache, m_gridWidth, m_gridHeight, m_gridDepth, kLevelSetVelocityFormat3D);
        ClearLevelSetVolume(m_velocityVolume, 0.0f);
    }
    if (m_clearEveryFrame || m_resetPending)
    {
        ClearLevelSetVolume(m_levelSetVolume, kFarDistance);
        ClearLevelSetVolume(m_velocityVolume, 0.0f);
        m_outputVolume.Reset();
        m_fieldWasReset = 1;
    }
}

// ---- The step ------------------------------------------------------------------

void FieldLevelSetNode::UpdateLevelSet(RenderContext& ctx, RenderManager* renderManager)
{
    // View, projection and time step are changed for this update and put back at the end, so later
    // users of the context see the frame's own values.
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    // Without a camera the context keeps the view it came with.
    if (m_camera)
    {
        ctx.m_view = m_camera->m_view;
        ctx.m_projection = m_camera->m_projection;
        ctx.UpdateViewProjection();
    }
    const float savedStep = ctx.m_timeStep;
    {
        const ComputeProfileLabel label(kUpdateLabel);
        if (!Is3D())
        {
            // The clamps write back into the members, so every later stage sees the limited size.
            // The depth is left alone in 2D.
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize2D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize2D);
        }
        else
        {
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize3D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize3D);
            m_gridDepth = std::clamp(m_gridDepth, 1, kMaxSize3D);
        }
        D3D11::RenderTargetCache* cache = RenderCache(ctx);
        if (Is3D())
        {
            // Doubling applies to the distances only: a 64 x 64 x 64 grid gets 128 x 128 x 128
            // distances, eight times the voxels, over velocities that stay at 64.
            const int32_t scale = m_upresDistanceField ? 2 : 1;
            Prepare3D(cache, Size{m_gridWidth * scale, m_gridHeight * scale, m_gridDepth * scale});
        }
        else
        {
            Prepare2D(cache);
        }

        SetLevelSetWorld(ctx, m_worldMatrix);
        // A field cleared each frame has to be emitted again even when time stands still, or it
        // would be empty. Otherwise a zero step leaves the field as it is.
        const bool simulates = ctx.m_timeStep > 0.0f || m_clearEveryFrame;
        if (simulates)
        {
            if (m_lockUpdateRate && ctx.m_timeStep > 0.0f)
            {
                // The frame's time is replaced by a fixed one: a rate of 60 gives a step of 1/60,
                // about 0.0167, and a rate of 1 or less gives 1. There is still one step per
                // update, so the speed of motion follows the number of updates.
                const float rate = m_lockedUpdateFramerate.m_currentValue;
                ctx.m_timeStep = 1.0f / (rate > 1.0f ? rate : 1.0f);
            }
            // Last frame's output is given up before the passes below lease targets of their own.
            m_outputTarget2D.Reset();
            RunEmitters(ctx);
            // A field rebuilt each frame is not moved, and its reset flag stays up so that the
            // emitters start over every time.
            if (ctx.m_timeStep > 0.0f && !m_clearEveryFrame)
            {
                RunAffectors(ctx);
                if (Is3D())
                    Solve3D(ctx);
                else
                    Solve2D(ctx);
                m_fieldWasReset = 0;
            }
        }

        SetLevelSetWorld(ctx, m_worldMatrix);
        if (simulates)
        {
            // New particles are seeded from the finished step, and the next step moves them.
            // Repairing the volume comes last so that emission and floor blending are covered too.
            if (m_levelSetTarget2D)
                GenerateParticles(ctx);
            else if (m_levelSetVolume)
                RepairDistanceField3D(ctx);
        }
        // Output and renderers also run when nothing was simulated, so a paused field is still
        // drawn.
        RunOutputStage(ctx, cache);
        RunRenderers(ctx, renderManager);
    }
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.m_timeStep = savedStep;
    // Lowered only here, after the Prepare step has acted on it.
    m_resetPending = 0;
}

// Children run in their order in the list, so a later emitter works on what earlier ones left in
// the field.
void FieldLevelSetNode::RunEmitters(RenderContext& ctx)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !IsFieldNodeLive(*child, ctx))
            continue;
        if (auto* emitter = AsKind<FieldEmitterNode>(child))
        {
            SetLevelSetWorld(ctx, m_worldMatrix);
            // After a reset the counts start from zero, so an emitter that limits itself by its
            // count can emit into the new field.
            if (m_fieldWasReset)
                emitter->m_emitCount = 0;
            if (Is3D())
                emitter->EmitLevelSet3D(ctx, m_levelSetVolume, m_velocityVolume);
            else
                emitter->EmitLevelSet2D(ctx, m_levelSetTarget2D, m_velocityTarget2D);
        }
        else if (auto* procedural = AsKind<ProceduralFieldEmission>(child))
        {
            // Procedural emission gets the distances only and leaves the velocity grid alone.
            SetLevelSetWorld(ctx, m_worldMatrix);
            if (Is3D())
                procedural->EmitLevelSet3D(ctx, m_levelSetVolume);
            else
                procedural->EmitLevelSet2D(ctx, m_levelSetTarget2D);
        }
    }
}

// Runs before the solver, so velocities changed here already move the distances in this step. The
// grids of the dimension not in use are null, as the Prepare step released them.
void FieldLevelSetNode::RunAffectors(RenderContext& ctx)
{
    const FieldAffectorGrids grids{m_levelSetTarget2D, m_velocityTarget2D, m_levelSetVolume, m_velocityVolume};
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (child && IsFieldNodeLive(*child, ctx))
            RunFieldAffector(ctx, *child, Is3D(), grids, m_worldMatrix, true);
    }
}

void FieldLevelSetNode::Solve2D(RenderContext& ctx)
{
    // Distances do not fade.
    m_solver2D.SetGridSize(uint32_t(m_gridWidth), uint32_t(m_gridHeight));
    // Velocities are dampened by a call of their own after the advection, not by the solver's
    // setting.
    m_solver2D.m_velocityDampening = 0.0f;
    m_solver2D.Advect(m_levelSetTarget2D, m_velocityTarget2D, ctx, m_wrapAtEdges != 0);
    // The particles move before the dampening, so they travel with the same velocities that just
    // carried the distances.
    UpdateParticles(ctx);
    const float dampening = m_velocityDampening.m_currentValue;
    if (dampening > 0.0f)
        m_solver2D.DampenVelocities(m_velocityTarget2D, ctx, dampening);
    // Growing comes last, so it works on distances the particles have already corrected.
    GrowDistanceField2D(ctx);
}

void FieldLevelSetNode::Solve3D(RenderContext& ctx)
{
    // The solver needs both sizes because the distance volume may be finer than the velocity grid.
    // Without a volume the distance size is passed as 0.
    const D3D11::VolumeTexture* distance = m_levelSetVolume.Get();
    m_solver3D.SetGridSize(uint32_t(m_gridWidth), uint32_t(m_gridHeight), uint32_t(m_gridDepth),
                           distance ? distance->m_desc.width : 0, distance ? distance->m_desc.height : 0,
                           distance ? distance->m_desc.depth : 0);
    m_solver3D.m_velocityDampening = 0.0f;
    const float noFades[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // MacCormack advection estimates the error of a plain step and corrects for it, which blurs
    // the surface less. The zero fades keep distances from shrinking over time.
    m_solver3D.AdvectMacCormack(m_levelSetVolume, m_velocityVolume, ctx, noFades);
    const float dampening = m_velocityDampening.m_currentValue;
    if (dampening > 0.0f)
        m_solver3D.DampenVelocities(m_velocityVolume, ctx, dampening);
    // The floor is blended in after the motion, so the advection of this step cannot carry it
    // away.
    BlendFloor(ctx);
}

void FieldLevelSetNode::RunOutputStage(RenderContext& ctx, D3D11::RenderTargetCache* cache)
{
    // Affectors that touch the output only work on a copy, so their changes are drawn but never
    // fed back into the next step.
    m_outputTarget2D.Reset();
    m_outputVolume.Reset();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (cache && context && m_levelSetTarget2D && m_levelSetTarget2D->m_texture)
    {
        m_outputTarget2D = cache->LeaseRenderTarget(m_gridWidth, m_gridHeight, kLevelSetDistanceFormat, 1);
        // CopyResource needs equal sizes, so the copy is made only when the leased target matches
        // the field.
        if (m_outputTarget2D && m_outputTarget2D->m_texture &&
            LevelSetSameSize(*m_outputTarget2D, int32_t(m_levelSetTarget2D->m_desc.width),
                             int32_t(m_levelSetTarget2D->m_desc.height)))
            context->CopyResource(m_outputTarget2D->m_texture->m_texture.Get(),
                                  m_levelSetTarget2D->m_texture->m_texture.Get());
    }
    if (cache && context && m_levelSetVolume)
    {
        const auto& desc = m_levelSetVolume->m_desc;
        m_outputVolume = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, kLevelSetDistanceFormat);
        if (m_outputVolume)
            context->CopyResource(m_outputVolume->m_texture.Get(), m_levelSetVolume->m_texture.Get());
    }
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        auto* affector = child ? AsKind<FieldAffectorNode>(child) : nullptr;
        // The affectors of the simulation step were handled by RunAffectors; this pass takes only
        // those meant for the output.
        if (!affector || !IsFieldNodeLive(*child, ctx) || !affector->AffectsOutputOnly())
            continue;
        if (Is3D() && m_outputVolume)
            affector->Affect3D(ctx, m_outputVolume, m_velocityVolume, true);
        else if (!Is3D() && m_outputTarget2D)
            affector->Affect2D(ctx, m_outputTarget2D, m_velocityTarget2D, true);
    }
}

void FieldLevelSetNode::RunRenderers(RenderContext& ctx, RenderManager* renderManager)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* renderer = AsKind<FieldBaseRenderNode>(GetChild(i));
        if (!renderer)
            continue;
        SetLevelSetWorld(ctx, m_worldMatrix);
        // When no output volume could be leased, the simulated volume is drawn directly, without
        // the output affectors.
        if (Is3D())
            renderer->Render3D(ctx, renderManager, m_outputVolume ? m_outputVolume.Get() : m_levelSetVolume.Get(),
                               m_velocityVolume, true);
        else
            renderer->Render2D(ctx, renderManager, GetOutputTexture(), GetVelocityTexture2D(), true);
    }
}

// ---- Surface particles ---------------------------------------------------------

void FieldLevelSetNode::BindParticleParameters(RenderContext& ctx, BaseShader& shader)
{
    // Needs a 2D distance grid; both callers test for it first. The particle buffers may still be
    // null, as they are during generation.
    const auto& desc = m_levelSetTarget2D->m_desc;
    shader.SetParam("INVSDFSIZE", LevelSetInvSize(desc.width, desc.height, 1));
    SetInt(shader, "SDFWIDTH", int32_t(desc.width));
    SetInt(shader, "SDFHEIGHT", int32_t(desc.height));
    SetTexture(shader, "SDFTEXTURE2D", m_levelSetTarget2D->m_texture.Get());
    SetTexture(shader, "VELOCITYTEXTURE2D", GetVelocityTexture2D());
    SetReadable(shader, "PARTICLEBUFFER", m_particleBuffer.Get());
    SetReadable(shader, "PARTICLECOUNTBUFFER", m_particleCountBuffer.Get());
    // Reads the context's step, so under a locked rate the particles move by the same fixed time
    // as the solver.
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "THRESHOLD", kSurfaceThreshold);
}

void FieldLevelSetNode::GenerateParticles(RenderContext& ctx)
{
    // Particles are seeded once per field and then only moved. Whatever changes the field from
    // outside the step has to drop the buffer to get new ones.
    if (m_particleBuffer)
        return;
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    const uint32_t capacity = ParticleCapacity(m_gridWidth, m_gridHeight);
    if (!shader || !cache || !m_levelSetTarget2D || !m_levelSetTarget2D->m_texture || capacity == 0 ||
        !shader->GetTechniqueByName("GenerateDistanceParticles2D"))
        return;
    BindParticleParameters(ctx, *shader);
    D3D11::StructuredBufferLease particles = cache->LeaseStructuredBuffer(capacity, kParticleBytes, false, true);
    if (!particles || !particles->m_unorderedAccessView)
        return;
    // The effect stops appending at the buffer's end, so the hidden
    // counter never passes its capacity.
    particles->ResetCounter();
    SetWritable(*shader, "RWPARTICLEBUFFER", particles.Get());
    const auto& desc = m_levelSetTarget2D->m_desc;
    SelectTechnique(*shader, "GenerateDistanceParticles2D");
    shader->Dispatch(ctx, ComputeGroups(desc.width, kLevelSetCellGroup), ComputeGroups(desc.height, kLevelSetCellGroup),
                     1);
    // Direct3D 11 does not let a resource be bound for writing and reading at once, so the write
    // view is removed before the buffer is read elsewhere.
    SetWritable(*shader, "RWPARTICLEBUFFER", nullptr);
    SetTexture(*shader, "SDFTEXTURE2D", nullptr);
    if (!m_particleCountBuffer)
        m_particleCountBuffer = cache->LeaseStructuredBuffer(kCountElements, 4, false, false);
    // The new particles are still in a local lease here, so returning drops them and the next
    // simulated update tries again.
    if (!m_particleCountBuffer)
        return;
    // Shaders cannot read the hidden counter through a readable view, so its value is copied into
    // a small buffer that the indirect dispatch and the effect can use.
    particles->CopyCountToBuffer(m_particleCountBuffer.Get());
    // Stored last, so a particle buffer is never kept without its count.
    m_particleBuffer = std::move(particles);
}

void FieldLevelSetNode::UpdateParticles(RenderContext& ctx)
{
    // Works in two passes. A compute pass updates the particles and links them into one list per
    // cell, with the first index in a texture and the others in a buffer. A quad pass then reads
    // those lists and writes corrected distances to a new target.
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_particleBuffer || !m_particleCountBuffer || !shader || !cache || !m_levelSetTarget2D ||
        !m_levelSetTarget2D->m_texture || !m_quadGeometry || !shader->GetTechniqueByName("UpdateDistanceParticles2D") ||
        !shader->GetTechniqueByName("UpdateDistanceField2D"))
        return;
    if (!m_generateDrawCall)
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_dispatchArguments)
        return;
    const auto& desc = m_levelSetTarget2D->m_desc;
    const uint32_t elements = m_particleBuffer->m_elementCount;
    // One 4-byte link for each particle the buffer can hold: 8192 particles take 32768 bytes.
    D3D11::StructuredBufferLease list = cache->LeaseStructuredBuffer(elements, 4, false, false);
    D3D11::TextureLease heads = cache->LeaseTexture(desc.width, desc.height, LevelSetFormat::R32_Uint,
                                                    LevelSetFormat::R32_Uint, 1, true, LevelSetFormat::R32_Uint);
    if (!list || !heads || !heads->m_unorderedAccessView)
        return;
    // Must come before the dispatch; otherwise cells would start from indices left by an earlier
    // use of the texture.
    heads->ClearUAVUint(kLevelSetEmptyList);
    // The count the generation left, never more than the buffer holds.
    m_generateDrawCall->GenerateDispatch(m_dispatchArguments.Get(), m_particleCountBuffer.Get(), 0,
                                         kParticlesPerGroup, std::min(elements, kMaxDispatchParticles));

    BindParticleParameters(ctx, *shader);
    // BindParticleParameters has just bound this buffer for reading, and it must be free before it
    // is bound for writing.
    SetReadable(*shader, "PARTICLEBUFFER", nullptr);
    SetWritable(*shader, "RWPARTICLEBUFFER", m_particleBuffer.Get());
    SetWritable(*shader, "RWPARTICLELISTBUFFER", list.Get());
    shader->SetWritable("RWPARTICLELISTTEXTURE", heads.Get());
    SelectTechnique(*shader, "UpdateDistanceParticles2D");
    shader->DispatchIndirect(ctx, *m_dispatchArguments);
    // All three write views come off here, because the next pass reads the same resources.
    SetWritable(*shader, "RWPARTICLEBUFFER", nullptr);
    SetWritable(*shader, "RWPARTICLELISTBUFFER", nullptr);
    shader->SetWritable("RWPARTICLELISTTEXTURE", static_cast<D3D11::Texture*>(nullptr));

    SetReadable(*shader, "PARTICLEBUFFER", m_particleBuffer.Get());
    SetReadable(*shader, "PARTICLELISTBUFFER", list.Get());
    SetTexture(*shader, "PARTICLELISTTEXTURE", heads.Get());
    SetTexture(*shader, "SDFTEXTURE2D", m_levelSetTarget2D->m_texture.Get());
    SelectTechnique(*shader, "UpdateDistanceField2D");
    // The pass reads the old distances while it writes the new ones, so it cannot draw into the
    // same target.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = result && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, result.Get(), desc.width,
                                               desc.height);
    SetReadable(*shader, "PARTICLEBUFFER", nullptr);
    SetReadable(*shader, "PARTICLELISTBUFFER", nullptr);
    SetTexture(*shader, "PARTICLELISTTEXTURE", nullptr);
    SetTexture(*shader, "SDFTEXTURE2D", nullptr);
    // A failed lease or draw leaves the old field in place. desc refers into the old target, so
    // nothing may read it after this move.
    if (drawn)
        m_levelSetTarget2D = std::move(result);
}

void FieldLevelSetNode::GrowDistanceField2D(RenderContext& ctx)
{
    // One pass per solved step, from the current target into a new one. If the technique or a
    // resource is missing, the field stays as the particles left it.
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache || !m_quadGeometry || !m_levelSetTarget2D || !m_levelSetTarget2D->m_texture ||
        !SelectTechnique(*shader, "GrowDistanceField2D"))
        return;
    const auto& desc = m_levelSetTarget2D->m_desc;
    shader->SetParam("INVSDFSIZE", LevelSetInvSize(desc.width, desc.height, 1));
    SetInt(*shader, "SDFWIDTH", int32_t(desc.width));
    SetInt(*shader, "SDFHEIGHT", int32_t(desc.height));
    SetTexture(*shader, "SDFTEXTURE2D", m_levelSetTarget2D->m_texture.Get());
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = result && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, result.Get(), desc.width,
                                               desc.height);
    SetTexture(*shader, "SDFTEXTURE2D", nullptr);
    if (drawn)
        m_levelSetTarget2D = std::move(result);
}

// ---- 3D repair and floor -------------------------------------------------------

void FieldLevelSetNode::RepairDistanceField3D(RenderContext& ctx)
{
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // Zero iterations, or a negative setting clamped to zero, turn the repair off.
    const int32_t passes = std::clamp(m_renormaliseIterations, 0, kMaxRenormaliseIterations);
    if (!shader || !cache || !m_levelSetVolume || passes == 0 || !shader->GetTechniqueByName("BeginReinitialise") ||
        !shader->GetTechniqueByName("GrowDistanceField"))
        return;
    // Copied by value, since the loop replaces the volume this description belongs to.
    const auto desc = m_levelSetVolume->m_desc;
    shader->SetParam("INVSDFSIZE", LevelSetInvSize(desc.width, desc.height, desc.depth));
    SetInt(*shader, "SDFWIDTH", int32_t(desc.width));
    SetInt(*shader, "SDFHEIGHT", int32_t(desc.height));
    SetInt(*shader, "SDFDEPTH", int32_t(desc.depth));
    // Each pass reads the result of the one before: with 3 passes the volume is replaced three
    // times, while the loop holds no more than two at once. If a lease or draw fails, the passes
    // already finished are kept.
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        D3D11::VolumeTextureLease next = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
        if (!next)
            break;
        SetReadableVolume(*shader, "SDFTEXTURE", m_levelSetVolume.Get());
        SelectTechnique(*shader, "GrowDistanceField");
        const bool drawn = DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, next->m_renderTarget.Get(), desc.width,
                                            desc.height, desc.depth);
        // The volume just read is released by the move below and may be leased again as the next
        // target, so it must not stay bound as an input.
        SetReadableVolume(*shader, "SDFTEXTURE", nullptr);
        if (!drawn)
            break;
        m_levelSetVolume = std::move(next);
    }
}

void FieldLevelSetNode::BlendFloor(RenderContext& ctx)
{
    const float blend = m_floorBlend.m_currentValue;
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // A blend below the minimum skips the pass, which saves drawing every slice for no visible
    // change.
    if (blend < kMinFloorBlend || !shader || !cache || !m_levelSetVolume ||
        !SelectTechnique(*shader, "BlendBaseLevelDistanceField"))
        return;
    const auto desc = m_levelSetVolume->m_desc;
    shader->SetParam("INVSDFSIZE", LevelSetInvSize(desc.width, desc.height, desc.depth));
    SetInt(*shader, "SDFWIDTH", int32_t(desc.width));
    SetInt(*shader, "SDFHEIGHT", int32_t(desc.height));
    SetInt(*shader, "SDFDEPTH", int32_t(desc.depth));
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(*shader, "FLOORLEVELPOS", m_floorHeight.m_currentValue);
    // Scaling by the step makes the blend a rate per second: a value of 2 at a step of 1/60 gives
    // about 0.033 for this step.
    SetFloat(*shader, "FLOORDISTANCEBLEND", ctx.m_timeStep * blend);
    SetReadableVolume(*shader, "SDFTEXTURE", m_levelSetVolume.Get());
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", m_velocityVolume.Get());
    D3D11::VolumeTextureLease next = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
    const bool drawn = next && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, next->m_renderTarget.Get(),
                                                desc.width, desc.height, desc.depth);
    SetReadableVolume(*shader, "SDFTEXTURE", nullptr);
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", nullptr);
    // On failure the unblended volume stays in use.
    if (drawn)
        m_levelSetVolume = std::move(next);
}

// ---- Preview -------------------------------------------------------------------

void FieldLevelSetNode::DrawSurfaceParticles(RenderContext& ctx)
{
    // Surface particles exist in 2D only. Before the first generation there is no buffer, and
    // nothing is drawn.
    BaseShader* shader = ActiveShader();
    if (Is3D() || !m_particleBuffer || !m_particleCountBuffer || !shader ||
        !SelectTechnique(*shader, "VisualiseSurfaceParticles"))
        return;
    // The points have no vertex stream; the effect is given the particle buffer instead. The
    // geometry is made on first use and kept.
    if (!m_pointGeometry)
        m_pointGeometry = CreateStreamlessGeometry(GeometryTopology::kPointList);
    if (!m_pointGeometry)
        return;
    const uint32_t elements = m_particleBuffer->m_elementCount;
    // The live count is known only on the GPU, so the draw asks for one point per buffer element
    // and the effect gets the count through PARTICLECOUNTBUFFER.
    m_pointGeometry->m_vertexCount = elements;
    m_pointGeometry->m_primitiveCount = elements;
    SetReadable(*shader, "PARTICLEBUFFER", m_particleBuffer.Get());
    SetReadable(*shader, "PARTICLECOUNTBUFFER", m_particleCountBuffer.Get());
    m_pointGeometry->Draw(ctx, shader);
    // Left bound for reading, the buffer would clash with the next step, whose compute pass writes
    // to it.
    SetReadable(*shader, "PARTICLEBUFFER", nullptr);
    SetReadable(*shader, "PARTICLECOUNTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
