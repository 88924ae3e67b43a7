#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
struct LightDescription;
}

namespace Halvenmark::Fwd {

// Self-shadowing of a particle cloud from one spot light. Every frame the
// particles, sorted by depth along the light, are written into a deep
// shadow buffer of 256 x 256 cells over the light's view, each cell keeping
// up to 16 samples of depth and opacity; then every particle of the
// affected emitters looks up the samples in front of it in its cell and
// has its shading colour attenuated by them. The two buffers come from the
// render-target cache and are held until the node's next pass.
class ParticleGPUVolumeShadowShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleVolumeShadingShader";
    static constexpr const char* kShadowTechnique = "GenerateShadowBuffer";
    static constexpr uint32_t kSampleBufferSize = 256;
    static constexpr uint32_t kMaxSampleCount = 16;
    static constexpr uint32_t kNumCells = kSampleBufferSize * kSampleBufferSize;
    static constexpr uint32_t kNumSamples = kNumCells * kMaxSampleCount;
    // The depth sort's span along the light.
    static constexpr float kSortFar = 0.0f;
    static constexpr float kSortNear = 50.0f;
    // "Light Z Bias" is in millionths of the light's depth range.
    static constexpr float kZBiasScale = 0.000001f;
    // The accumulation jitter: up to one 128th of clip space each way.
    static constexpr float kJitterReach = 1.0f / 128.0f;

    ParticleGPUVolumeShadowShadingNode();
    ~ParticleGPUVolumeShadowShadingNode() override;

    // "Light Node", "Affected Emitters", then the transform node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Particle Size", "Particle Alpha",
    // "Particle Use Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // The light's projection, moved by the pass's own sub-texel shift while
    // the context accumulates passes (the same shift for the same pass in
    // every frame).
    static Core::Matrix JitteredProjection(const Core::Matrix& projection, const RenderContext& ctx);
    // Light view and projection into the grid: x and y from clip space to
    // 0..1, depth less the light's bias.
    static Core::Matrix SampleTransform(const Core::Matrix& view, const Core::Matrix& projection, float zBias);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    D3D11::StructuredBuffer* GetSampleBuffer() const { return m_sampleBuffer; }
    D3D11::StructuredBuffer* GetSampleCountBuffer() const { return m_sampleCountBuffer; }
    ParticleDepthSort& GetDepthSort() { return m_depthSort; }

    Scenegraph::NodeInput m_lightNode{"Light Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 1.0f};

    // What the last pass did, for the tools that show a node's work: the
    // lights it shadowed from, the shadow groups and shading dispatches it
    // ran, and the grid transform of its last light.
    uint32_t m_shadowedLights = 0;
    uint32_t m_shadowGroups = 0;
    uint32_t m_shadingDispatches = 0;
    Core::Matrix m_lastSampleTransform;

private:
    void ShadowFrom(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                    const Scenegraph::LightDescription& light, uint32_t usedCount);
    void ReleaseSamples();

    ParticleDepthSort m_depthSort;
    D3D11::StructuredBufferLease m_sampleCountBuffer;
    D3D11::StructuredBufferLease m_sampleBuffer;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
