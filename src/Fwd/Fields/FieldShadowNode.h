#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class FieldShadowNode;

// Darkens the lit samples of the solid objects of each listed layer inside
// its node's field box.
class FieldShadowApplyJob : public LightingRenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit FieldShadowApplyJob(FieldShadowNode* node);
    int32_t GetOrder() override { return kOrder; }
    void ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer) override;
};

// Shades a field by the shadow its own density casts along one axis: the
// density in front of each cell along the light is accumulated into a
// shadow grid, which then darkens the field's output copy. For 3D density
// fields the shadow volume also serves the field renderer and, with "Apply
// To Solid Objects", the lit samples of the layers it is drawn in. The
// shadow volume lives for one frame.
class FieldShadowNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldShadowShader";
    static constexpr const char* kProfileLabel = "FieldAccumulateShadows";
    // Values of m_lightDirection: axis = value / 2, reversed when odd.
    static constexpr int32_t kPlusX = 0;
    static constexpr int32_t kPlusY = 2;
    static constexpr int32_t kMinusY = 3;
    static constexpr int32_t kPlusZ = 4;
    // Threads of the accumulation groups: lines of 8 x 8 in 3D, columns of
    // 64 in 2D.
    static constexpr uint32_t kLineGroupSize = 8;
    static constexpr uint32_t kColumnGroupSize = 64;

    FieldShadowNode();
    ~FieldShadowNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    bool AffectsOutputOnly() const override { return true; }

    // Builds this frame's shadow volume from `volume`; the renderer's form
    // keeps each cell's density and temperature beside its shadow.
    void AccumulateShadows(RenderContext& ctx, D3D11::VolumeTexture* volume, bool forRenderer);
    // Binds the shadow parameters into any effect that has them.
    void BindShadowParameters(RenderContext& ctx, BaseShader* effect);
    // The layer step of the apply job.
    void ApplyToLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);

    // "SCATTERAMOUNT": the share of the shadow each cell passes on.
    static float ScatterFactor(float scatterAmount);
    // The groups of one accumulation dispatch along `axis` (0 X, 1 Y, 2 Z).
    static void LineGroups(uint32_t width, uint32_t height, uint32_t depth, int32_t axis, uint32_t (&groups)[3]);
    D3D11::VolumeTexture* GetShadowVolume() const { return m_shadowVolume.Get(); }

    ImageNodeInput m_projectionImageInput{"Projection Image", 1000};
    float m_tintColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Scenegraph::Envelope m_shadowDensity{"Shadow Density", 0.0f};
    Scenegraph::Envelope m_scatterAmount{"Scatter Amount", 0.2f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_temperatureFadePower{"Temperature Fade Power", 2.0f};
    Scenegraph::Envelope m_temperatureIntensity{"Temperature Intensity", 1.0f};
    float m_temperatureColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_blendMode = 0;
    int32_t m_applyToSolidObjects = 0;
    int32_t m_lightDirection = kMinusY;
    D3D11::VolumeTextureLease m_shadowVolume;
    Core::Ref<FieldShadowApplyJob> m_applyJob;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* ActiveShader();
    void ApplyShadow3D(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTextureLease& field,
                       const char* technique);
};

} // namespace Halvenmark::Fwd
