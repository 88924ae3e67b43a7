/*
 * Hands a compute effect the settings that turn one particle attribute into a colour.
 * ShadeParticles puts the node's world matrix into the context, lets BeginShading supply the
 * effect, sets the attribute, blend, falloff and ramp parameters, and leaves the rest of the pass
 * to FinishShading. The ramp is looked up anew on each shading pass, so a change in links or in
 * time takes effect at the next one.
 */
#include "Fwd/Particles/Shading/ParticleGPUAttributeShadingNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleAttributeShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// The base is constructed before m_colourRampInput, so its constructor may bind the reference it
// receives but must not use the input yet. The allowed type is added in the body, where the input
// exists.
ParticleGPUAttributeShadingNode::ParticleGPUAttributeShadingNode()
    : ParticleGPUFalloffShadingNode(m_colourRampInput, "ParticleGPUAttributeShadingNode/attributeShader", kShaderName,
                                    EmbeddedEffectText::kParticleAttributeShadingShaderSource)
{
    m_colourRampInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
}

ParticleGPUAttributeShadingNode::~ParticleGPUAttributeShadingNode() = default;

int32_t ParticleGPUAttributeShadingNode::GetOwnEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_attributeScale, &m_attributeBias})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Vector3 ParticleGPUAttributeShadingNode::GetFacingDirection() const
{
    switch (m_inputChannel)
    {
    // These axes are fixed and are not turned by the node's matrix, unlike the axis used for the
    // other channels.
    case kVelocityX: return Core::Vector3(1.0f, 0.0f, 0.0f);
    case kVelocityY: return Core::Vector3(0.0f, 1.0f, 0.0f);
    case kVelocityZ: return Core::Vector3(0.0f, 0.0f, 1.0f);
    default: break;
    }
    Core::Vector3 axis(m_worldMatrix.m[2][0], m_worldMatrix.m[2][1], m_worldMatrix.m[2][2]);
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // Scale in the node's matrix lengthens the row: (0, 0, 2) has length 2 and becomes (0, 0, 1).
    // The test keeps a zero row from being divided by zero.
    if (length > 0.0f)
        axis = Core::Vector3(axis.x / length, axis.y / length, axis.z / length);
    return axis;
}

D3D11::Texture* ParticleGPUAttributeShadingNode::FindRampTexture(const RenderContext& ctx)
{
    for (int32_t i = 0; i < m_colourRampInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_colourRampInput.GetNode(i));
        // Activity is tested in the ramp's own time. With the context at 12 seconds and a ramp
        // that starts at 5, the question is whether it is active at 7.
        if (!node || !node->IsAKindOf(ColourRampNode::m_nodeTypeId) || !node->HasActiveFlag() ||
            !node->IsActiveAt(ctx.m_time - Scenegraph::StartTimeSeconds(*node)))
            continue;
        auto* ramp = dynamic_cast<ColourRampNode*>(node);
        if (!ramp)
            continue;
        ramp->UpdateRampTextures();
        // The search ends at the first ramp that passes the tests, even if its texture is null;
        // later links are not tried then.
        return ramp->m_rampTexture.Get();
    }
    return nullptr;
}

void ParticleGPUAttributeShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    // "WORLDINVERSE" takes the particles into the node's space.
    const WorldMatrixScope world(ctx, m_worldMatrix);
    BaseShader* shader = BeginShading(buffers);
    // Leaving here still gives the caller its matrix back, because the scope object already
    // exists.
    if (!shader)
        return;
    SetReadable(*shader, "MOTIONBUFFER", buffers.m_motion);
    SetUint(*shader, "COLOURBLENDMODE", m_blendMode);
    SetUint(*shader, "NUMOCTAVES", std::max<uint32_t>(m_octaveCount, 1));
    SetUint(*shader, "INPUTCHANNEL", m_inputChannel);
    SetUint(*shader, "USEABSVALUE", m_useAbsoluteValue);
    SetFloat(*shader, "VALUESCALE", m_attributeScale.m_currentValue);
    SetFloat(*shader, "VALUEBIAS", m_attributeBias.m_currentValue);
    // One radius feeds both semantics, so the distance scale and the falloff radius cannot drift
    // apart.
    SetFloat(*shader, "DISTANCESCALE", m_radius.m_currentValue);
    SetFloat(*shader, "RADIUS", m_radius.m_currentValue);
    ParticleShadingParams::SetColour(*shader, "TARGETCOLOUR", m_targetColour);
    ParticleShadingParams::SetVector(*shader, "FACINGDIRECTION", GetFacingDirection());
    D3D11::Texture* ramp = FindRampTexture(ctx);
    // The flag follows the lookup result, so the effect is not told to use a ramp when the texture
    // slot is empty.
    SetInt(*shader, "USECOLOURRAMP", ramp ? 1 : 0);
    SetTexture(*shader, "COLOURRAMPTEXTURE", ramp);
    FinishShading(ctx, buffers, *shader);
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
