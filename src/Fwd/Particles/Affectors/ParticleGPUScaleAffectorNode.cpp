/*
 * Sets up and dispatches the compute effect that rescales particles, and draws the matching region
 * in the editor. Each ApplyForces call picks a shader, puts the affector into the particle
 * system's space, hands the envelopes' current values to the effect and dispatches it over the
 * particles. The gizmo and the simulation both take their radii from ClampedRadii, so the region
 * drawn is the region bound. The falloff shape and blend mode reach the effect as plain numbers,
 * which ties their values to the shader.
 */
#include "Fwd/Particles/Affectors/ParticleGPUScaleAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
// The definition needs external linkage too, which a const array at namespace scope does not have
// by default in C++.
extern const char kParticleScaleAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

const Core::Vector4 kPlaneColour(0.8f, 0.8f, 1.0f, 0.33f);
constexpr float kPointMarkerSize = 0.05f;
constexpr float kLineMarkerScale = 0.05f * 0.05f;

// The falloff region is the velocity affector's: the same radii rule.
using Radii = ParticleGPUVelocityAffectorNode::Radii;

Radii ClampedRadii(const ParticleGPUScaleAffectorNode& node)
{
    return ParticleGPUVelocityAffectorNode::ClampRadii(node.m_innerRadius.m_currentValue, node.m_radius.m_currentValue);
}

} // namespace

ParticleGPUScaleAffectorNode::ParticleGPUScaleAffectorNode()
{
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    m_scaleAmountModulatorInput.AddAllowedNodeType(ParticleGPUModulatorNode::m_nodeTypeId);
    // Without current services the default shader stays null, and ApplyForces then does nothing
    // unless m_activeShader is set.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUScaleAffectorNode/scaleAffectorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleScaleAffectorShaderSource);
}

ParticleGPUScaleAffectorNode::~ParticleGPUScaleAffectorNode()
{
    // Gives up the shared reference; m_activeShader is not owned and is left alone.
    m_defaultShader.Reset();
}

void ParticleGPUScaleAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    const Radii radii = ClampedRadii(*this);
    DrawFalloffGizmo(ctx, radii.m_inner, radii.m_outer);
    const Core::Vector3 inverse = GetInverseAxisScales(m_worldMatrix);
    Core::Matrix unscale;
    unscale.SetScaling(inverse.x, inverse.y, inverse.z);
    // The inverse scale stands on the left, so it acts in the node's own axes before rotation and
    // translation. An X axis scaled by 2 gets 0.5 and ends at length 1; with the factors swapped
    // the node's position would be scaled as well.
    const Core::Matrix frame = unscale * m_worldMatrix;
    Core::Matrix size;
    if (m_falloffShape == 1)
    {
        const float s = radii.m_outer * kLineMarkerScale;
        size.SetScaling(s, s, s);
        GetEditorRenderer().DrawGridLines(ctx, size * frame, kShapeColour);
    }
    else if (m_falloffShape == 2)
    {
        const float s = radii.m_outer * radii.m_outer;
        size.SetScaling(s, s, s);
        GetEditorRenderer().DrawGridPlane(ctx, size * frame, kPlaneColour);
        GetEditorRenderer().DrawGridLines(ctx, size * frame, kShapeColour);
    }
    else
    {
        // Shapes other than 1 and 2 get the point marker, whose size is fixed and does not follow
        // the radius.
        size.SetScaling(kPointMarkerSize, kPointMarkerSize, kPointMarkerSize);
        GetEditorRenderer().DrawSphereLines(ctx, size * frame, kShapeColour);
    }
}

int32_t ParticleGPUScaleAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_scaleAmountModulatorInput);
    // The base fills what is left of the array: with a capacity of 8 and both inputs above
    // appended, it starts at slot 2 with room for 6.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUScaleAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base goes first here, the reverse of GetInputs, and its count is the index where this
    // node's envelopes start.
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_scaleAmount, &m_radius, &m_innerRadius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUScaleAffectorNode::GetAffectorSpace(Scenegraph::BaseNode* system) const
{
    if (!system)
        return m_worldMatrix;
    Core::Matrix inverseSystem;
    inverseSystem.Invert(system->m_worldMatrix, false);
    // Vectors are rows, so this goes from affector to world and then from world to system. With no
    // rotation or scale, an affector at x = 5 and a system at x = 3 give x = 2.
    return m_worldMatrix * inverseSystem;
}

BaseShader* ParticleGPUScaleAffectorNode::GetCurrentShader()
{
    return m_activeShader ? m_activeShader : m_defaultShader.Get();
}

void ParticleGPUScaleAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // Named so that it lives until after the dispatch; an unnamed temporary would be destroyed at
    // the end of this statement.
    const ParticleAffectorLocalSpace space(ctx, GetAffectorSpace(buffers.m_system));
    const Radii radii = ClampedRadii(*this);
    SetFloat(*shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(*shader, "AFFECTORINNERRADIUS", radii.m_inner);
    SetFloat(*shader, "SCALEAMOUNT", m_scaleAmount.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    // The enum's number goes to the shader unchanged, so renumbering BlendMode means changing the
    // shader with it.
    SetUint(*shader, "AFFECTORBLENDMODE", m_blendMode);
    SetUint(*shader, "AFFECTORFALLOFFSHAPE", m_falloffShape);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    BindMaskTexture(*shader, &m_maskNodeInput);
    (void)BindModulator(&m_scaleAmountModulatorInput, ctx, *shader, "SCALEAMOUNTMODULATOR",
                        "SCALEAMOUNTMODULATORTEXTURE", "SCALEAMOUNTMODULATORENABLED");
    if (SelectTechnique(*shader, kTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
