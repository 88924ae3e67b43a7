/*
 * Draws the particles of a GPU particle system into a field's colour and velocity grids through a
 * point renderer that the node owns. SubmitRenderJobs has to run first: it resolves the linked
 * system, and Emit2D and Emit3D do nothing while ParticleState finds no buffers. Both then compute
 * a camera from the node's world matrix and hand it to DriveRenderer. That method swaps the camera
 * into the shared render context, runs the renderer's stages around the actual splat, and puts the
 * old camera back.
 */
#include "Fwd/Fields/FieldParticleEmitterNode.h"

#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldNoiseEmitterShader;
extern const size_t kFieldNoiseEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
// Any node with a transform orients the sprites.
constexpr uint32_t kSpriteTransformPrime = 3;
// FieldView2D moves the node's origin to this depth. Node depths -1 and 1 land at 9 and 11, well
// inside the projection's range of -100 to 100, so the field's own cube is not clipped.
constexpr float kFieldCameraDistance = 10.0f;
constexpr float kFieldCameraDepth = 100.0f;
} // namespace

FieldParticleEmitterNode::FieldParticleEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldNoiseEmitterShader,
                                                           EmbeddedEffectBlob::kFieldNoiseEmitterShaderSize)),
      m_pointRenderer(std::make_unique<ParticleGPUSortedPointRenderNode>())
{
    // A link may name the whole system or just one of its emitters; SubmitRenderJobs treats the
    // two cases differently.
    m_particleNodeInput.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    m_particleNodeInput.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
    m_spriteTransformInput.AddAllowedNodeType(kSpriteTransformPrime);
}

FieldParticleEmitterNode::~FieldParticleEmitterNode()
{
    m_pointRenderer.reset();
    // The active pointer is only borrowed when it equals the default shader, so it is cleared
    // before the reference behind it is dropped.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Unbinding comes before the release, so the last draw's bindings are gone when the shader
    // reference is given up.
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldParticleEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_spriteTransformInput);
    // The base class continues in the same array behind this node's inputs: with room for 8, it
    // gets the remaining 6 places, and the sum is returned.
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldParticleEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_intensityScale);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_velocityAmount);
    return count;
}

void FieldParticleEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    // Resolved from nothing each time, so a system or emitter that has since been unlinked is not
    // carried over from an earlier frame.
    m_particleSystem = nullptr;
    ParticleGPUEmitterNode* filter = nullptr;
    Core::BaseNode* linked = m_particleNodeInput.GetNumNodes() > 0 ? m_particleNodeInput.GetNode(0) : nullptr;
    if (auto* system = AsKind<ParticleGPUNode>(linked))
        m_particleSystem = system;
    else if (auto* emitter = AsKind<ParticleGPUEmitterNode>(linked))
    {
        filter = emitter;
        // The system is the root nearest above the emitter on its path from
        // the top of the context's node stack; the top node itself does not
        // count.
        Scenegraph::BaseNode* top = ctx.m_nodeStack.GetCount() > 0 ? ctx.m_nodeStack[0] : nullptr;
        Scenegraph::BaseNode* path[kMaxParticlePath];
        int32_t count = 0;
        if (top && Scenegraph::BaseNode::FindNodePath(emitter, top, path, count, kMaxParticlePath))
        {
            // The first match wins and the last entry is left out: of four path entries, 0, 1 and
            // 2 are tested. With no path or a single entry nothing is tested, the system stays
            // null and the emission is skipped.
            for (int32_t i = 0; i + 1 < count && !m_particleSystem; ++i)
                m_particleSystem = AsKind<ParticleGPUNode>(path[i]);
        }
    }
    // Written in every case, so linking a whole system clears the filter that an earlier emitter
    // link had set.
    m_pointRenderer->m_boundEmitter = filter;
}

ParticleBufferSet* FieldParticleEmitterNode::ParticleState() const
{
    // The buffers live in the system's pre-render job, so without that job there is nothing to
    // draw. The returned pointer is borrowed from the system.
    if (!m_particleSystem || !m_particleSystem->m_preRenderJob)
        return nullptr;
    ParticleBufferSet& state = m_particleSystem->m_preRenderJob->m_buffers;
    return state.m_positionLife ? &state : nullptr;
}

Core::Matrix FieldParticleEmitterNode::FieldView2D(const Core::Matrix& nodeWorld)
{
    Core::Matrix view = FieldView3D(nodeWorld);
    Core::Matrix back;
    back.SetTranslation(0.0f, 0.0f, kFieldCameraDistance);
    return view * back;
}

Core::Matrix FieldParticleEmitterNode::FieldProjection2D()
{
    // The 2 x 2 extent maps the node's -1..1 square onto the whole target. The mirror then
    // follows: node y = -1 becomes clip y = 1, which Direct3D places at the top row.
    Core::Matrix orthographic;
    orthographic.SetOrthographic(2.0f, 2.0f, -kFieldCameraDepth, kFieldCameraDepth);
    return orthographic * FieldProjection3D();
}

Core::Matrix FieldParticleEmitterNode::FieldView3D(const Core::Matrix& nodeWorld)
{
    Core::Matrix view;
    // Undoes the node's placement: with a node scaled by 4, a world point 4 units from its centre
    // along an axis comes back to 1, the edge of the field.
    view.Invert(nodeWorld, false);
    return view;
}

Core::Matrix FieldParticleEmitterNode::FieldProjection3D()
{
    Core::Matrix mirror;
    mirror.SetScaling(1.0f, -1.0f, 1.0f);
    return mirror;
}

Core::Matrix FieldParticleEmitterNode::SpriteTransform() const
{
    Core::Matrix sprite;
    if (m_spriteTransformInput.GetNumNodes() > 0)
        if (const Core::BaseNode* node = m_spriteTransformInput.GetNode(0))
            sprite = node->m_worldMatrix;
    return sprite;
}

template <typename Splat>
void FieldParticleEmitterNode::DriveRenderer(RenderContext& ctx, const Core::Matrix& view,
                                             const Core::Matrix& projection, bool instanced, Splat&& splat)
{
    // Callers have already checked ParticleState, so the system is not null here and can be
    // dereferenced below.
    ParticleBufferSet* state = ParticleState();
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    const Core::Matrix savedInverseView = ctx.m_inverseView;
    ctx.m_view = view;
    ctx.m_projection = projection;
    ctx.UpdateViewProjection();
    // The renderer takes its particles' transform from its parent, this
    // node, which stands where the system stands until the next transform
    // update.
    m_worldMatrix = m_particleSystem->m_worldMatrix;
    ctx.UpdateWorldMatrices();

    ParticleGPUSortedPointRenderNode& renderer = *m_pointRenderer;
    // The renderer belongs to no scene graph, so its evaluation and frame stages have to be called
    // from here. The splat needs the prepared particles, hence its place after the render stages
    // and before FinishFrame.
    renderer.Evaluate(this, ctx);
    renderer.m_instancedDrawing = instanced ? 1 : 0;
    renderer.PrepareRenderStage1(ctx, state);
    renderer.PrepareRenderStage2(ctx, state);
    renderer.PreRender(ctx, ctx.m_renderManager);
    renderer.PostLightingRender(ctx, ctx.m_renderManager);
    splat(renderer);
    renderer.FinishFrame(ctx);
    renderer.PostRender(ctx, ctx.m_renderManager);

    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    // Put back after UpdateViewProjection, so the inverse view saved on entry stands whatever that
    // update computes.
    ctx.m_inverseView = savedInverseView;
    ctx.UpdateWorldMatrices();
    ++m_emitCount;
}

void FieldParticleEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                      D3D11::RenderTargetLease& velocity)
{
    // Filled only when empty, so a shader assigned from elsewhere stays in use.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (EmittedOnce() || !ParticleState() || !colour)
        return;
    const Core::Matrix sprite = SpriteTransform();
    // The view must be computed before DriveRenderer, which overwrites m_worldMatrix with the
    // particle system's matrix.
    const Core::Matrix view = FieldView2D(m_worldMatrix);
    // The lambda captures locals by reference, which holds because DriveRenderer calls it before
    // returning.
    DriveRenderer(ctx, view, FieldProjection2D(), true, [&](ParticleGPUSortedPointRenderNode& renderer) {
        renderer.RenderToField2D(ctx, colour, velocity, m_outputVelocities != 0, m_intensityScale.m_currentValue,
                                 m_velocityAmount.m_currentValue, sprite);
    });
}

void FieldParticleEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                      D3D11::VolumeTextureLease& velocity)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (EmittedOnce() || !m_activeShader || !ParticleState() || !colour)
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const Core::Matrix sprite = SpriteTransform();
    const Core::Matrix view = FieldView3D(m_worldMatrix);
    // Instanced drawing is switched off for volumes and on for 2D fields; it is set again on each
    // call because one renderer serves both.
    DriveRenderer(ctx, view, FieldProjection3D(), false, [&](ParticleGPUSortedPointRenderNode& renderer) {
        renderer.RenderToField3D(ctx, colour, velocity, m_outputVelocities != 0, m_intensityScale.m_currentValue,
                                 m_velocityAmount.m_currentValue, sprite);
    });
}

} // namespace Halvenmark::Fwd
