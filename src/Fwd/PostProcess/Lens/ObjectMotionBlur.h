#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Fwd {

// Smears moving objects along their screen motion. While the node is
// active it asks the render manager for the layers' motion targets; in
// the chain it scatters every moving pixel's colour along its trail into
// four fixed-point accumulation textures with a compute pass, then
// resolves the sums over the layer's image. The first run, and the first
// after the camera changed, only resolve, which leaves the image as it is.
class ObjectMotionBlur : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ObjectMotionBlurShader";
    // 1.0 in the accumulation textures.
    static constexpr float kFixedPointOne = 16384.0f;
    static constexpr uint32_t kMaxBlurSamples = 300;
    static constexpr float kUnlimitedBlurLength = 10000.0f;
    static constexpr uint32_t kGroupSize = 8;

    enum LineTraceMode : int32_t
    {
        kLineTrace = 0,
        kSteppedSamples = 1,
    };
    enum DirectionMode : int32_t
    {
        kBackwards = 0,
        kForwardsAndBackwards = 1,
    };

    // What Execute binds beside the textures, for a layer of the size.
    struct Parameters
    {
        float maxBlurLength = 0.0f;
        uint32_t maxBlurSamples = kMaxBlurSamples;
        float rayStepSize = 1.0f;
        float decay = 0.0f;
        // The scatter technique of the modes; null for a direction that
        // scatters nothing.
        const char* scatterTechnique = nullptr;
    };

    ObjectMotionBlur();
    ~ObjectMotionBlur() override;

    // The scene-graph base's, then the motion-target request while active,
    // before any layer begins its first pass.
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Works on the layer directly; Render is the base's empty one.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    bool IsImageProcessor() const override { return false; }
    // "Active", "Blend Amount", "Blur Scale", "Locked Frame Rate", "Max Blur
    // Length", "Line Step Size".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // 1, or with the frame rate locked and time having passed since the
    // last run, 1 / ("Locked Frame Rate" x dt) within 0.1..100.
    float TimeFactor(float time) const;
    Parameters ComputeParameters(uint32_t width, uint32_t height) const;

    Scenegraph::Envelope m_blurScale{"Blur Scale", 1.0f};
    Scenegraph::Envelope m_lockedFrameRate{"Locked Frame Rate", 30.0f};
    // Share of the larger image side, times 0.1.
    Scenegraph::Envelope m_maxBlurLength{"Max Blur Length", 1.0f};
    Scenegraph::Envelope m_lineStepSize{"Line Step Size", 1.0f};
    int32_t m_lockFrameRate = 0;
    int32_t m_limitBlurLength = 0;
    int32_t m_lineTraceMode = kLineTrace;
    int32_t m_directionMode = kBackwards;
    int32_t m_depthTest = 1;
    // The local time and camera of the last completed run.
    float m_lastTime = 0.0f;
    Scenegraph::BaseCameraNode* m_lastCamera = nullptr;
    // Whether a run has completed: the first never scatters, even when
    // there is no camera at all.
    bool m_hasRun = false;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
