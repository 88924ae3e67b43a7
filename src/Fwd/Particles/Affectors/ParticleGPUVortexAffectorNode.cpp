/*
 * Supplies the base class's velocity passes with a vortex: its kernel source, the frame it turns
 * in and the shader values taken from the envelopes. For particles and trails the base asks for
 * GetPassSpace and then BindPassParams; for fields it calls BindPassParams alone. Both go through
 * GetVortexSpace, so the frame and the bound matrix agree. Envelope values are read again at each
 * bind, and the gizmo draws from the same radius.
 */
#include "Fwd/Particles/Affectors/ParticleGPUVortexAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
// A const array at namespace scope has internal linkage by default, so its definition must be
// extern too, or see this declaration, to link.
extern const char kParticleVortexAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUVortexAffectorNode::ParticleGPUVortexAffectorNode()
    : VelocityPassAffectorNode("ParticleGPUVortexAffectorNode/vortexAffectorShader", kShaderName,
                               EmbeddedEffectText::kParticleVortexAffectorShaderSource)
{
    m_vortexPositionNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
}

ParticleGPUVortexAffectorNode::~ParticleGPUVortexAffectorNode() = default;

void ParticleGPUVortexAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    const float radius = m_radius.m_currentValue;
    // The negated test also returns for a NaN radius, which `radius <= 0.0f` would let through.
    if (!(radius > 0.0f))
        return;
    DrawFalloffGizmo(ctx, 0.0f, radius);
    const Core::Vector3 inverse = GetInverseAxisScales(m_worldMatrix);
    Core::Matrix unscale;
    // Cancels the node's own scale so the circle keeps its radius in world units: with an axis
    // scale of 2 and a radius of 3 the factor is 0.5 * 3 = 1.5, which the world matrix brings back
    // to 3.
    unscale.SetScaling(inverse.x * radius, inverse.y * radius, inverse.z * radius);
    GetEditorRenderer().DrawCircleLines(ctx, unscale * m_worldMatrix, kShapeColour);
}

int32_t ParticleGPUVortexAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_vortexPositionNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    // The base writes behind the entries above and gets only the room that is left, so the sum
    // stays the index of the next free entry.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVortexAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Unlike in GetInputs, the base's entries come first, and its count is where this node's own
    // begin.
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityAmount, &m_spreadAngle, &m_vortexAngleScale, &m_radius,
                                           &m_randomness, &m_outwardVelocityBlend})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUVortexAffectorNode::GetVortexSpace(Scenegraph::BaseNode* system) const
{
    // The input accepts any Node, so the cast gives null for one that is not a BaseNode, and the
    // affector's own matrix is used then.
    auto* source = dynamic_cast<Scenegraph::BaseNode*>(m_vortexPositionNodeInput.GetNode(0));
    return InSystemSpace(source ? source->m_worldMatrix : m_worldMatrix, system);
}

void ParticleGPUVortexAffectorNode::BindVortexParams(RenderContext& ctx, Scenegraph::BaseNode* system,
                                                     BaseShader& shader)
{
    // The field passes open no local space, so their matrix is set only here; it must be in place
    // before UpdateWorldMatrices.
    ctx.m_worldMatrix = GetVortexSpace(system);
    ctx.UpdateWorldMatrices();
    // The radius goes through as set: the kernels read a radius that is not
    // positive as a vortex that reaches nothing.
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    // The envelope holds degrees: 180 is bound as about 3.14159.
    SetFloat(shader, "VELOCITYSPREAD", float(double(m_spreadAngle.m_currentValue) * kDegreesToRadians));
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(shader, "VORTEXANGLESCALE", m_vortexAngleScale.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "OUTWARDVELOCITYBLENDAMOUNT", m_outwardVelocityBlend.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    BindMaskTexture(shader, &m_maskNodeInput);
}

Core::Matrix ParticleGPUVortexAffectorNode::GetPassSpace(Scenegraph::BaseNode* system)
{
    return GetVortexSpace(system);
}

bool ParticleGPUVortexAffectorNode::BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader)
{
    BindVortexParams(ctx, system, shader);
    // A radius of zero does not stop the pass, as the kernels deal with it.
    return true;
}

} // namespace Halvenmark::Fwd
