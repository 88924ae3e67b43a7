#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class RenderLayer;

// Smooths edges over time. Before the scene renders, the camera projection
// moves by a sub-pixel jitter that cycles through four positions with a
// little noise; after it has rendered, each pixel of the layer's image is
// blended with the reprojected history of the previous frames, clamped to
// the colour range of the pixel's neighbourhood. Reprojection uses the
// previous frame's matrices and the pixel's world position (the history
// keeps each pixel's distance from the eye, which weights its samples), or
// the layer's motion vectors. Layers drawn as several views in one target
// are resolved view by view.
class TemporalAntialiasPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TemporalAntialiasShader";
    static constexpr int32_t kMaxViews = 32;
    static constexpr int32_t kViewsPerRow = 4;
    // Without motion vectors the resolve runs before the post-processing of
    // the pass that runs it.
    static constexpr int32_t kPreJobOrder = 26000;
    static constexpr int32_t kPostProcessPass = 1;
    static constexpr float kMaxHistoryWeight = 0.999f;
    static constexpr float kJitterNoise = 0.1f;

    // How the views of a layer tile its target: up to four to a row.
    struct ViewGrid
    {
        int32_t views = 1;
        int32_t columns = 1;
        int32_t rows = 1;
    };
    // For the context's view count (0: one ordinary view).
    static ViewGrid GridFor(int32_t viewCount);
    // "MVSAMPLESCALE" and view v's "MVSAMPLEOFFSET": where a view's 0..1
    // coordinates land in the whole target.
    static Core::Vector2 SampleScale(const ViewGrid& grid);
    static Core::Vector2 SampleOffset(const ViewGrid& grid, int32_t view);
    // "TEMPORALAASOFTNESS": 1 - (1 - s)^3 with s clamped to 0..1, at most
    // 0.999 so the history never stands alone.
    static float HistoryWeight(float softness);
    // The clip-space shift of a frame: the table position of the frame
    // counter (mod 4) plus noise in -0.1..0.1 drawn from `randomCounter`,
    // scaled to the grid's views of the viewport.
    static Core::Vector2 JitterFor(uint32_t frameCounter, uint32_t& randomCounter, const ViewGrid& grid,
                                   float viewportWidth, float viewportHeight);
    // The weight a history texel gets beside its bilinear weight: 1 for a
    // matching eye distance, halving at 10 units apart.
    static float DistanceWeight(float distance, float historyDistance);

    TemporalAntialiasPostProcess();
    ~TemporalAntialiasPostProcess() override;

    // The base's step, then the jitter of the frame's projection while the
    // node is enabled and the frame has a camera.
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    // With motion vectors an ordinary post-process entry of the current
    // layer (the motion buffer requested); without, a pre-job of the
    // post-processing pass with order 26000.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Drops the history; the stored matrices stay.
    void ResetState() override;
    // "Active", "Blend Amount", "Softness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The resolve on the layer's image.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    bool IsTemporalEffect() const override { return true; }
    Core::BaseNode* CreateClone() override;

    D3D11::RenderTarget* GetHistory() const { return m_history.Get(); }

    Scenegraph::Envelope m_softness{"Softness", 0.0f};
    int32_t m_useMotionVectors = 0;
    uint32_t m_randomCounter = 0;
    uint32_t m_frameCounter = 0;
    Core::Matrix m_prevView[kMaxViews];
    Core::Matrix m_prevProjection[kMaxViews];
    Core::Vector3 m_prevEyePosition[kMaxViews];

protected:
    BaseShader* GetBuiltInShader() override { return m_builtinShader.Get(); }

private:
    // The resolve's techniques: the general one, and those the effect has
    // for single-sampled layers without a world-position buffer (null
    // otherwise), for perspective and for orthographic views.
    struct ResolveTechniques
    {
        D3D11::ShaderTechnique* general = nullptr;
        D3D11::ShaderTechnique* perspective = nullptr;
        D3D11::ShaderTechnique* orthographic = nullptr;
    };

    void Jitter(RenderContext& ctx);
    // One view's draw and the matrices it leaves for the next frame.
    void ResolveView(RenderContext& ctx, BaseShader& shader, const ViewGrid& grid, int32_t view,
                     const ResolveTechniques& techniques);
    void StoreView(const RenderContext& ctx, int32_t view, bool multiView);
    static void BindInputs(BaseShader& shader, bool multisampled, D3D11::Texture* input, D3D11::Texture* depth,
                           D3D11::Texture* history, D3D11::Texture* motion);

    ClassWideEffect m_builtinShader;
    D3D11::RenderTargetLease m_history;
};

} // namespace Halvenmark::Fwd
