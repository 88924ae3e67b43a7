#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Turns the layer's high-dynamic-range image into a display image. Each
// frame the layer's luminance is measured (a full-size map reduced through
// a mip chain to one value), a stored average luminance moves towards it at
// the adaption rate, and every sample is mapped by one of eight operators.
// It runs in the tone-mapping stage, before the ordinary effects of its
// layer, and tells the render manager that the image is no longer linear.
class ToneMapPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ToneMapShader";
    static constexpr uint32_t kAdaptedLuminanceSize = 16;
    // The frame time below which adaptation starts again.
    static constexpr float kRestartTime = 0.01f;
    // The least exposure scale and f-number the effect receives: the
    // operators divide by the one and the camera's scale by the other's
    // square.
    static constexpr float kMinExposureScale = 1e-6f;
    static constexpr float kMinFStop = 0.001f;

    enum Mode : int32_t
    {
        kDirect = 0,
        kLinearToGamma = 1,
        kReinhard = 2,
        kFilmic = 3,
        kMaxWhite = 4,
        kLinearCamera = 5,
        kAutoLinearCamera = 6,
        kPreserveContrast = 7,
        kModeCount = 8,
    };
    // The operator's technique of each mode and the reduction of the
    // luminance chain it reads (null: none of its own).
    struct ModeTechniques
    {
        const char* op;
        const char* reduction;
    };
    static const ModeTechniques kModes[kModeCount];

    // Number of levels of the luminance chain of a width x height input:
    // the halvings before either side reaches 0.
    static uint32_t LuminanceMipCount(uint32_t width, uint32_t height);
    // "SCALEFACTOR" of the physical camera at exposure time, f-number,
    // gamma and sensitivity.
    static float ScaleFactor(float exposure, float fStop, float gamma, float iso);
    // "EXPOSURESCALE" of an exposure time.
    static float ExposureScale(float exposure);

    ToneMapPostProcess();
    ~ToneMapPostProcess() override;

    // Adds the node's entry to the tone-mapping stage of the context's
    // layer while it is enabled, "Active" is at least 0.1 and its nearest
    // camera ancestor (if any) is the one rendering.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // Gives the adapted luminance back.
    void ResetState() override;
    // "Active", "Blend Amount", "Adaption Rate", "Exposure",
    // "ISO (Sensitivity)", "F/stop", "Gamma".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The adapted average luminance of the last Render; null before.
    D3D11::RenderTarget* GetAdaptedLuminance() const { return m_adaptedLuminance.Get(); }

    int32_t m_toneMapMode = kDirect;
    Scenegraph::Envelope m_exposure{"Exposure", 0.0f};
    Scenegraph::Envelope m_adaptionRate{"Adaption Rate", 0.0f};
    Scenegraph::Envelope m_fStop{"F/stop", 0.0f};
    Scenegraph::Envelope m_gamma{"Gamma", 0.0f};
    Scenegraph::Envelope m_iso{"ISO (Sensitivity)", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    // Locked in the cache from frame to frame.
    D3D11::RenderTargetLease m_adaptedLuminance;
};

} // namespace Halvenmark::Fwd
