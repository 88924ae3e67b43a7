#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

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
    static constexpr const char* kBakedShaderExtension = ".bakedshader";

    FwdParticleGPUProceduralEmitterNode();
    ~FwdParticleGPUProceduralEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void Update(const FXBase::UpdateContext& context) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Procedural Emitter"; }

    // Writes the generator's current compiled shader into "Baked Shader".
    void StoreBakedShader();

    // The baked shader record: text length + 1, byte count, the text with
    // its zero, the bytes.
    static std::vector<uint8_t> MakeBakedShaderRecord(const std::string& text, const std::vector<uint8_t>& bytes);
    // Reads a record; false when it is too short, its sizes overrun it or
    // its text is not terminated.
    static bool ReadBakedShaderRecord(const uint8_t* data, uint32_t size, const char*& text, const uint8_t*& bytes,
                                      uint32_t& byteCount);

    FXBase::Resource* GetBakedShader() const { return m_bakedShader; }

private:

    float m_shadowOpacity = 1.0f;
    int32_t m_lighting = 1;
    int32_t m_perPixelLighting = 0;
    int32_t m_perPixelLightingSamples = 4;
    FXBase::Resource* m_bakedShader = nullptr;
    // The compiled shader seen at the last update; not owned.
    const void* m_seenShader = nullptr;
};

} // namespace Halvenmark::FwdFX
