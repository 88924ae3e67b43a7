/*
 * Simulates a 2D or 3D field of colours or densities that a velocity grid carries along, then
 * hands the result to the renderers. Submission only queues jobs; the pre-render job runs
 * UpdateField, which readies the grids, lists the nodes below the root and, while time advances,
 * runs affectors, advection and emitters in that order. The colour and velocity grids persist
 * between frames and are the simulation's state. Output passes work on a copy made anew in each
 * update, so their changes do not feed back into the next step. Preparing the grids of one
 * dimension releases those of the other.
 */
#include "Fwd/Fields/FieldNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/FieldMeshingEmitterNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// Two channels hold a 2D velocity. DXGI has no three-channel 16-bit float format, so a 3D velocity
// takes four.
constexpr Format kVelocityFormat2D = Format::R16G16_Float;
constexpr Format kVelocityFormat3D = Format::R16G16B16A16_Float;

// Picks the channels by what a cell stores: four for colours, two for density with temperature,
// and one for any other mode value.
Format ColourFormat(int32_t mode)
{
    if (mode == FieldNode::kColours)
        return Format::R16G16B16A16_Float;
    return mode == FieldNode::kDensitiesAndTemperatures ? Format::R16G16_Float : Format::R16_Float;
}

// Compares the size only, not the format, so a target of the right size is kept when the density
// mode changes. The casts to unsigned rely on UpdateField having clamped the grid to at least 1; a
// negative size would wrap to a huge one.
bool SameSize(const D3D11::RenderTarget& target, int32_t width, int32_t height)
{
    return target.m_desc.width == uint32_t(width) && target.m_desc.height == uint32_t(height);
}

bool SameSize(const D3D11::VolumeTexture& volume, int32_t width, int32_t height, int32_t depth)
{
    return volume.m_desc.width == uint32_t(width) && volume.m_desc.height == uint32_t(height) &&
           volume.m_desc.depth == uint32_t(depth);
}

// Accepts null and volumes without a render target, so callers can pass a lease that came back
// empty without testing it first.
void ClearVolume(D3D11::VolumeTexture* volume)
{
    if (volume && volume->m_renderTarget)
        volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

void ClearTarget(D3D11::RenderTarget* target)
{
    if (target)
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

// A cache volume the field's passes can draw into; empty when the cache
// gives none or one without a render target.
D3D11::VolumeTextureLease TakeVolume(D3D11::RenderTargetCache* cache, uint32_t width, uint32_t height,
                                     uint32_t depth, Format format)
{
    if (!cache)
        return {};
    // The same format is passed twice, and a volume that arrives without a render target is given
    // up at once. Callers therefore need to test only for an empty lease before drawing into it.
    D3D11::VolumeTextureLease volume = cache->LeaseVolumeTexture(width, height, depth, format, format, 1, false);
    if (volume && !volume->m_renderTarget)
        volume.Reset();
    return volume;
}

// The update must follow the assignment, because it refreshes the matrices derived from the world
// matrix; setting the field alone would leave them at the previous node's values.
void SetWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

} // namespace

// A node takes part only when its active flag is set and the scene time lies in its window. The
// context's scene time is used, so the answer can differ from one frame to the next.
bool IsFieldNodeLive(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && Scenegraph::IsInWindowAt(node, ctx.m_sceneTime);
}

// Runs one gathered affector on the grids of the chosen dimension; a node of neither kind is
// ignored. FieldNode passes false for isLevelSet, and the flag goes on unchanged to the field
// affectors.
void RunFieldAffector(RenderContext& ctx, Scenegraph::BaseNode& node, bool is3D, const FieldAffectorGrids& grids,
                      const Core::Matrix& world, bool isLevelSet)
{
    if (auto* affector = AsKind<FieldAffectorNode>(&node))
    {
        // Output-only affectors are turned away here because they belong to RunOutputStage.
        // Running them on the simulation's own grids would make their effect build up from step to
        // step.
        if (affector->AffectsOutputOnly())
            return;
        SetWorld(ctx, world);
        if (is3D)
            affector->Affect3D(ctx, grids.field3D, grids.velocity3D, isLevelSet);
        else
            affector->Affect2D(ctx, grids.field2D, grids.velocity2D, isLevelSet);
    }
    else if (auto* particles = AsKind<ParticleGPUAffectorNode>(&node))
    {
        // Particle affectors receive just the velocity grid, never the colour field. They also run
        // with whatever world matrix the context holds, as the field's transform is set only in
        // the branch above.
        if (is3D)
            particles->GenerateField3DVelocities(ctx, grids.velocity3D);
        else
            particles->GenerateField2DVelocities(ctx, grids.velocity2D);
    }
}

void FieldNodePreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node pointer is not owned and is cleared by the node's destructor, so a job that
    // outlives its node does nothing.
    if (m_node)
        m_node->UpdateField(ctx, renderManager);
}

void FieldPreviewJob::Execute(RenderContext& ctx, RenderManager*)
{
    // The preview shows 2D velocities only. The target is tested as well, because it is empty
    // before the first update and after ResetState.
    if (m_node && !m_node->Is3D() && m_node->m_velocityTarget2D)
        m_node->m_solver2D.Visualise(ctx, m_node->m_velocityTarget2D);
}

// Each job is created once and reused for every frame. AdoptRef takes over the reference the new
// object starts with, so no extra one is added that would keep it alive.
FieldNode::FieldNode()
    : m_preRenderJob(new FieldNodePreRender(this), Core::AdoptRef)
    , m_previewJob(new FieldPreviewJob(this), Core::AdoptRef)
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

FieldNode::~FieldNode()
{
    // The jobs are reference counted and may still be held by a queue. Clearing their back
    // pointers first turns a later Execute into a no-op instead of a call on a destroyed node.
    m_preRenderJob->m_node = nullptr;
    m_previewJob->m_node = nullptr;
    Release2D();
    Release3D();
}

void FieldNode::Release2D()
{
    m_colourTarget2D.Reset();
    m_outputTarget2D.Reset();
    m_velocityTarget2D.Reset();
}

void FieldNode::Release3D()
{
    m_colourVolume.Reset();
    m_outputVolume.Reset();
    m_velocityVolume.Reset();
}

// Dropping the grids is enough to restart the simulation: the next update leases new ones, clears
// them and marks the field as reset, which also restarts the emitters' counts.
void FieldNode::ResetState()
{
    Scenegraph::Node::ResetState();
    Release2D();
    Release3D();
}

int32_t FieldNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    // The base class gets the remainder of the array, so its inputs follow this node's own and the
    // total never counts the bounding box twice.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t FieldNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class comes first, the reverse of GetInputs, so the index of each envelope
    // below depends on how many the base reports.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_colourFade, &m_velocityDampening, &m_temperatureCoolingRate, &m_updraftVelocity, &m_lockedUpdateFramerate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

D3D11::Texture* FieldNode::GetOutputTexture() const
{
    // Null in 3D and before the first update. UpdateField drops and remakes the output target, so
    // a pointer from here should not be kept across updates.
    return m_outputTarget2D ? m_outputTarget2D->m_texture.Get() : nullptr;
}

D3D11::Texture* FieldNode::GetVelocityTexture2D() const
{
    return m_velocityTarget2D ? m_velocityTarget2D->m_texture.Get() : nullptr;
}

// The first linked node that is a scene node places the field; further links are ignored. Without
// one the field sits at this node's own world matrix. Affectors, emitters, renderers and the drawn
// box share this choice, which keeps them aligned.
Core::Matrix FieldNode::FieldTransform() const
{
    for (int32_t i = 0; i < m_boundingBoxInput.GetNumNodes(); ++i)
        if (auto* bounds = dynamic_cast<Scenegraph::BaseNode*>(m_boundingBoxInput.GetNode(i)))
            return bounds->m_worldMatrix;
    return m_worldMatrix;
}

void FieldNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.Draw(ctx, Is3D() ? BoundingBoxRenderer::kBoxLines : BoundingBoxRenderer::kGridLines,
                               FieldTransform(), Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void FieldNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // A static_cast of null stays null, so testing the result below also covers a null rm.
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    // The job reads the camera when it runs, not when it is queued. With several layers, the last
    // submission before that decides the view.
    m_camera = sceneCtx.m_camera;
    // Once a frame, however many layers the root is drawn in.
    if (m_preRenderJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_preRenderJob.Get());
    if (m_visualiseField && m_previewJob->m_usageRefCount == 0)
        renderManager->AddPostRenderJob(m_previewJob.Get());
}

// ---- Gathering ---------------------------------------------------------------

void FieldNode::GatherFieldNodes(FieldNode& root, Scenegraph::BaseNode& node, RenderContext& ctx)
{
    const int32_t children = node.GetNumChildren();
    for (int32_t i = 0; i < children; ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (!child || !IsFieldNodeLive(*child, ctx))
            continue;
        auto* affector = AsKind<FieldAffectorNode>(child);
        if ((affector && !affector->AffectsOutputOnly()) || child->IsAKindOf(ParticleGPUAffectorNode::m_nodeTypeId))
            root.m_affectors.Add(child);
    }
    for (int32_t i = 0; i < children; ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (child && IsFieldNodeLive(*child, ctx) &&
            (child->IsAKindOf(FieldEmitterNode::m_nodeTypeId) || child->IsAKindOf(BaseGeneratorNode::m_nodeTypeId) ||
             child->IsAKindOf(FieldMeshingEmitterNode::m_nodeTypeId)))
            root.m_emitters.Add(child);
    }
    // Unlike the other three lists, this one takes renderers without testing whether they are
    // live.
    for (int32_t i = 0; i < children; ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (child && child->IsAKindOf(FieldBaseRenderNode::m_nodeTypeId))
            root.m_renderers.Add(child);
    }
    for (int32_t i = 0; i < children; ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (!child || !IsFieldNodeLive(*child, ctx))
            continue;
        auto* affector = AsKind<FieldAffectorNode>(child);
        if ((affector && affector->AffectsOutputOnly()) ||
            child->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId) ||
            child->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
            root.m_outputAffectors.Add(child);
    }
    // The descent tests only for null, so a live node below a child that is not live is still
    // listed.
    for (int32_t i = 0; i < children; ++i)
        if (Scenegraph::BaseNode* child = node.GetChild(i))
            GatherFieldNodes(root, *child, ctx);
}

// ---- Grids ---------------------------------------------------------------------

void FieldNode::Prepare2D(D3D11::RenderTargetCache* cache, Format colourFormat, const Size& colour)
{
    // Switching from 3D to 2D frees the volumes here, before any 2D target is leased, so both sets
    // are not held together.
    Release3D();
    // Colour and velocity are checked separately, as they may differ in size. Changing only the
    // upres setting replaces the colour field and leaves the velocities as they are.
    if (m_colourTarget2D && !SameSize(*m_colourTarget2D, colour.width, colour.height))
        m_colourTarget2D.Reset();
    if (m_velocityTarget2D && !SameSize(*m_velocityTarget2D, m_gridWidth, m_gridHeight))
        m_velocityTarget2D.Reset();
    if (!m_colourTarget2D && cache)
    {
        m_colourTarget2D = cache->LeaseRenderTarget(colour.width, colour.height, colourFormat, 1);
        // A leased target may hold an earlier user's pixels, and the step reads the field before
        // writing it, so it must start at zero.
        ClearTarget(m_colourTarget2D);
        // Only a new colour field counts as a reset. Without a cache nothing is leased, the flag
        // stays as it was, and the later stages meet empty slots.
        m_fieldWasReset = 1;
    }
    if (!m_velocityTarget2D && cache)
    {
        m_velocityTarget2D = cache->LeaseRenderTarget(m_gridWidth, m_gridHeight, kVelocityFormat2D, 1);
        ClearTarget(m_velocityTarget2D);
    }
    // Both grids are cleared in place rather than released, so the leases stay valid while the
    // contents start over.
    if (m_clearEveryFrame || m_resetPending)
    {
        ClearTarget(m_colourTarget2D);
        ClearTarget(m_velocityTarget2D);
        m_outputTarget2D.Reset();
        m_fieldWasReset = 1;
    }
}

void FieldNode::Prepare3D(D3D11::RenderTargetCache* cache, Format colourFormat, const Size& colour)
{
    Release2D();
    if (m_colourVolume && !SameSize(*m_colourVolume, colour.width, colour.height, colour.depth))
        m_colourVolume.Reset();
    if (m_velocityVolume && !SameSize(*m_velocityVolume, m_gridWidth, m_gridHeight, m_gridDepth))
        m_velocityVolume.Reset();
    // As in 2D, but TakeVolume can return an empty lease even with a cache. The lease is then
    // tried again on the next update, and the reset flag is set each time.
    if (!m_colourVolume && cache)
    {
        m_colourVolume = TakeVolume(cache, colour.width, colour.height, colour.depth, colourFormat);
        ClearVolume(m_colourVolume);
        m_fieldWasReset = 1;
    }
    if (!m_velocityVolume && cache)
    {
        m_velocityVolume = TakeVolume(cache, m_gridWidth, m_gridHeight, m_gridDepth, kVelocityFormat3D);
        ClearVolume(m_velocityVolume);
    }
    if (m_clearEveryFrame || m_resetPending)
    {
        ClearVolume(m_colourVolume);
        ClearVolume(m_velocityVolume);
        m_outputVolume.Reset();
        m_fieldWasReset = 1;
    }
}

// ---- The step ------------------------------------------------------------------

void FieldNode::UpdateField(RenderContext& ctx, RenderManager* renderManager)
{
    // The context is shared with other jobs, so the view, projection and time step changed below
    // are saved here and put back at the end.
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    // The job runs outside the layer that was submitted, so the view comes from the recorded
    // camera. Without one, the context's current view is used.
    if (m_camera)
    {
        ctx.m_view = m_camera->m_view;
        ctx.m_projection = m_camera->m_projection;
        ctx.UpdateViewProjection();
    }
    const float savedStep = ctx.m_timeStep;
    {
        const ComputeProfileLabel label(kUpdateLabel);
        const Format colourFormat = ColourFormat(m_densityFieldMode);
        // Upres doubles the colour field alone: a 256 x 256 grid gets 512 x 512 colours over 256 x
        // 256 velocities. In 3D that is eight times the cells.
        const int32_t scale = m_upresDensityField ? 2 : 1;
        if (!Is3D())
        {
            // The clamped sizes are written back to the members. A value outside the range is thus
            // changed for good, and a large 2D size is cut if the node is switched to 3D with a
            // smaller limit.
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize2D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize2D);
        }
        else
        {
            m_gridWidth = std::clamp(m_gridWidth, 1, kMaxSize3D);
            m_gridHeight = std::clamp(m_gridHeight, 1, kMaxSize3D);
            m_gridDepth = std::clamp(m_gridDepth, 1, kMaxSize3D);
        }
        const Size colour{m_gridWidth * scale, m_gridHeight * scale, Is3D() ? m_gridDepth * scale : 1};
        D3D11::RenderTargetCache* cache = RenderCache(ctx);
        if (Is3D())
            Prepare3D(cache, colourFormat, colour);
        else
            Prepare2D(cache, colourFormat, colour);

        const Core::Matrix fieldTransform = FieldTransform();
        SetWorld(ctx, fieldTransform);
        // The lists hold plain node pointers and are rebuilt on every update, so no entry outlives
        // a change to the scene between frames.
        m_emitters.Clear();
        m_affectors.Clear();
        m_outputAffectors.Clear();
        m_renderers.Clear();
        GatherFieldNodes(*this, *this, ctx);

        // With a time step of 0 the field stands still, yet the output stage and renderers below
        // still run, so a paused field stays visible. Clearing every frame forces the emitters to
        // run even then, since the field has just been emptied.
        if (ctx.m_timeStep > 0.0f || m_clearEveryFrame)
        {
            if (m_lockUpdateRate && ctx.m_timeStep > 0.0f)
            {
                const float rate = m_lockedUpdateFramerate.m_currentValue;
                // A fixed step makes the motion per update independent of the frame time: a rate
                // of 30 gives 1/30 s. Rates of 1 or less give a full second, which also keeps a
                // rate of 0 from dividing by zero.
                ctx.m_timeStep = 1.0f / (rate > 1.0f ? rate : 1.0f);
            }
            m_outputTarget2D.Reset();
            // A field cleared every frame has nothing to move, so it takes the emitters' output
            // alone.
            if (ctx.m_timeStep > 0.0f && !m_clearEveryFrame)
            {
                RunAffectors(ctx, fieldTransform);
                Advect(ctx);
            }
            RunEmitters(ctx, fieldTransform);
            // Cleared only after the emitters have seen it. A reset made while time stands still
            // is kept until the next step that emits.
            m_fieldWasReset = 0;
        }

        // Emitters may have left another world matrix in the context, so the field's own is set
        // again before the output passes.
        SetWorld(ctx, fieldTransform);
        m_outputTarget2D.Reset();
        m_outputVolume.Reset();
        RunOutputStage(ctx, cache);
        RunRenderers(ctx, renderManager, fieldTransform);
    }
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.m_timeStep = savedStep;
    // One update uses up a requested reset even when time stands still, because the grids were
    // cleared while being prepared.
    m_resetPending = 0;
}

void FieldNode::RunAffectors(RenderContext& ctx, const Core::Matrix& fieldTransform)
{
    const FieldAffectorGrids grids{m_colourTarget2D, m_velocityTarget2D, m_colourVolume, m_velocityVolume};
    for (Scenegraph::BaseNode* node : m_affectors)
    {
        // Listed nodes are checked again: an earlier pass may have changed
        // what the frame's state says of them.
        if (IsFieldNodeLive(*node, ctx))
            RunFieldAffector(ctx, *node, Is3D(), grids, fieldTransform, false);
    }
}

void FieldNode::Advect(RenderContext& ctx)
{
    const float dampening = m_velocityDampening.m_currentValue;
    if (!Is3D())
    {
        // The colour field moves at its own size (twice the grid's with
        // "Upres Density Field"): the advection samples the velocities by
        // normalised position, so the result keeps the colour field's size.
        m_solver2D.m_velocityDampening = m_colourFade.m_currentValue;
        if (m_colourTarget2D)
            m_solver2D.SetGridSize(m_colourTarget2D->m_desc.width, m_colourTarget2D->m_desc.height);
        m_solver2D.Advect(m_colourTarget2D, m_velocityTarget2D, ctx, m_wrapAtEdges != 0);
        // The solver returns to the velocity grid's size, because the dampening pass works on that
        // grid. Velocities are damped after the advection, so colours move by the undamped values
        // and the damping first shows in the next step.
        m_solver2D.SetGridSize(uint32_t(m_gridWidth), uint32_t(m_gridHeight));
        if (dampening > 0.0f)
            m_solver2D.DampenVelocities(m_velocityTarget2D, ctx, dampening);
        return;
    }
    const D3D11::VolumeTexture* colour = m_colourVolume.Get();
    // The 3D solver takes both sizes at once, so it needs no switching between them. A missing
    // colour volume is reported as size 0.
    m_solver3D.SetGridSize(uint32_t(m_gridWidth), uint32_t(m_gridHeight), uint32_t(m_gridDepth),
                           colour ? colour->m_desc.width : 0, colour ? colour->m_desc.height : 0,
                           colour ? colour->m_desc.depth : 0);
    const float fade = m_colourFade.m_currentValue;
    m_solver3D.m_velocityDampening = fade;
    // The updraft is added before the advection so that it moves the colours in this same step. It
    // needs the temperature channel, which only this mode stores.
    if (m_densityFieldMode == kDensitiesAndTemperatures)
        m_solver3D.AddUpdraftVelocity(ctx, Core::Vector3(0.0f, m_updraftVelocity.m_currentValue, 0.0f),
                                      m_colourVolume, m_velocityVolume);
    // One fade per channel. In the temperature mode the second channel cools at its own rate: a
    // fade of 0.1 and a cooling rate of 0.4 give 0.1, 0.4, 0.1, 0.1. Only the MacCormack path
    // takes these; the single pass uses the one fade set above.
    const float fades[4] = {fade, m_densityFieldMode == kDensitiesAndTemperatures
                                      ? m_temperatureCoolingRate.m_currentValue
                                      : fade,
                            fade, fade};
    if (m_singlePassAdvection)
        m_solver3D.Advect(m_colourVolume, m_velocityVolume, ctx, false);
    else
        m_solver3D.AdvectMacCormack(m_colourVolume, m_velocityVolume, ctx, fades);
    if (dampening > 0.0f)
        m_solver3D.DampenVelocities(m_velocityVolume, ctx, dampening);
}

void FieldNode::RunVideoNode(RenderContext& ctx, Scenegraph::BaseNode& node, D3D11::RenderTargetLease& slot)
{
    auto* video = AsKind<VideoProcessingBaseNode>(&node);
    if (!video || !slot)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::RenderTarget* result = nullptr;
    D3D11::RenderTarget* second = nullptr;
    video->Update(ctx, result, second, slot->m_texture.Get(), 0);
    // Update can return two targets, and only the first is kept. The second is unlocked here
    // unless it is the same target, which would otherwise be unlocked while still in use as the
    // result.
    if (second != result)
        EndLock(cache, second);
    // A node that worked in place returns the slot's own target. Passing null then keeps the
    // hand-over from treating one target as both the old and the new.
    if (result == slot.Get())
        result = nullptr;
    HandOver(cache, slot, result);
}

void FieldNode::RunPostProcess(RenderContext& ctx, Scenegraph::BaseNode& node, D3D11::RenderTargetLease& slot)
{
    auto* post = AsKind<BasePostProcessNode>(&node);
    if (!post || !slot)
        return;
    RunOnLockedSlot(RenderCache(ctx), slot, [&](D3D11::RenderTarget*& target) { post->Render(target, ctx); });
}

void FieldNode::RunEmitters(RenderContext& ctx, const Core::Matrix& fieldTransform)
{
    for (Scenegraph::BaseNode* node : m_emitters)
    {
        // Set for each emitter, because the one before may have changed the context's world
        // matrix.
        SetWorld(ctx, fieldTransform);
        if (auto* emitter = AsKind<FieldEmitterNode>(node))
        {
            // After a reset the emitters count from zero again, in step with the emptied field.
            if (m_fieldWasReset)
                emitter->m_emitCount = 0;
            if (Is3D())
            {
                emitter->Emit3D(ctx, m_colourVolume, m_velocityVolume);
                continue;
            }
            emitter->Emit2D(ctx, m_colourTarget2D, m_velocityTarget2D);
            // Image passes below an emitter change the colour field itself, so the next step
            // carries their result along. Those in the output stage touch only the copy. They
            // exist for 2D alone; the 3D branch has already moved on.
            for (int32_t i = 0; i < emitter->GetNumChildren(); ++i)
            {
                Scenegraph::BaseNode* child = emitter->GetChild(i);
                if (!child || !IsFieldNodeLive(*child, ctx))
                    continue;
                if (child->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
                    RunVideoNode(ctx, *child, m_colourTarget2D);
                else if (child->IsAKindOf(BasePostProcessNode::m_nodeTypeId))
                    RunPostProcess(ctx, *child, m_colourTarget2D);
            }
        }
        else if (auto* procedural = AsKind<FieldMeshingEmitterNode>(node))
        {
            if (Is3D())
                procedural->Emit3D(ctx, m_colourVolume, m_velocityVolume);
            else
                procedural->Emit2D(ctx, m_colourTarget2D, m_velocityTarget2D);
        }
        else if (auto* generator = AsKind<BaseGeneratorNode>(node))
        {
            // Generators write through a pointer reference and may put another target in its
            // place, so they run through the slot helper rather than on the lease directly.
            D3D11::RenderTargetCache* cache = RenderCache(ctx);
            if (Is3D())
                RunOnLockedSlot(cache, m_colourVolume,
                                [&](D3D11::VolumeTexture*& volume) { generator->Generate3D(ctx, volume); });
            else
                RunOnLockedSlot(cache, m_colourTarget2D,
                                [&](D3D11::RenderTarget*& target) { generator->Generate2D(ctx, target); });
        }
    }
}

void FieldNode::RunOutputStage(RenderContext& ctx, D3D11::RenderTargetCache* cache)
{
    // In 3D the copy is skipped when no pass would change it, and the output volume stays empty.
    // In 2D it is always made, because GetOutputTexture returns nothing but the copy.
    if (Is3D() && m_outputAffectors.GetCount() == 0)
        return;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // The copy takes the colour field's own size and format: a change of
    // mode keeps the old targets until they are next dropped.
    if (!Is3D() && cache && context && m_colourTarget2D && m_colourTarget2D->m_texture)
    {
        const auto& desc = m_colourTarget2D->m_desc;
        m_outputTarget2D = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        // CopyResource needs two different resources of equal size and compatible format, which is
        // why the lease above repeats the colour field's description.
        if (m_outputTarget2D && m_outputTarget2D->m_texture)
            context->CopyResource(m_outputTarget2D->m_texture->m_texture.Get(),
                                  m_colourTarget2D->m_texture->m_texture.Get());
    }
    if (Is3D() && cache && context && m_colourVolume)
    {
        const auto& desc = m_colourVolume->m_desc;
        m_outputVolume = TakeVolume(cache, desc.width, desc.height, desc.depth, desc.format);
        if (m_outputVolume)
            context->CopyResource(m_outputVolume->m_texture.Get(), m_colourVolume->m_texture.Get());
    }
    // The passes share one output, so each works on the result of those before it. Video nodes
    // have no 3D form and are skipped there.
    for (Scenegraph::BaseNode* node : m_outputAffectors)
    {
        if (auto* affector = AsKind<FieldAffectorNode>(node))
        {
            if (!IsFieldNodeLive(*node, ctx) || !affector->AffectsOutputOnly())
                continue;
            if (Is3D() && m_outputVolume)
                affector->Affect3D(ctx, m_outputVolume, m_velocityVolume, false);
            else if (!Is3D() && m_outputTarget2D)
                affector->Affect2D(ctx, m_outputTarget2D, m_velocityTarget2D, false);
        }
        else if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        {
            if (!Is3D())
                RunVideoNode(ctx, *node, m_outputTarget2D);
        }
        else if (auto* post = AsKind<BasePostProcessNode>(node))
        {
            if (!Is3D())
                RunPostProcess(ctx, *node, m_outputTarget2D);
            else if (m_outputVolume)
                RunOnLockedSlot(cache, m_outputVolume, [&](D3D11::VolumeTexture*& volume) {
                    post->ApplyToVolume(volume, ctx, m_velocityVolume.Get());
                });
        }
    }
}

void FieldNode::RunRenderers(RenderContext& ctx, RenderManager* renderManager, const Core::Matrix& fieldTransform)
{
    Core::Matrix inverseRoot;
    inverseRoot.Invert(m_worldMatrix, false);
    // Expresses the field's placement relative to this node. Without a bounding box both matrices
    // are the same and the product is the identity; with this node moved to x = 5 and the box to x
    // = 7, the renderers get a shift of 2.
    const Core::Matrix rendererWorld = inverseRoot * fieldTransform;
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        auto* renderer = AsKind<FieldBaseRenderNode>(node);
        if (!renderer)
            continue;
        // Set again for each renderer, since the one before may have changed it.
        SetWorld(ctx, rendererWorld);
        if (Is3D())
            renderer->Render3D(ctx, renderManager, GetResultVolume(), m_velocityVolume, false);
        else
            renderer->Render2D(ctx, renderManager, GetOutputTexture(), GetVelocityTexture2D(), false);
    }
}

} // namespace Halvenmark::Fwd
