#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Lights the particles with the frame's forward-lighting light set and
// the spot lights' shadow maps, as small spheres or, by "Facing Direction
// Amount", as surfaces facing along their normals, and blends the light
// into the shading colour. Only the shading colour is written.
class ParticleGPULightingShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleLightingShadingShader";
    // The type prime of the light nodes "Affecting Lights" takes.
    static constexpr uint32_t kLightNodePrime = 29;

    enum ColourBlendMode : uint32_t
    {
        kMultiply = 0,
        kAdd = 1,
        kSubtract = 2,
        kBlend = 3,
        kScaleAlpha = 4,
    };

    ParticleGPULightingShadingNode();
    ~ParticleGPULightingShadingNode() override;

    // "Affecting Lights", then the base's inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Blend Amount", "Facing Direction
    // Amount", "Facing Angle Range".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // Degrees to the radians the effect takes, in double precision.
    static float FacingAngleRadians(float degrees);

    // The user's effect when set; else the class's effect compiled without
    // the light kinds the frame's light set has none of (the whole effect
    // when it has every kind or there is no render manager).
    BaseShader* ChooseLightingShader(const RenderContext& ctx);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    // Listed for the document; every light of the frame lights the
    // particles whatever it holds.
    Scenegraph::NodeInput m_affectingLights{"Affecting Lights", Core::kManyLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_facingDirectionAmount{"Facing Direction Amount", 0.0f};
    // Degrees.
    Scenegraph::Envelope m_facingAngleRange{"Facing Angle Range", 90.0f};
    uint32_t m_colourBlendMode = kMultiply;

    // One variant for each set of the seven forward-light omissions.
    static constexpr uint32_t kVariantCount = 128;

private:
    SharedRef<BaseShader> m_defaultShader;
    // The variants this node used, by omission set; 0 is the default.
    std::array<SharedRef<BaseShader>, kVariantCount> m_variants;
};

} // namespace Halvenmark::Fwd
