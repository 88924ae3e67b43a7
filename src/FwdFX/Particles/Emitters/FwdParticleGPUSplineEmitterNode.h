#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Spline Emitter": the document side of the emitter that spawns around a
// connected spline, with its ring, parameter range, start velocities and
// follow settings, its emission and material settings and its shader.
class FwdParticleGPUSplineEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUSplineEmitterNode>,
                                        public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUSplineEmitterNode();
    ~FwdParticleGPUSplineEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // True while a connected spline node is enabled.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Spline Emitter"; }

private:

    float m_radius = 0.2f;
    float m_radiusRandomness = 0.1f;
    float m_splineTimeMin = 0.0f;
    float m_splineTimeMax = 5.0f;
    float m_initialDirectionVelocity = 0.0f;
    float m_initialNormalVelocity = 0.0f;
    float m_followSplineAmount = 0.0f;
    float m_followSplineRate = 1.0f;
    int32_t m_useSplineColours = 0;
};

} // namespace Halvenmark::FwdFX
