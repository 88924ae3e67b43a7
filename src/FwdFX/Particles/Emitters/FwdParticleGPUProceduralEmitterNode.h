#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FwdFX {

// "Procedural Emitter": the document side of the emitter that spawns inside
// a procedural distance shape, with its emission, lighting and material
// settings and its shader. It keeps the shape's compiled shader in the
// project ("Internal"/"Baked Shader"), so that a loaded project need not
// compile it again.
class FwdParticleGPUProceduralEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUProceduralEmitterNode>,
                                            public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUProceduralEmitterNode();
    ~FwdParticleGPUProceduralEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void Update(const FXBase::UpdateContext& context) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Procedural Emitter"; }

    // The generator's compiled shader as kept in the project.
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

private:

    float m_shadowOpacity = 1.0f;
    int32_t m_lighting = 1;
    int32_t m_perPixelLighting = 0;
    int32_t m_perPixelLightingSamples = 4;
    // A shader that could not be stored is not tried again until the
    // generator compiles another.
    BakedProceduralShader m_bakedShader{*this, m_node.GetGenerator(),
                                        BakedProceduralShader::EarlyStop::kWaitForNextShader};
};

} // namespace Halvenmark::FwdFX
