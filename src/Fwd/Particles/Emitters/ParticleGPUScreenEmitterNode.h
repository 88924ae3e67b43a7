#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

class ParticleGPUScreenEmitterNode;

// Copies a render layer's colour, depth and normal after the main pass, for
// the screen emitter's next emission.
class ParticleGPUScreenEmitterPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 150000;

    explicit ParticleGPUScreenEmitterPostRender(ParticleGPUScreenEmitterNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    ParticleGPUScreenEmitterNode* m_node;
};

// Emits particles from what the renderer drew: the captured pixels that
// hold geometry and pass the threshold are counted into a pyramid, and each
// new particle lands on the world position its pixel's depth gives with the
// current camera, coloured by the capture and launched along its normal.
class ParticleGPUScreenEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr uint32_t kLayerNodePrime = 433;

    ParticleGPUScreenEmitterNode();
    ~ParticleGPUScreenEmitterNode() override;

    // Editor overlay: the capture's grid, as the image emitter draws its own.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // Run by the job: gives the last captures back and copies the source
    // layer's buffers into new ones.
    void CaptureScreenBuffers(RenderContext& ctx, RenderManager* renderManager);
    // The first render layer, or the layer of the last linked layer node.
    RenderLayer* FindSourceLayer(RenderManager& renderManager) const;
    void ReleaseCaptures();

    D3D11::RenderTarget* GetColourCapture() const { return m_colourCapture; }
    D3D11::RenderTarget* GetNormalCapture() const { return m_normalCapture; }
    D3D11::RenderTarget* GetDepthCapture() const { return m_depthCapture; }
    ParticleGPUScreenEmitterPostRender* GetRenderJob() const { return m_renderJob.Get(); }
    BaseShader* GetEffect() const;
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    int32_t MaxEmissionsPerPixel() const;

    // Made by the first gizmo draw.
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_gizmoRenderer;
    // Where the gizmo's grid sits relative to the emitter; identity, as a
    // screen has no source node to place it.
    Core::Matrix m_sourceMatrix;

    Scenegraph::NodeInput m_renderLayer{"Render Layer", Core::kSingleLinkInput};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_imageColourAdaption{"Image Colour Adaption", 0.0f};
    Scenegraph::Envelope m_motionVectorEffect{"Motion Vector Effect", 1.0f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_alphaThreshold{"Alpha Threshold", 0.1f};
    Scenegraph::Envelope m_luminanceOffsetScale{"Luminance Offset Scale", 0.0f};
    Scenegraph::Envelope m_maxEmissionsPerPixel{"Max Emissions Per Pixel", 0.0f};
    Scenegraph::Envelope m_emissionNormalVelocity{"Emission Velocity Normal Direction", 0.0f};

    int32_t m_pixelCullMode = 0;
    int32_t m_limitEmissions = 0;
    int32_t m_useImageAlpha = 1;
    float m_emissionAreaMin[2] = {0.0f, 0.0f};
    float m_emissionAreaMax[2] = {1.0f, 1.0f};

private:
    D3D11::RenderTargetLease m_colourCapture;
    D3D11::RenderTargetLease m_normalCapture;
    D3D11::RenderTargetLease m_depthCapture;
    HistopyramidTextures m_pyramid;
    Core::Ref<ParticleGPUScreenEmitterPostRender> m_renderJob;
    SharedRef<BaseGeometry> m_quad;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
    SharedRef<BaseShader> m_multisampledCopyEffect;
};

} // namespace Halvenmark::Fwd
