/*
 * Runs the distance colouring pass and draws the matching editor gizmo. A shading call inverts the
 * placing node's world matrix, has the falloff base choose the effect and bind the shared values,
 * adds the distance settings and then passes the effect to the base for the dispatch. That order
 * matters, because the setters write to the effect the base's begin step returns. The gizmo takes
 * a separate path and works from this node's own matrix.
 */
#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"

#include "Core/Math/Vector.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleDistanceShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// With row vectors the scale acts first, along the node's own axes, so the drawn shape keeps its
// proportions when the node is turned or moved.
Core::Matrix Scaled(float x, float y, float z, const Core::Matrix& world)
{
    Core::Matrix scale;
    scale.SetScaling(x, y, z);
    return scale * world;
}

} // namespace

ParticleGPUDistanceShadingNode::ParticleGPUDistanceShadingNode()
    : ParticleGPUFalloffShadingNode(m_positionNode, "ParticleGPUDistanceShadingNode/distanceShader", kShaderName,
                                    EmbeddedEffectText::kParticleDistanceShadingShaderSource)
{
    // The link accepts the general node type, so PositionTransform still has to test whether the
    // linked node has a world matrix to offer.
    m_positionNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

ParticleGPUDistanceShadingNode::~ParticleGPUDistanceShadingNode() = default;

Core::Matrix ParticleGPUDistanceShadingNode::PositionTransform(const Scenegraph::NodeInput& positionNode,
                                                               const Core::Matrix& own)
{
    // A linked node that is not a BaseNode gives null here and is treated as no link: `own` places
    // the falloff.
    const auto* placing = dynamic_cast<const Scenegraph::BaseNode*>(positionNode.GetNode(0));
    Core::Matrix inverse;
    inverse.Invert(placing ? placing->m_worldMatrix : own, false);
    return inverse;
}

void ParticleGPUDistanceShadingNode::BindPlacement(BaseShader& shader, const RenderContext& ctx,
                                                   const Core::Matrix& placement)
{
    shader.SetMatrixBySemantic("POSITIONTRANSFORM", placement);
    // For a system at x = 5 and a placing node at x = 3, both unrotated and unscaled, a particle
    // at x = 1 comes out at 1 + 5 - 3 = 3.
    shader.SetMatrixBySemantic("PARTICLETOPOSITIONTRANSFORM", ctx.m_worldMatrix * placement);
}

void ParticleGPUDistanceShadingNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_editorRenderer)
        m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    // The gizmo stays at this node even when another node places the
    // falloff: it is what the user drags.
    m_editorRenderer->DrawFalloffSphere(ctx, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f), m_worldMatrix,
                                        m_innerRadius.m_currentValue, m_radius.m_currentValue);
    const Core::Vector4 shape(0.7f, 1.0f, 0.5f, 1.0f);
    switch (m_distanceMode)
    {
    case kPlane: m_editorRenderer->DrawGridLines(ctx, Scaled(2.0f, 2.0f, 2.0f, m_worldMatrix), shape); break;
    // Squeezing x and z to 0.005 while y stays at 2 turns the plane's grid into a thin strip along
    // the node's y axis.
    case kLine: m_editorRenderer->DrawGridLines(ctx, Scaled(0.005f, 2.0f, 0.005f, m_worldMatrix), shape); break;
    case kPoint: m_editorRenderer->DrawSphereLines(ctx, Scaled(0.05f, 0.05f, 0.05f, m_worldMatrix), shape); break;
    default: break;
    }
}

void ParticleGPUDistanceShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    const Core::Matrix placement = PositionTransform(m_positionNode, m_worldMatrix);
    BaseShader* shader = BeginShading(buffers);
    if (!shader)
        return;
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    SetUint(*shader, "DISTANCEMODE", m_distanceMode);
    SetUint(*shader, "INVERTDISTANCE", m_invertDistance);
    // BeginShading sets the inner radius and the power but not the outer radius, so it has to be
    // set here.
    SetFloat(*shader, "DISTANCESCALE", m_radius.m_currentValue);
    ParticleShadingParams::SetColour(*shader, "DISTANCECOLOUR", m_distanceColour);
    BindPlacement(*shader, ctx, placement);
    FinishShading(ctx, buffers, *shader);
}

} // namespace Halvenmark::Fwd
