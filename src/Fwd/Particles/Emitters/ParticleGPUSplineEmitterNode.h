#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class SplineNode;

// Emits particles around a spline: each new particle takes a random
// parameter along the curve, sits on a random ring around it there and
// starts along and away from the curve. With "Follow Spline Amount" set, the
// living particles are pushed on along the curve every step. The curve is
// the knot buffer of the first usable connected spline node.
class ParticleGPUSplineEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticleCurveEmitterShader";

    ParticleGPUSplineEmitterNode();
    ~ParticleGPUSplineEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // The first connected spline node that is enabled, switched on and in
    // its time window at the scene's time; null when there is none or it
    // has no knot buffer with points.
    SplineNode* ChooseSpline(const RenderContext& ctx) const;
    // The parameter range of the emission: on an open curve of end E the
    // maximum stops at E and the minimum just below the maximum.
    static void ClampParameterRange(bool looping, float end, float& minimum, float& maximum);

    // The effect all dispatches use: the user's, else the shared one.
    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    Scenegraph::NodeInput m_splineNode{"Spline Node", Core::kManyLinkInput};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_radius{"Radius", 0.5f};
    Scenegraph::Envelope m_radiusRandomness{"Radius Randomness", 0.1f};
    Scenegraph::Envelope m_splineTimeMin{"Spline Time Min", 0.0f};
    Scenegraph::Envelope m_splineTimeMax{"Spline Time Max", 1.0f};
    Scenegraph::Envelope m_initialDirectionVelocity{"Initial Spline Direction Velocity", 0.0f};
    Scenegraph::Envelope m_initialNormalVelocity{"Initial Spline Normal Velocity", 0.0f};
    Scenegraph::Envelope m_followSplineAmount{"Follow Spline Amount", 0.0f};
    Scenegraph::Envelope m_followSplineRate{"Follow Spline Rate", 0.0f};
    // Not listed and bound to nothing: the push along the curve never pulls
    // towards the emitter.
    Scenegraph::Envelope m_splineParentTransformWeight{"", 0.0f};

    // Multiplies the emission colour by the spline's colour ramp.
    int32_t m_colourClones = 0;
    // Added to the time seed of the random draws; the wrapper leaves it 0.
    uint32_t m_seed = 0;
    // The follow weight over a particle's life, as four Bezier values.
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    bool SetSplineParameters(const RenderContext& ctx, BaseShader& shader) const;
    void UnbindBuffers(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
