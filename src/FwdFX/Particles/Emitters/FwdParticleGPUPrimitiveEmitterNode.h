/*
 * Declares the node that holds a primitive emitter's settings and stands in front of its engine
 * counterpart. FwdEngineWrapper ties the document node class to the engine type, and
 * ParticleEmitterProperties adds the settings that the emitter nodes have in common. The overrides
 * are the points where values move on to the engine node and where property queries are answered.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Primitive Emitter": the document side of the shape emitter, with its
// shape, its emission, colour and material settings and its shader.
class FwdParticleGPUPrimitiveEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPrimitiveEmitterNode>,
                                           public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUPrimitiveEmitterNode();
    ~FwdParticleGPUPrimitiveEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    // Returns a string literal, so the pointer stays valid for the whole run and must not be
    // freed.
    const char* GetNodeTypeName() const override { return "Primitive Emitter"; }

private:

    // Switches and modes are int32_t and scalar settings are float. The sibling emitters hand such
    // members to AddIntProperty and AddFloatProperty by address, so a member's type has to match
    // its property.
    int32_t m_emitterType = 0;
    float m_size = 1.0f;
    int32_t m_repeatingRandom = 1;
    int32_t m_seed = 0;
    int32_t m_uniformDistribution = 0;
    int32_t m_emitOnSurface = 0;
    int32_t m_normalDirection = 0;
    float m_emissionVelocity = 0.0f;
    float m_parentTransformWeight = 0.0f;
    float m_parentTransformRandomness = 0.0f;
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_randomOffset = 0.0f;
    int32_t m_colourSelectionMode = 0;
    float m_colourSelectionParameter = 1.0f;
    float m_fadeFalloffCoefficient = 1.0f;
};

} // namespace Halvenmark::FwdFX
