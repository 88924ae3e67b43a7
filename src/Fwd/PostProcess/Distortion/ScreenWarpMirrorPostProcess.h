#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Distortion/WarpRandomTables.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Pulls the layer's image towards its centre (or pushes it out, with a
// negative amount) inside the ring between "Inner Radius" and "Outer
// Radius", fading to black where the warped position leaves the image.
// Drawn over a plane of 512 horizontal strips.
class ScreenWarpPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ScreenWarpShader";
    static constexpr uint32_t kStripCount = 512;

    ScreenWarpPostProcess();
    ~ScreenWarpPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Inner Radius", "Outer Radius".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The plane, made on the first Render; null before.
    BaseGeometry* GetStripPlane() const { return m_stripPlane.Get(); }
    const WarpRandomTables& GetRandomTables() const { return m_randomTables; }

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_outerRadius{"Outer Radius", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_stripPlane;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    WarpRandomTables m_randomTables;
};

// Folds the layer's image across a line through a point ("Mirror"),
// mirrors it in both axes around the point ("Simple Kalaidoscope") or maps
// it into rotating wedges ("Full Kalaidoscope"), whose motion follows the
// timeline or a time accumulated frame by frame.
class MirrorPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "MirrorShader";
    // The wedge count's smallest magnitude: the full kaleidoscope divides
    // by it.
    static constexpr float kSmallestMirrorCount = 0.001f;

    enum Mode : int32_t
    {
        kMirror = 0,
        kSimpleKalaidoscope = 1,
        kFullKalaidoscope = 2,
    };
    enum UpdateTimeMode : int32_t
    {
        kLockedToTimecode = 0,
        kRunningLoopable = 1,
    };

    // The technique of a mode; null outside 0..2.
    static const char* TechniqueOf(int32_t mode);
    // "Num Mirrors" as the effect receives it: its sign kept, its
    // magnitude at least kSmallestMirrorCount (0 becomes the positive
    // smallest count).
    static float EffectiveMirrorCount(float mirrors);

    MirrorPostProcess();
    ~MirrorPostProcess() override;

    // While the node is enabled, updates the kaleidoscope time by the
    // update time mode, then submits as every post effect does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Rotation", "Position X", "Position Y",
    // "Num Mirrors", "Kalaidoscope Speed", "Kalaidoscope Offset".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;
    virtual void ResetKalaidoscopeTime();

    // One frame's step of the kaleidoscope time: locked, the speed times
    // the time; running, the previous value plus the speed times the step.
    // The product is formed in single precision, the sum in double.
    void UpdateKalaidoscopeTime(float time, float timeStep);

    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_numMirrors{"Num Mirrors", 0.0f};
    Scenegraph::Envelope m_positionX{"Position X", 0.0f};
    Scenegraph::Envelope m_positionY{"Position Y", 0.0f};
    Scenegraph::Envelope m_kalaidoscopeSpeed{"Kalaidoscope Speed", 1.0f};
    Scenegraph::Envelope m_kalaidoscopeOffset{"Kalaidoscope Offset", 0.0f};
    int32_t m_mode = kMirror;
    int32_t m_updateTimeMode = kLockedToTimecode;
    double m_kalaidoscopeTime = 0.0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
