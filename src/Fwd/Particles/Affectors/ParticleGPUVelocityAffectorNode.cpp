/*
 * Supplies the frame and kernel values for a velocity affector whose passes belong to the base
 * class VelocityPassAffectorNode. GetPassSpace and BindPassParams are the base's hooks, and both
 * end up in GetVelocitySpace, so the frame reported and the frame bound agree for the same system.
 * ClampRadii is applied wherever radii are used, in the binding and in the gizmo, and the
 * turbulence affector borrows it too.
 */
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"

#include <cmath>

#include "D3D11/RenderDevice.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleVelocityAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// The inner radius is settled first because the outer one is measured against it. Inner 2 with
// outer 1 gives 2 and 2.001; inner -1 with outer 5 gives 0 and 5.
ParticleGPUVelocityAffectorNode::Radii ParticleGPUVelocityAffectorNode::ClampRadii(float inner, float outer)
{
    // Written as "not greater" so that a NaN takes the safe value too.
    if (!(inner > 0.0f))
        inner = 0.0f;
    // An outer radius that is too small is raised, and the inner one is never lowered to make
    // room. The gap keeps the falloff band from having zero width.
    if (!(outer > inner + kMinRadiusGap))
        outer = inner + kMinRadiusGap;
    return Radii{inner, outer};
}

ParticleGPUVelocityAffectorNode::ParticleGPUVelocityAffectorNode()
    : VelocityPassAffectorNode("ParticleGPUVelocityAffectorNode/velocityAffectorShader", kShaderName,
                               EmbeddedEffectText::kParticleVelocityAffectorShaderSource)
{
    m_velocityNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Allowed types add up, so a mask may be either a render-to-texture node or an image plane.
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    m_velocityAmountModulatorInput.AddAllowedNodeType(ParticleGPUModulatorNode::m_nodeTypeId);
}

ParticleGPUVelocityAffectorNode::~ParticleGPUVelocityAffectorNode() = default;

void ParticleGPUVelocityAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    const Radii radii = ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    DrawFalloffGizmo(ctx, radii.m_inner, radii.m_outer);
    const Core::Vector3 inverse = GetInverseAxisScales(m_worldMatrix);
    Core::Matrix unscale;
    unscale.SetScaling(inverse.x, inverse.y, inverse.z);
    Core::Matrix size;
    size.SetScaling(radii.m_outer, radii.m_outer, radii.m_outer);
    // Applied from left to right: the radius, the cancelled scale, then the node's transform. With
    // radius 3 and a node scale of 4 the result is 3 x 0.25 x 4 = 3, so scaling the node does not
    // change the drawn size.
    const Core::Matrix transform = size * unscale * m_worldMatrix;
    // A line shape matches neither branch and shows just the falloff gizmo drawn above.
    if (m_falloffShape == kPoint)
        GetEditorRenderer().DrawSphereLines(ctx, transform, kShapeColour);
    else if (m_falloffShape == kPlane)
        GetEditorRenderer().DrawGridLines(ctx, transform, kShapeColour);
}

int32_t ParticleGPUVelocityAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityAmountModulatorInput);
    // The base fills the array from behind the node's own inputs, so the offset and the remaining
    // capacity must use the same count.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVelocityAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityAmount, &m_spreadAngle, &m_radius, &m_innerRadius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUVelocityAffectorNode::GetVelocitySpace(Scenegraph::BaseNode* system) const
{
    auto* source = dynamic_cast<Scenegraph::BaseNode*>(m_velocityNodeInput.GetNode(0));
    // A linked node replaces the affector's own transform entirely; the two are not combined.
    const Core::Matrix& world = source ? source->m_worldMatrix : m_worldMatrix;
    // Without a system the result stays in world space.
    if (!system)
        return world;
    // The particles live in the system's space.
    Core::Matrix inverseSystem;
    inverseSystem.Invert(system->m_worldMatrix, false);
    // Without rotation or scale, an affector at x = 7 and a system at x = 5 give x = 2, the
    // affector's place as the system's particles see it.
    return world * inverseSystem;
}

void ParticleGPUVelocityAffectorNode::BindVelocityParams(RenderContext& ctx, Scenegraph::BaseNode* system,
                                                         BaseShader& shader)
{
    // The context keeps this matrix on return, so restoring it is left to the caller. The update
    // after it must follow the assignment, since it works from the new world matrix.
    ctx.m_worldMatrix = GetVelocitySpace(system);
    ctx.UpdateWorldMatrices();

    const Radii radii = ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    SetFloat(shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(shader, "AFFECTORINNERRADIUS", radii.m_inner);
    // The envelope holds degrees and the kernel gets radians: 90 becomes about 1.5708.
    SetFloat(shader, "VELOCITYSPREAD", float(double(m_spreadAngle.m_currentValue) * kDegreesToRadians));
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    SetUint(shader, "VELOCITYMODE", m_velocityMode);
    SetUint(shader, "AFFECTORFALLOFFSHAPE", m_falloffShape);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);

    // The mask and the modulator refine the plain values set above. The modulator's result is
    // dropped on purpose, so the pass goes ahead whether or not one was bound.
    BindMaskTexture(shader, &m_maskNodeInput);
    (void)BindModulator(&m_velocityAmountModulatorInput, ctx, shader, "VELOCITYAMOUNTMODULATOR",
                        "VELOCITYAMOUNTMODULATORTEXTURE", "VELOCITYAMOUNTMODULATORENABLED");
}

// Must return the same matrix that BindVelocityParams puts in the context, hence the shared helper
// instead of a second calculation.
Core::Matrix ParticleGPUVelocityAffectorNode::GetPassSpace(Scenegraph::BaseNode* system)
{
    return GetVelocitySpace(system);
}

bool ParticleGPUVelocityAffectorNode::BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system,
                                                     BaseShader& shader)
{
    BindVelocityParams(ctx, system, shader);
    // True in every case: this affector has no setting that makes it decline a pass.
    return true;
}

} // namespace Halvenmark::Fwd
