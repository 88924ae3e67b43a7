#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/FlowNoise.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Adds a swirling, divergence-free velocity taken as the curl of three
// noise fields whose gradients spin over time. The gradient table is
// rebuilt on the CPU from the affector's own clock at every binding and
// uploaded as a 4 x 256 float texture. Works on particles (force pass),
// trails and 2D and 3D fields. Render thread only.
class ParticleGPUCurlNoiseAffectorNode : public ParticleGPUAffectorNode, public VelocityAffectorTechniques, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleCurlNoiseAffectorShader";
    static constexpr uint32_t kFlowNoiseSeed = 171717;
    static constexpr float kFlowNoiseSpinVariation = 0.2f;
    static constexpr float kDefaultCurlNoiseAmount = 10.0f;
    // The table's rows and the texels of a row: three rotated copies of the
    // gradients and an empty texel (FlowNoiseTexture::FillRow).
    static constexpr int32_t kTableRows = Core::FlowNoise::kSize;
    static constexpr int32_t kTableTexels = 4;
    static constexpr float kNoiseTimeScale = 0.15f;
    static constexpr float kNoiseScalePerSize = 7.142857f;
    static constexpr float kAmountScale = 0.0078125f;
    // Below these the affector does nothing.
    static constexpr float kMinLifeEffect = 0.001f;
    static constexpr float kMinAmount = 0.00001f;
    // The smallest noise scale a normalised amount is divided by.
    static constexpr float kMinNormalisingScale = 0.001f;

    using FlowNoiseTable = float[kTableRows][kTableTexels][4];

    ParticleGPUCurlNoiseAffectorNode();
    ~ParticleGPUCurlNoiseAffectorNode() override;

    // The falloff sphere of "Radius".
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Velocity Transform", "Mask Node", "Curl Noise Amount Modulator",
    // "Noise Size Modulator", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Fluid Simulation Speed", "Curl Noise Amount",
    // "Noise Size", "Radius", "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                 D3D11::StructuredBuffer* trailBuffer) override;
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;
    void GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume) override;

    // Whether a pass would run: some life-effect coefficient and the amount
    // above their minimums.
    bool IsEffective() const;
    // The scaled noise size and the amount the kernels get.
    float GetNoiseScale() const;
    float GetBoundAmount() const;
    // Rotates the gradients to the noise time and lays out the table.
    void UpdateFlowNoiseTable(float noiseTime);
    // The table at the noise time written into the texture (made on first
    // use): what every binding does before it sets the parameters.
    void UpdateFlowNoise(float noiseTime);
    const FlowNoiseTable& GetFlowNoiseTable() const { return m_flowNoiseTable; }
    D3D11::Texture* GetFlowNoiseTexture() const { return m_flowNoiseTexture.Get(); }
    // Puts the context on the affector's clock (start time and speed) and
    // in its local space, then binds the kernel parameters to `shader`;
    // the caller's guard restores the context.
    void BindCurlNoiseParams(RenderContext& ctx, BaseShader& shader);

    Scenegraph::NodeInput m_velocityTransformInput{"Velocity Transform", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_curlNoiseAmountModulatorInput{"Curl Noise Amount Modulator", Core::kManyLinkInput};
    Scenegraph::NodeInput m_noiseSizeModulatorInput{"Noise Size Modulator", Core::kManyLinkInput};

    Scenegraph::Envelope m_fluidSimulationSpeed{"Fluid Simulation Speed", 1.0f};
    Scenegraph::Envelope m_curlNoiseAmount{"Curl Noise Amount", kDefaultCurlNoiseAmount};
    Scenegraph::Envelope m_noiseSize{"Noise Size", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};

    int32_t m_normaliseNoiseParameters = 0;

private:
    // Creates the texture on first use and writes the table into it.
    void UploadFlowNoiseTable();

    Core::FlowNoise m_flowNoise{kFlowNoiseSeed, kFlowNoiseSpinVariation};
    FlowNoiseTable m_flowNoiseTable = {};
    Core::Ref<D3D11::Texture> m_flowNoiseTexture;
};

} // namespace Halvenmark::Fwd
