#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/ObjectMotionBlur.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the object motion blur: blend amount and "Active",
// the blur scale, the trail direction, the depth test, the frame-rate lock,
// the length limit, the trace mode and its step, the opaque-only switch and
// the effect replacing the built-in one.
class FwdObjectMotionBlur : public FwdEngineWrapper<FwdBaseModifier, Fwd::ObjectMotionBlur>
{
public:
    static constexpr const char* kTypeName = "Object Motion Blur";
    static constexpr int32_t kNodeShape = 7;

    FwdObjectMotionBlur();
    ~FwdObjectMotionBlur() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the envelopes bound, the switches and modes
    // copied when it is a motion blur.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Also greys out "Locked Frame Rate", "Max Blur Length" and "Line Step
    // Size" while the switch or mode they belong to is off.
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmountValue = 1.0f;
    float m_activeValue = 1.0f;
    float m_blurScale = 1.0f;
    int32_t m_directionMode = Fwd::ObjectMotionBlur::kBackwards;
    int32_t m_depthTest = 1;
    int32_t m_lockFrameRate = 0;
    float m_lockedFrameRate = 30.0f;
    int32_t m_limitBlurLength = 0;
    float m_maxBlurLength = 0.5f;
    int32_t m_lineTraceMode = Fwd::ObjectMotionBlur::kLineTrace;
    float m_lineStepSize = 4.0f;
    PostProcessWrappers::OpaqueOnlyToggle m_opaqueOnly;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
