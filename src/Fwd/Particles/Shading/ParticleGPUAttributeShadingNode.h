#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Shading/ParticleGPUFalloffShadingNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Colours particles by one of their own attributes (a velocity component,
// the speed, velocity or facing along the node's Z axis, the life, the age
// or the normalised age): the value is scaled, biased, optionally made
// positive and turned into the target colour or the colour of the first
// live linked ramp, blended in one of five ways within a spherical falloff
// around the node. The context's world matrix is the node's own while the
// effect runs and the caller's again afterwards.
class ParticleGPUAttributeShadingNode : public ParticleGPUFalloffShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleAttributeShadingShader";

    enum InputChannel : uint32_t
    {
        kVelocityX = 0,
        kVelocityY = 1,
        kVelocityZ = 2,
        kVelocityAlongDirection = 3,
        kFacingAlongDirection = 4,
        kVelocityMagnitude = 5,
        kLife = 6,
        kTime = 7,
        kNormalisedLife = 8,
    };

    ParticleGPUAttributeShadingNode();
    ~ParticleGPUAttributeShadingNode() override;

    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // The axis of a velocity component, else the node's Z axis (the third
    // row of its world matrix) made unit length; a zero row stays zero.
    Core::Vector3 GetFacingDirection() const;
    // The ramp texture of the first linked ramp that is on and in its time
    // window at the context's time, brought up to date; null without one.
    D3D11::Texture* FindRampTexture(const RenderContext& ctx);

    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    Scenegraph::Envelope m_attributeScale{"Attribute Scale", 0.0f};
    Scenegraph::Envelope m_attributeBias{"Attribute Bias", 0.0f};
    float m_targetColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_blendMode = kMultiply;
    // Nothing changes it; effects that sum octaves get at least one.
    uint32_t m_octaveCount = 1;
    uint32_t m_inputChannel = kVelocityX;
    uint32_t m_useAbsoluteValue = 0;

protected:
    // "Attribute Scale", "Attribute Bias".
    int32_t GetOwnEnvelopes(Core::Envelope** out, int32_t capacity) override;
};

} // namespace Halvenmark::Fwd
