/*
 * Holds the document values of the line connection renderer between edits and engine updates. The
 * constructor registers these members as properties, and UpdateEngineNode turns them into shaders,
 * envelopes and flags on the engine node. The initialisers repeat the constructor's default texts
 * and must be kept equal to them.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
// A forward declaration is enough because the class holds only pointers to resources.
class Resource;
}

namespace Halvenmark::FwdFX {

// "Line Connection Renderer": the document side of the renderer that draws
// lines between near particles, with its distance, lifetime and selection
// limits.
class FwdParticleGPULineConnectionRenderNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPULineConnectionRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPULineConnectionRenderNode();
    ~FwdParticleGPULineConnectionRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Line Connection Renderer"; }

private:
    // Raw pointers that this class does not delete: its destructor is defaulted.
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
    float m_particleAlpha = 1.0f;
    float m_luminanceRandomness = 0.0f;
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    float m_distanceThreshold = 0.1f;
    float m_minDistanceThreshold = 0.0f;
    float m_particleUseAmount = 1.0f;
    float m_lineThickness = 1.0f;
    float m_dofAmount = 0.0f;
    float m_lineConnectionLifetime = 1.0f;
    float m_affectedRadius = 1000.0f;
    float m_maxXDifference = 1000.0f;
    float m_maxYDifference = 1000.0f;
    float m_maxZDifference = 1000.0f;
    int32_t m_castShadows = 0;
    int32_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    int32_t m_useThickLines = 0;
    // Signed to match the integer property; it becomes unsigned only on its way to the node, after
    // negatives are raised to 0.
    int32_t m_maxLinesPerParticle = 16;
    int32_t m_useLocalityGrid = 1;
};

} // namespace Halvenmark::FwdFX
