/*
 * Declares the wrapper that holds the document's values for a Realflow particle node. The members
 * are the storage the constructor registers as properties, and UpdateEngineNode carries them to
 * the engine node.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/RealflowParticleNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Realflow Particle Animation": a Realflow resource's tracks drawn as
// fading sprites.
class FwdRealflowParticleNode : public FwdEngineWrapper<FwdBaseNode, Fwd::RealflowParticleNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x6E9EFF;

    FwdRealflowParticleNode();
    ~FwdRealflowParticleNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Realflow Particle Animation"; }

private:
    // The three resources are held by base pointer and cast to their concrete kinds on update; the
    // defaulted destructor deletes none of them.
    FXBase::Resource* m_realflowAnimation = nullptr;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_texture = nullptr;
    // UpdateEngineNode does not read these six floats itself: their properties are bound to
    // envelopes by name.
    float m_speed = 1.0f;
    float m_particleSize = 1.0f;
    float m_particleAlpha = 1.0f;
    float m_scaleFactor = 1.0f;
    float m_animationStartTime = 0.0f;
    float m_animationEndTime = 10.0f;
    int32_t m_particleUseFraction = 10;
    float m_colourStart[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colourMid[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colourEnd[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
