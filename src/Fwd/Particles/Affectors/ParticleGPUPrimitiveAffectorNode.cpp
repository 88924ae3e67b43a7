/*
 * Runs one effect over particles, trails or a 2D field to apply the velocity of a simple shape.
 * The three passes share a pattern: get the current effect, open a local space scope on the
 * context, bind the parameters through BindPrimitiveParams and run the technique for that kind of
 * target. Particles are handled relative to their system, trails and fields in world space. The
 * scope puts the context back when the pass ends, so it has to be opened before the parameters are
 * bound.
 */
#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePrimitiveAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

const Core::Vector4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

ParticleGPUPrimitiveAffectorNode::ParticleGPUPrimitiveAffectorNode()
{
    // Without render services the shared effect stays null, and the passes return early unless
    // m_activeShader has been assigned.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader =
            services->SharedEffect("ParticleGPUPrimitiveAffectorNode/primitiveAffectorShader", kShaderName,
                                   EmbeddedEffectText::kParticlePrimitiveAffectorShaderSource);
}

ParticleGPUPrimitiveAffectorNode::~ParticleGPUPrimitiveAffectorNode()
{
    m_defaultShader.Reset();
}

void ParticleGPUPrimitiveAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    EditorObjectRenderer& renderer = GetEditorRenderer();
    // Some shapes share a drawing: a 3D grid shows as its box, a cylinder as circles and a
    // wireframe sphere like a solid one. The lines follow the node's transform alone; the "Radius"
    // envelope does not show in them.
    switch (m_primitiveType)
    {
    case kSphere:
    case kWireframeSphere:
        renderer.DrawSphereLines(ctx, m_worldMatrix, kWhite);
        break;
    case kBox:
    case kGrid3D:
        renderer.DrawBoxLines(ctx, m_worldMatrix, kWhite);
        break;
    case kCylinder:
        renderer.DrawCircleLines(ctx, m_worldMatrix, kWhite);
        break;
    case kPlane:
    case kGrid2D:
        renderer.DrawGridLines(ctx, m_worldMatrix, kWhite);
        break;
    default:
        break;
    }
}

int32_t ParticleGPUPrimitiveAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first and count carries on from them, so the node's own follow
    // without a gap.
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_weight, &m_radius, &m_velocityScale, &m_stickiness, &m_colourWeight,
                                           &m_randomness, &m_velocityRandomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPUPrimitiveAffectorNode::ClampWeight(float weight)
{
    // Written as a negated comparison so that a NaN, which fails every comparison, ends up at 0
    // too. -0.5 gives 0, 0.25 stays and 1.5 gives 1.
    if (!(weight > 0.0f))
        return 0.0f;
    return weight < 1.0f ? weight : 1.0f;
}

BaseShader* ParticleGPUPrimitiveAffectorNode::GetCurrentShader()
{
    // The result can be null when neither effect exists, so each pass tests it before use.
    return m_activeShader ? m_activeShader : m_defaultShader.Get();
}

void ParticleGPUPrimitiveAffectorNode::BindPrimitiveParams(RenderContext& ctx, Scenegraph::BaseNode* system,
                                                           BaseShader& shader)
{
    // Overwrites the context's world matrix without keeping the old one; a caller that needs it
    // back holds a ParticleAffectorLocalSpace around this call.
    ctx.m_worldMatrix = InSystemSpace(m_worldMatrix, system);
    ctx.UpdateWorldMatrices();
    SetFloat(shader, "RADIUS", m_radius.m_currentValue);
    SetFloat(shader, "VELOCITYSCALE", m_velocityScale.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    // The weight is the one envelope value limited here; the others go to the effect as they are.
    SetFloat(shader, "WEIGHT", ClampWeight(m_weight.m_currentValue));
    SetFloat(shader, "COLOURWEIGHT", m_colourWeight.m_currentValue);
    SetFloat(shader, "STICKINESS", m_stickiness.m_currentValue);
    SetFloat(shader, "VELOCITYRANDOMNESS", m_velocityRandomness.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    // Mode, shape and blend mode are sent as the plain numbers of the enums, so renumbering an
    // enum changes what the effect receives.
    SetUint(shader, "MODE", m_velocityMode);
    SetUint(shader, "PRIMITIVETYPE", m_primitiveType);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetUint(shader, "AFFECTORBLENDMODE", m_blendMode);
}

void ParticleGPUPrimitiveAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // A named object, as its scope is the whole pass: a temporary would end before the dispatch.
    // It gets the same matrix that BindPrimitiveParams then sets.
    const ParticleAffectorLocalSpace space(ctx, InSystemSpace(m_worldMatrix, buffers.m_system));
    BindPrimitiveParams(ctx, buffers.m_system, *shader);
    // An assigned effect may lack this technique; the particles then stay as they are.
    if (SelectTechnique(*shader, kParticleTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

void ParticleGPUPrimitiveAffectorNode::GenerateTrailVelocities(RenderContext& ctx,
                                                               D3D11::StructuredBuffer* trailPositions,
                                                               D3D11::StructuredBuffer* trailBuffer)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader || !trailPositions || !trailBuffer)
        return;
    const ParticleAffectorLocalSpace space(ctx, m_worldMatrix);
    // No system is passed, so the shape stays in world space, matching the matrix given to the
    // scope above.
    BindPrimitiveParams(ctx, nullptr, *shader);
    DispatchTrailPass(ctx, *shader, kTrailTechnique, trailPositions, trailBuffer);
}

void ParticleGPUPrimitiveAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    BaseShader* shader = GetCurrentShader();
    // A missing target ends the pass before the context is touched.
    if (!shader || !target)
        return;
    // The field pass puts the context back too, so that the nodes after the
    // affector do not draw in its frame.
    const ParticleAffectorLocalSpace space(ctx, m_worldMatrix);
    BindPrimitiveParams(ctx, nullptr, *shader);
    (void)DrawField2DPass(ctx, *shader, kField2DTechnique, GetFieldGeometry(), target);
}

} // namespace Halvenmark::Fwd
